// The event list dialog and its action in the main window, against the simulated device on a
// real pseudo-terminal: the list a download fills, the link errors that close it, the bound of
// 960 records, the CSV export with its replace question, and a screenshot of a realistic list.
#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QFontMetrics>
#include <QHeaderView>
#include <QImage>
#include <QProgressBar>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "app/form_config.h"
#include "base/tool_settings.h"
#include "device/event_log.h"
#include "dialogs/dialog_event_download.h"
#include "dialogs/dialog_progress.h"
#include "sim/pty_carrier.h"
#include "sim/sim_device.h"
#include "tests/events/csv_reader.h"
#include "tests/gui/gui_test_support.h"
#include "tests/support/run_program.h"
#include "tests/support/scripted_prompt.h"
#include "tests/support/sim_window_fixture.h"

namespace marvolen {
namespace {

using testing::ScriptedPrompt;
using Dialog = TFormEventDownload;

std::string ReadFile(const QString& path) {
  std::ifstream f(path.toStdString(), std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

class EventListTest : public testing::SimWindowTest {
 protected:
  // A device without password on COM5, and the window connected to it.
  void Connect(std::vector<sim::EventRecord> events) {
    sim::SimConfig config = sim::SimConfig::Defaults();
    config.events = std::move(events);
    config.eventCount = 0;
    ASSERT_NO_FATAL_FAILURE(StartDevice(std::move(config)));
    OpenWindow();
    ASSERT_NO_FATAL_FAILURE(ConnectWindow());
    ASSERT_TRUE(form->Action("ActionEventDownload")->isEnabled());
    prompt.Clear();
    sim->Device().ClearRequests();
  }

  // Opens the list through the window's action and runs `body` while it is shown modally;
  // returns the dialog's modal result. The dialog is gone afterwards.
  int WithList(const std::function<void(Dialog&)>& body) {
    bool ran = false;
    QTimer::singleShot(0, [&] {
      ran = true;
      Dialog* d = form->EventList();
      EXPECT_NE(d, nullptr);
      if (!d) return;
      EXPECT_TRUE(d->isVisible());
      body(*d);
      result = d->result();
      if (d->isVisible()) d->BtnClose->click();
      result = d->result();
    });
    form->Action("ActionEventDownload")->trigger();
    EXPECT_TRUE(ran);
    EXPECT_EQ(form->EventList(), nullptr);
    return result;
  }

  std::vector<std::string> HrSelectors() const {
    std::vector<std::string> out;
    for (const Frame& f : sim->Device().Requests())
      if (testing::Code(f) == "HR") out.push_back(std::string(FrameData(f.data(), f.size())));
    return out;
  }

  static QString Cell(const Dialog& d, int row, int column) {
    const QTableWidgetItem* item = d.AlarmList->item(row, column);
    return item ? item->text() : QString("<none>");
  }
  static std::vector<QString> Column(const Dialog& d, int column) {
    std::vector<QString> out;
    for (int r = 0; r < d.AlarmList->rowCount(); ++r) out.push_back(Cell(d, r, column));
    return out;
  }

  int result = -1;
};

sim::EventRecord Ev(int code, int state, int day, int month, int year, int hour, int minute,
                    int second) {
  auto bcd = [](int v) { return static_cast<std::uint8_t>((v / 10) * 16 + v % 10); };
  return {static_cast<std::uint8_t>(code), static_cast<std::uint8_t>(state), bcd(month),
          bcd(year), bcd(hour), bcd(day), bcd(second), bcd(minute)};
}

// A day of a device's life, newest first: every category, both states, the power-on row, an
// emptied slot and a code the texts do not name.
std::vector<sim::EventRecord> RealisticLog() {
  return {Ev(178, 0, 25, 12, 20, 9, 41, 7),  Ev(213, 1, 25, 12, 20, 9, 40, 55),
          Ev(24, 1, 25, 12, 20, 9, 12, 3),   Ev(176, 1, 25, 12, 20, 9, 11, 58),
          Ev(36, 1, 25, 12, 20, 9, 11, 57),  Ev(36, 0, 25, 12, 20, 8, 2, 30),
          Ev(255, 0, 0, 0, 0, 0, 0, 0),      Ev(102, 1, 24, 12, 20, 23, 59, 1),
          Ev(150, 1, 24, 12, 20, 23, 58, 44), Ev(197, 1, 24, 12, 20, 18, 0, 0),
          Ev(29, 0, 24, 12, 20, 17, 45, 12), Ev(30, 1, 24, 12, 20, 17, 45, 10),
          Ev(19, 1, 24, 12, 20, 10, 0, 0),   Ev(12, 0, 23, 12, 20, 6, 30, 0),
          Ev(182, 1, 23, 12, 20, 6, 29, 51), Ev(59, 1, 22, 12, 20, 14, 3, 9),
          Ev(184, 1, 22, 12, 20, 14, 2, 0),  Ev(178, 0, 22, 12, 20, 13, 59, 59),
          Ev(189, 0, 22, 12, 20, 13, 1, 2)};
}

TEST_F(EventListTest, DownloadFillsTheListAsTheDeviceSentItAndExportsIt) {
  Connect(RealisticLog());
  const QString csvPath = QDir(settings.Folder()).filePath("events.csv");
  WithList([&](Dialog& d) {
    // The dialog as it opens.
    EXPECT_EQ(d.windowTitle(), "Event List");
    EXPECT_EQ(d.AlarmList->columnCount(), 7);
    const char* captions[] = {"Type", "Nr.", "Date", "Time", "Event", "Code", "Description"};
    const int widths[] = {50, 38, 60, 60, 45, 45, 202};
    for (int c = 0; c < 7; ++c) {
      EXPECT_EQ(d.AlarmList->horizontalHeaderItem(c)->text(), captions[c]);
      // The given widths; date, time and description grow with a larger font.
      if (c == Dialog::ColDate || c == Dialog::ColTime || c == Dialog::ColDescription)
        EXPECT_GE(d.AlarmList->columnWidth(c), widths[c]) << c;
      else
        EXPECT_EQ(d.AlarmList->columnWidth(c), widths[c]) << c;
    }
    EXPECT_EQ(d.AlarmList->rowCount(), 0);
    EXPECT_TRUE(d.BtnClose->isDefault());
    EXPECT_FALSE(d.BtnSaveList->isEnabled());
    EXPECT_EQ(d.AlarmList->selectionMode(), QAbstractItemView::ExtendedSelection);
    EXPECT_EQ(d.AlarmList->editTriggers(), QAbstractItemView::NoEditTriggers);

    d.BtnDownload->click();
    EXPECT_EQ(form->Progress(), nullptr);
    EXPECT_TRUE(d.isVisible());
    EXPECT_EQ(d.RecordCount(), 32);  // two pages, the second padded with empty slots
    ASSERT_EQ(d.ShownCount(), 18);
    ASSERT_EQ(d.AlarmList->rowCount(), 18);
    EXPECT_EQ(Cell(d, 0, Dialog::ColNr), "0");
    EXPECT_EQ(Cell(d, 0, Dialog::ColDate), "25/12/20");
    EXPECT_EQ(Cell(d, 0, Dialog::ColTime), "09:41:07");
    EXPECT_EQ(Cell(d, 0, Dialog::ColCode), "[S00]");
    EXPECT_EQ(Cell(d, 0, Dialog::ColDescription), " Power On");
    EXPECT_EQ(Cell(d, 0, Dialog::ColType), "");
    EXPECT_EQ(Cell(d, 0, Dialog::ColEvent), "");
    // The emptied slot 6 has no row; the numbers go on counting it.
    EXPECT_EQ(Cell(d, 5, Dialog::ColNr), "5");
    EXPECT_EQ(Cell(d, 6, Dialog::ColNr), "7");
    EXPECT_EQ(Cell(d, 9, Dialog::ColCode), "[W06]");
    EXPECT_EQ(Cell(d, 9, Dialog::ColDescription), " ");
    EXPECT_EQ(Cell(d, 8, Dialog::ColCode), "Op. m");
    EXPECT_EQ(Cell(d, 8, Dialog::ColDescription), "ode: on line");
    EXPECT_EQ(Cell(d, 12, Dialog::ColCode), "");
    EXPECT_EQ(Cell(d, 12, Dialog::ColDescription), "Unknown event 12");
    // Only the power-on rows are green.
    const QColor text = d.palette().color(QPalette::WindowText);
    for (int r = 0; r < d.AlarmList->rowCount(); ++r) {
      const bool powerOn = Cell(d, r, Dialog::ColDescription) == " Power On";
      EXPECT_EQ(d.AlarmListCustomDrawItem(r), powerOn ? QColor(0, 128, 0) : text) << r;
    }
    EXPECT_EQ(d.AlarmListCustomDrawItem(0), QColor(0, 128, 0));
    EXPECT_EQ(d.AlarmListCustomDrawItem(16), QColor(0, 128, 0));
    // Icons: category in the Event column, state marker in the Type column, 45 x 16.
    const std::vector<EventRow>& rows = d.Rows();
    for (int r = 0; r < d.AlarmList->rowCount(); ++r) {
      const QIcon category = d.AlarmList->item(r, Dialog::ColEvent)->icon();
      const QIcon state = d.AlarmList->item(r, Dialog::ColType)->icon();
      ASSERT_FALSE(category.isNull());
      ASSERT_FALSE(state.isNull());
      EXPECT_EQ(category.pixmap(45, 16).toImage(),
                Dialog::EventIconPixmap(rows[r].categoryIcon).toImage()) << r;
      EXPECT_EQ(state.pixmap(45, 16).toImage(), Dialog::EventIconPixmap(rows[r].stateIcon).toImage())
          << r;
    }
    EXPECT_EQ(rows[1].stateIcon, kEventIconStateOn);   // 213, state 1
    EXPECT_EQ(rows[0].stateIcon, kEventIconStateOff);  // 178, state 0
    EXPECT_EQ(rows[7].categoryIcon, kEventIconLock);   // 150
    EXPECT_EQ(HrSelectors(), (std::vector<std::string>{"1", "2", "2"}));

    // No date, time or description is cut.
    const QFontMetrics metrics(d.AlarmList->font());
    for (int r = 0; r < d.AlarmList->rowCount(); ++r)
      for (int c : {Dialog::ColDate, Dialog::ColTime, Dialog::ColDescription})
        EXPECT_LT(metrics.horizontalAdvance(Cell(d, r, c)), d.AlarmList->columnWidth(c)) << r;

    d.AlarmList->selectRow(3);
    d.grab().save(QString(MARVOLEN_BUILD_DIR) + "/event_list.png");

    // Export: the rows shown, read back by a CSV reader.
    ASSERT_TRUE(d.BtnSaveList->isEnabled());
    prompt.saveFiles.push_back(csvPath);
    d.BtnSaveList->click();
    EXPECT_EQ(prompt.unscripted, 0);
    const auto table = testing::ReadCsv(ReadFile(csvPath));
    ASSERT_EQ(table.size(), 19u);
    for (int r = 0; r < d.AlarmList->rowCount(); ++r) {
      const auto& line = table[r + 1];
      ASSERT_EQ(line.size(), 7u);
      EXPECT_EQ(QString::fromStdString(line[0]), Cell(d, r, Dialog::ColNr));
      EXPECT_EQ(QString::fromStdString(line[1]), Cell(d, r, Dialog::ColDate));
      EXPECT_EQ(QString::fromStdString(line[2]), Cell(d, r, Dialog::ColTime));
      EXPECT_EQ(QString::fromStdString(line[3]), Cell(d, r, Dialog::ColCode));
      EXPECT_EQ(QString::fromStdString(line[4]), Cell(d, r, Dialog::ColDescription));
      EXPECT_EQ(line[5], rows[r].StateOn() ? "on" : "off");
      EXPECT_EQ(line[6], EventCategoryName(rows[r].categoryIcon));
    }
    EXPECT_EQ(table[8][6], "lock");
    EXPECT_EQ(table[3][6], "warning");
    EXPECT_EQ(table[5][6], "alarm");
    EXPECT_EQ(table[7][6], "fault");
    EXPECT_EQ(table[1][6], "information");
  });
  EXPECT_EQ(result, 2);
  // The list closed; the connection stays.
  EXPECT_TRUE(form->Connected());
}

TEST_F(EventListTest, ExportAsksBeforeReplacingAFileAndWritesNothingOnNo) {
  Connect(RealisticLog());
  const QString csvPath = QDir(settings.Folder()).filePath("kept.csv");
  {
    std::ofstream old(csvPath.toStdString(), std::ios::binary);
    old << "old contents";
  }
  WithList([&](Dialog& d) {
    d.BtnDownload->click();
    prompt.saveFiles.push_back(csvPath);
    prompt.answers.push_back(PromptAnswer::No);
    d.BtnSaveList->click();
    EXPECT_EQ(ReadFile(csvPath), "old contents");
    ASSERT_EQ(prompt.Messages().size(), 1u);
    EXPECT_EQ(prompt.Messages()[0], csvPath + ": File already exist! Do you want replace it?");

    prompt.saveFiles.push_back(csvPath);
    prompt.answers.push_back(PromptAnswer::Yes);
    d.BtnSaveList->click();
    EXPECT_EQ(ReadFile(csvPath), FormatEventCsv(d.Rows()));
    // No temporary file is left beside it.
    EXPECT_EQ(QDir(settings.Folder()).entryList(QDir::Files | QDir::Hidden).filter(".tmp").size(), 0);

    // A folder that does not exist: a message, nothing written.
    prompt.Clear();
    prompt.saveFiles.push_back(QDir(settings.Folder()).filePath("no/such/list.csv"));
    d.BtnSaveList->click();
    ASSERT_EQ(prompt.Messages().size(), 1u);
    EXPECT_TRUE(prompt.Messages()[0].startsWith("Cannot save the event list to "));
    EXPECT_EQ(prompt.records.back().icon, PromptIcon::Error);
  });
}

TEST_F(EventListTest, EmptyLogShowsNoRows) {
  Connect({});
  WithList([&](Dialog& d) {
    d.BtnDownload->click();
    EXPECT_EQ(d.ShownCount(), 0);
    EXPECT_EQ(d.AlarmList->rowCount(), 0);
    EXPECT_FALSE(d.BtnSaveList->isEnabled());
    EXPECT_TRUE(d.isVisible());
    EXPECT_TRUE(prompt.Messages().empty());
  });
  EXPECT_EQ(HrSelectors(), (std::vector<std::string>{"1"}));
}

TEST_F(EventListTest, ReadFailureOnTheThirdPageDisconnectsThenSaysSoAndClosesTheList) {
  Connect(sim::GeneratedEvents(100));
  bool progressAtMessage = true, connectedAtMessage = true;
  prompt.onPrompt = [&](const ScriptedPrompt::Record&) {
    progressAtMessage = form->Progress() != nullptr;
    connectedAtMessage = form->Connected();
  };
  std::vector<QString> before;
  WithList([&](Dialog& d) {
    d.BtnDownload->click();  // a first, complete download
    before = Column(d, Dialog::ColDescription);
    ASSERT_EQ(before.size(), 100u - 5u);  // one emptied slot in every twenty generated
    EXPECT_TRUE(prompt.Messages().empty());

    sim->Device().FailNoReplyToEventPage(3);
    d.BtnDownload->click();
    ASSERT_EQ(prompt.Messages().size(), 1u);
    EXPECT_EQ(prompt.Messages()[0], "Error in ReadBuffer serial port");
    EXPECT_EQ(prompt.records[0].caption, "Marvolen");
    EXPECT_EQ(prompt.records[0].icon, PromptIcon::Error);
    // As every other device command: the progress dialog gone and the window disconnected
    // before the message.
    EXPECT_FALSE(progressAtMessage);
    EXPECT_FALSE(connectedAtMessage);
    EXPECT_EQ(form->Progress(), nullptr);
    EXPECT_FALSE(d.isVisible());
    // The list keeps what it showed: the pages of the failed download are not shown.
    EXPECT_EQ(Column(d, Dialog::ColDescription), before);
  });
  EXPECT_EQ(result, 2);
  EXPECT_FALSE(form->Connected());
  EXPECT_EQ(form->Session(), nullptr);
  EXPECT_TRUE(form->Action("ActionConnect")->isEnabled());
  EXPECT_FALSE(form->Action("ActionEventDownload")->isEnabled());
  // The keep-alive has nothing left to fail on: no second error box.
  form->TimerDisconnectTimer();
  EXPECT_EQ(prompt.Messages().size(), 1u);
}

// The download runs on the window's thread; its progress dialog still reaches the screen and
// shows the bar as it goes: window events are handled after every page (a timer of the test
// fires in the middle of the download and finds the dialog on the screen, part-way).
TEST_F(EventListTest, ProgressShowsOnTheScreenAsThePagesCome) {
  Connect(sim::GeneratedEvents(900));  // 57 pages
  std::vector<int> seen;
  bool exposedPartWay = false;
  QTimer sampler;
  sampler.setInterval(0);
  QObject::connect(&sampler, &QTimer::timeout, [&] {
    if (!form->Progress() || !form->Progress()->isVisible()) return;
    const int value = form->Progress()->ProgressBar1->value();
    seen.push_back(value);
    if (value == 28) {
      exposedPartWay = form->Progress()->windowHandle() && form->Progress()->windowHandle()->isExposed();
      form->Progress()->grab().save(QString(MARVOLEN_BUILD_DIR) + "/event_progress.png");
    }
  });
  WithList([&](Dialog& d) {
    sampler.start();
    d.BtnDownload->click();
    sampler.stop();
    EXPECT_EQ(d.RecordCount(), 57 * 16);
  });
  ASSERT_FALSE(seen.empty()) << "no window event was handled during the download";
  EXPECT_TRUE(std::find(seen.begin(), seen.end(), 28) != seen.end());
  EXPECT_TRUE(exposedPartWay);
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
  EXPECT_LE(seen.back(), 58);  // 57 pages and the end answer
}

TEST_F(EventListTest, SeventyPagesShowTheFirst960AndSaySo) {
  Connect(sim::GeneratedEvents(70 * 16));
  WithList([&](Dialog& d) {
    d.BtnDownload->click();
    EXPECT_EQ(d.RecordCount(), 960);
    EXPECT_EQ(d.ShownCount(), 960 - 48);  // one emptied slot in every twenty
    EXPECT_EQ(Cell(d, d.AlarmList->rowCount() - 1, Dialog::ColNr), "959");
    ASSERT_EQ(prompt.Messages().size(), 1u);
    EXPECT_EQ(prompt.Messages()[0], kMsgEventListBounded);
    EXPECT_EQ(prompt.records[0].icon, PromptIcon::Information);
    EXPECT_TRUE(d.isVisible());
  });
  EXPECT_EQ(HrSelectors().size(), 60u);
}

TEST_F(EventListTest, RefusalDisconnectsFirstThenSaysSo) {
  Connect(sim::GeneratedEvents(40));
  bool connectedAtMessage = true;
  prompt.onPrompt = [&](const ScriptedPrompt::Record&) { connectedAtMessage = form->Connected(); };
  WithList([&](Dialog& d) {
    sim->Device().FailRefuse(2);
    d.BtnDownload->click();
    ASSERT_EQ(prompt.Messages().size(), 1u);
    EXPECT_EQ(prompt.Messages()[0], "Login Timeout! Connect again.");
    EXPECT_FALSE(connectedAtMessage);
    EXPECT_FALSE(d.isVisible());
  });
  EXPECT_FALSE(form->Connected());
  EXPECT_FALSE(form->Action("ActionEventDownload")->isEnabled());
}

TEST_F(EventListTest, ALinkGoneMeanwhileIsNeverTouched) {
  Connect(RealisticLog());
  WithList([&](Dialog& d) {
    const std::size_t before = sim->Device().RequestCount();
    form->ActionDisconnectExecute();
    // The logout reaches the simulator's journal on its own thread: wait for it, then clear.
    ASSERT_TRUE(sim->Device().WaitForRequests(before + 1, 5.0));
    sim->Device().ClearRequests();
    d.BtnDownload->click();
    EXPECT_FALSE(d.BtnDownload->isEnabled());
    EXPECT_TRUE(sim->Device().Requests().empty());
    EXPECT_TRUE(d.isVisible());
  });
}

TEST_F(EventListTest, CommandLineCsvEqualsTheDialogsExport) {
  Connect(RealisticLog());
  const QString dialogCsv = QDir(settings.Folder()).filePath("dialog.csv");
  WithList([&](Dialog& d) {
    d.BtnDownload->click();
    prompt.saveFiles.push_back(dialogCsv);
    d.BtnSaveList->click();
  });
  // The same device, read by marvolen-cli once the window has let go of the port.
  form->ActionDisconnectExecute();
  const std::string cliCsv = QDir(settings.Folder()).filePath("cli.csv").toStdString();
  RunOptions options;
  options.unsetEnv = {"MARVOLEN_DEVICE_PASSWORD"};
  options.env = {"MARVOLEN_SETTINGS=" + settings.Path()};
  const RunResult r = RunProgram(std::string(MARVOLEN_BIN_DIR) + "/marvolen-cli",
                                 {"events", "--port", sim->Path(), "--csv", cliCsv},
                                 settings.Folder().toStdString(), options);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(ReadFile(QString::fromStdString(cliCsv)), ReadFile(dialogCsv));
  EXPECT_FALSE(ReadFile(dialogCsv).empty());
}

}  // namespace
}  // namespace marvolen
