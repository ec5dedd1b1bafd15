// Every page fits the page area of the fixed main window and every drop-down shows its longest
// item whole; screenshots of the pages of a UPS
// series 0 set and CPS series 1 and 0 sets are written to the build folder for a look by eye.
#include <QDir>
#include <QLayout>
#include <QComboBox>
#include <QPixmap>
#include <QStyle>
#include <QStyleOptionComboBox>

#include "tests/editor/editor_fixture.h"

namespace marvolen::test {
namespace {

using ScreenshotTest = EditorTest;

TEST_F(ScreenshotTest, PagesFitThePageAreaAndAreSaved) {
  struct Set {
    const char* name;
    uint8_t kind;
    int series;
    uint16_t volts;
    uint16_t options;
  };
  const Set sets[] = {{"ups_series0", ProductUps, 0, 240, 0x0000},
                      {"cps_series1", ProductCps, 1, 180, 0x0100},
                      // The CPS lists of the 8-output card hold the longest items.
                      {"cps_series0", ProductCps, 0, 240, 0x0400}};
  const QString dir = QStringLiteral(MARVOLEN_SCREENSHOT_DIR);
  ASSERT_TRUE(QDir().mkpath(dir));
  // The main window is 694 x 502; menu, toolbar and status line leave the page control about
  // 690 x 400.
  tabs->resize(690, 400);
  tabs->show();
  for (const Set& s : sets) {
    Load(s.kind, s.series, [&](ConfigRecordSet& r) {
      r[OptionFlags] = static_cast<uint16_t>((r[OptionFlags] & ~0x0500u) | s.options);
      SetBit(r[GeneralFlags], 8, 1);
      r[BatteryTestSchedule] = 0x5085;
      r[TimerOn] = 0x0730;
    }, s.volts);
    for (int i = 0; i < tabs->count(); ++i) {
      tabs->setCurrentIndex(i);
      QWidget* page = tabs->widget(i);
      QCoreApplication::processEvents();
      const QSize needed = page->layout()->minimumSize();
      EXPECT_LE(needed.width(), page->width()) << s.name << " " << page->objectName().toStdString();
      EXPECT_LE(needed.height(), page->height()) << s.name << " " << page->objectName().toStdString();
      // Every item of every list on the page is readable in the list's own text field.
      for (QComboBox* box : page->findChildren<QComboBox*>()) {
        if (!box->isVisibleTo(page)) continue;
        QStyleOptionComboBox option;
        option.initFrom(box);
        const QRect field =
            box->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, box);
        for (int item = 0; item < box->count(); ++item)
          EXPECT_GE(field.width(), box->fontMetrics().horizontalAdvance(box->itemText(item)))
              << s.name << " " << box->objectName().toStdString() << " cuts \""
              << box->itemText(item).toStdString() << "\"";
      }
      const QString file = QStringLiteral("%1/%2_%3.png").arg(dir, QString::fromLatin1(s.name),
                                                               page->objectName());
      EXPECT_TRUE(tabs->grab().save(file)) << file.toStdString();
    }
  }
}

}  // namespace
}  // namespace marvolen::test
