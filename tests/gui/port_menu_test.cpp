// The port submenu offers the serial ports found in the device tree beside COM1..COM8 and USB;
// choosing one maps a COM number to it in the settings file and selects that number.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QMenu>

#include <fstream>
#include <string>

#include "app/form_config.h"
#include "base/tool_settings.h"
#include "link/link_settings.h"
#include "link/port_scan.h"
#include "tests/support/fake_device_tree.h"
#include "tests/support/scripted_prompt.h"
#include "tests/support/test_settings.h"

namespace marvolen {
namespace {

using testing::PrivateSettings;
using testing::ScriptedPrompt;

const char* const kFtdi = "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A12345-if00-port0";

class PortMenu : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(tree_.Root().empty());
    tree_.BuildSample();
    settings_.Set("ui", "ShowHiddenCommands", "true");
  }
  std::unique_ptr<TFormConfig> Window() {
    FormConfigOptions options;
    options.prompt = &prompt_;
    options.deviceTreeRoot = tree_.Root();
    auto form = std::make_unique<TFormConfig>(options);
    form->show();
    return form;
  }
  static QMenu* PortsMenu(TFormConfig& form) {
    return form.findChild<QMenu*>(QStringLiteral("MenuComPort"));
  }
  // Opens the submenu as the user does, and returns the caption of each found-port entry.
  static QStringList Open(TFormConfig& form) {
    QMenu* menu = PortsMenu(form);
    menu->popup(form.mapToGlobal(QPoint(10, 10)));
    QApplication::processEvents();
    QStringList captions;
    for (QAction* a : menu->actions())
      if (a->objectName().startsWith(QLatin1String("ActionFoundPort")) && !a->isSeparator()) captions << a->text();
    return captions;
  }
  static QAction* Entry(TFormConfig& form, const QString& device) {
    for (QAction* a : PortsMenu(form)->actions())
      if (a->objectName().startsWith(QLatin1String("ActionFoundPort")) && a->text().startsWith(device))
        return a;
    return nullptr;
  }
  std::string Mapping(int com) const {
    return LinkSettings::Load().comPorts[static_cast<std::size_t>(com - 1)];
  }

  testing::FakeDeviceTree tree_;
  PrivateSettings settings_;
  ScriptedPrompt prompt_;
};

TEST_F(PortMenu, ListsTheFoundSerialPortsAndMapsTheChosenOneToAComNumber) {
  auto form = Window();
  const QStringList captions = Open(*form);
  EXPECT_EQ(captions, (QStringList{
                          "/dev/ttyACM0  USB serial 2341:0043 (cdc_acm)",
                          "/dev/ttyS0  on-board UART 16550A (serial)\tCOM1",
                          "/dev/ttyUSB0  USB serial 0403:6001 FTDI FT232R USB UART, serial A12345 (ftdi_sio)",
                          "/dev/ttyUSB7  serial port not in the device tree",
                      }));
  // COM1 maps to /dev/ttyS0, a port found: the cable takes COM2, by its by-id name.
  Entry(*form, "/dev/ttyUSB0")->trigger();
  EXPECT_EQ(form->SelectedPort(), "COM2");
  EXPECT_EQ(Mapping(2), kFtdi);
  EXPECT_EQ(Mapping(1), "/dev/ttyS0");
  PortsMenu(*form)->hide();

  // Opened again, the entry of the selected port is checked and names its COM; choosing it again
  // changes nothing.
  Open(*form);
  EXPECT_TRUE(Entry(*form, "/dev/ttyUSB0")->text().endsWith("\tCOM2"));
  const QString folder = QStringLiteral(MARVOLEN_BUILD_DIR "/menus");
  ASSERT_TRUE(QDir().mkpath(folder));
  EXPECT_TRUE(PortsMenu(*form)->grab().save(folder + "/menu_found_ports.png"));
  EXPECT_TRUE(Entry(*form, "/dev/ttyUSB0")->isChecked());
  EXPECT_FALSE(Entry(*form, "/dev/ttyS0")->isChecked());
  Entry(*form, "/dev/ttyS0")->trigger();
  EXPECT_EQ(form->SelectedPort(), "COM1");
  Entry(*form, "/dev/ttyUSB0")->trigger();
  EXPECT_EQ(form->SelectedPort(), "COM2");
  EXPECT_EQ(Mapping(3), "/dev/ttyS2");
  EXPECT_TRUE(prompt_.Messages().empty());
}

TEST_F(PortMenu, AComNumberAlreadyMappedToThePortIsReused) {
  settings_.Set("ports", "COM6", "/dev/ttyUSB0");
  auto form = Window();
  Open(*form);
  Entry(*form, "/dev/ttyUSB0")->trigger();
  EXPECT_EQ(form->SelectedPort(), "COM6");
  // The mapping now names the port by its stable by-id name.
  EXPECT_EQ(Mapping(6), kFtdi);
}

TEST_F(PortMenu, ASettingsFileThatCannotBeWrittenIsReported) {
  auto form = Window();
  Open(*form);
  // Not a settings file: it is reported, never rewritten, and the selection stays.
  { std::ofstream(settings_.Path(), std::ios::trunc) << "this is not a settings file\n"; }
  Entry(*form, "/dev/ttyUSB0")->trigger();
  EXPECT_EQ(form->SelectedPort(), "USB");
  ASSERT_EQ(prompt_.Messages().size(), 1u);
  EXPECT_NE(prompt_.Messages()[0].toStdString().find("Cannot store the port in"), std::string::npos);
}

}  // namespace
}  // namespace marvolen
