// The battery autonomy test and manual charge dialogs of the window against the simulated device
// on a real pseudo-terminal. The simulated battery runs faster than its clock; the tests move the
// clocks by one second and run the dialogs' timer handlers, one poll at a time.
#include <gtest/gtest.h>

#include <QAction>
#include <QChart>
#include <QChartView>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QImage>
#include <QLineEdit>
#include <QLineSeries>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QCoreApplication>
#include <QValueAxis>
#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <ctime>

#include <signal.h>
#include <sys/resource.h>

#include "app/form_config.h"
#include "base/tool_settings.h"
#include "dialogs/dialog_complete_discharge.h"
#include "dialogs/dialog_manual_charge.h"
#include "sim/pty_carrier.h"
#include "sim/sim_device.h"
#include "tests/gui/gui_test_support.h"
#include "tests/support/scripted_prompt.h"
#include "widgets/grad_shape.h"
#include "tests/support/sim_window_fixture.h"

namespace marvolen {
namespace {

using testing::ScriptedPrompt;

// Reads back the lime seven-segment text drawn on a counter panel: the lit columns fall into one
// group per character; a narrow group is a "1" (lit over most of the height) or a ":" (two
// dots); any other digit is read from which of its seven segments are lit.
struct DrawnCounter {
  QString text;
  int firstLitX = -1, lastLitX = -1, width = 0;
};

DrawnCounter ReadCounter(const QImage& image) {
  DrawnCounter out;
  out.width = image.width();
  auto lit = [&image](int x, int y) {
    const QColor c = image.pixelColor(x, y);
    return c.green() > 150 && c.red() < 110 && c.blue() < 110;
  };
  auto anyLit = [&](int x0, int x1, int y0, int y1) {
    for (int x = std::max(x0, 0); x <= std::min(x1, image.width() - 1); ++x)
      for (int y = std::max(y0, 0); y <= std::min(y1, image.height() - 1); ++y)
        if (lit(x, y)) return true;
    return false;
  };
  struct Group {
    int x0, x1, y0, y1;
  };
  std::vector<Group> groups;
  int top = image.height(), bottom = -1;
  for (int x = 0; x < image.width(); ++x) {
    int y0 = -1, y1 = -1;
    for (int y = 0; y < image.height(); ++y)
      if (lit(x, y)) {
        if (y0 < 0) y0 = y;
        y1 = y;
      }
    if (y0 < 0) continue;
    top = std::min(top, y0);
    bottom = std::max(bottom, y1);
    if (!groups.empty() && groups.back().x1 == x - 1) {
      Group& g = groups.back();
      g.x1 = x;
      g.y0 = std::min(g.y0, y0);
      g.y1 = std::max(g.y1, y1);
    } else {
      groups.push_back({x, x, y0, y1});
    }
  }
  if (groups.empty()) return out;
  out.firstLitX = groups.front().x0;
  out.lastLitX = groups.back().x1;
  int widest = 0;
  for (const Group& g : groups) widest = std::max(widest, g.x1 - g.x0 + 1);
  const int h = bottom - top + 1;
  // Segments a (top), b (upper right), c (lower right), d (bottom), e (lower left),
  // f (upper left), g (middle) as bits 6..0.
  const std::map<int, QChar> digits = {
      {0b1111110, u'0'}, {0b1101101, u'2'}, {0b1111001, u'3'}, {0b0110011, u'4'},
      {0b1011011, u'5'}, {0b1011111, u'6'}, {0b1110000, u'7'}, {0b1110010, u'7'},
      {0b1111111, u'8'}, {0b1111011, u'9'}, {0b1110011, u'9'}, {0b0011111, u'6'}};
  for (const Group& g : groups) {
    const int w = g.x1 - g.x0 + 1;
    if (w * 2 < widest) {
      int rows = 0;
      for (int y = top; y <= bottom; ++y) rows += anyLit(g.x0, g.x1, y, y);
      out.text += rows * 10 > h * 7 ? QLatin1Char('1') : QLatin1Char(':');
      continue;
    }
    const int midX0 = g.x0 + w * 35 / 100, midX1 = g.x0 + w * 65 / 100;
    const int left1 = g.x0 + w / 5, right0 = g.x1 - w / 5;
    const int upper0 = top + h * 20 / 100, upper1 = top + h * 35 / 100;
    const int lower0 = top + h * 65 / 100, lower1 = top + h * 80 / 100;
    int bits = 0;
    bits |= anyLit(midX0, midX1, top, top + h / 8) << 6;             // a
    bits |= anyLit(right0, g.x1, upper0, upper1) << 5;               // b
    bits |= anyLit(right0, g.x1, lower0, lower1) << 4;               // c
    bits |= anyLit(midX0, midX1, bottom - h / 8, bottom) << 3;       // d
    bits |= anyLit(g.x0, left1, lower0, lower1) << 2;                // e
    bits |= anyLit(g.x0, left1, upper0, upper1) << 1;                // f
    bits |= anyLit(midX0, midX1, top + h * 44 / 100, top + h * 56 / 100);  // g
    const auto found = digits.find(bits);
    out.text += found == digits.end() ? QLatin1Char('?') : found->second;
  }
  return out;
}

// The black counter panel with its counter as it is drawn.
QImage RenderPanel(TGradShape* panel) {
  QImage image(panel->size(), QImage::Format_RGB32);
  image.fill(Qt::white);
  panel->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
  return image;
}

class BatteryDialogsTest : public testing::SimWindowTest {
 protected:
  // Simulated device (series flag '0': two-side layout, '1': single-side), the window connected
  // to it at the advanced level.
  void Connect(char seriesFlag) {
    sim::SimConfig config = sim::SimConfig::Defaults();
    config.seriesFlag = seriesFlag;
    config.clock = [this] { return simNow.load(); };
    config.timeScale = 10.0;             // ten battery seconds a poll
    config.testStartDelaySeconds = 20;   // the running bit after two polls
    config.dischargeSeconds = 1200;      // the device ends the test after 120 polls
    ASSERT_NO_FATAL_FAILURE(StartDevice(config));
    FormConfigOptions options;
    options.clock = [this] { return now; };
    OpenWindow(options);
    ASSERT_NO_FATAL_FAILURE(ConnectWindow());
    prompt.AnswerPassword(QString::fromLatin1(testing::kAdvancedPassword));
    form->ActionAdvancedPasswordExecute();
    ASSERT_EQ(form->AccessLevel(), 2);
    prompt.Clear();
  }

  // One second later: one poll of the dialog's timer.
  template <typename Dialog>
  void Poll(Dialog* dialog) {
    simNow = simNow.load() + 1.0;
    ++now;
    dialog->TimerCountTimer();
  }

  std::string FilePath(const char* name) { return QDir(settings.Folder()).filePath(name).toStdString(); }
  static QStringList ReadLines(const std::string& path) {
    QFile f(QString::fromStdString(path));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    const QString text = QString::fromLatin1(f.readAll());
    QStringList lines = text.split(QStringLiteral("\r\n"));
    EXPECT_TRUE(lines.last().isEmpty());  // every line ends with CR LF
    lines.removeLast();
    return lines;
  }
  static QString Stamp(std::time_t t) {
    std::tm f{};
    localtime_r(&t, &f);
    return QString::asprintf("%02d/%02d/%04d\t%02d:%02d:%02d", f.tm_mday, f.tm_mon + 1,
                             f.tm_year + 1900, f.tm_hour, f.tm_min, f.tm_sec);
  }
  void Screenshot(QWidget* w, const char* name) {
    // The charts lay out their axes and legends on the event loop.
    for (int i = 0; i < 5; ++i) {
      QCoreApplication::processEvents();
      QThread::msleep(10);
    }
    const QString file = QStringLiteral(MARVOLEN_BUILD_DIR "/") + QLatin1String(name);
    EXPECT_TRUE(w->grab().save(file));
  }

  std::atomic<double> simNow{1000.0};
  std::time_t now = 1706951100;
};

TEST_F(BatteryDialogsTest, DialogsExistFromStartAndTheActionsOpenThemModally) {
  ASSERT_NO_FATAL_FAILURE(Connect('0'));
  ASSERT_NE(form->CompleteDischargeDialog(), nullptr);
  ASSERT_NE(form->ManualChargeDialog(), nullptr);
  EXPECT_EQ(form->CompleteDischargeDialog()->windowTitle(), "Battery autonomy test");
  EXPECT_EQ(form->ManualChargeDialog()->windowTitle(), "Battery manual charge");
  ASSERT_TRUE(form->Action("ActionBattEnd")->isEnabled());
  ASSERT_TRUE(form->Action("ActionBattManualCharge")->isEnabled());
  bool polling = false;
  QTimer::singleShot(0, [this, &polling] {
    polling = form->CompleteDischargeDialog()->TimerCount->isActive();
    form->CompleteDischargeDialog()->BtnCloseClick();
  });
  form->Action("ActionBattEnd")->trigger();
  EXPECT_TRUE(polling);  // polling starts whenever the dialog is shown
  EXPECT_FALSE(form->CompleteDischargeDialog()->TimerCount->isActive());
  QTimer::singleShot(0, [this, &polling] {
    polling = form->ManualChargeDialog()->TimerCount->isActive();
    form->ManualChargeDialog()->BtnCloseClick();
  });
  form->Action("ActionBattManualCharge")->trigger();
  EXPECT_TRUE(polling);
  EXPECT_TRUE(prompt.records.empty());
}

TEST_F(BatteryDialogsTest, FullDischargeTestWithRecordFileAndPrint) {
  ASSERT_NO_FATAL_FAILURE(Connect('0'));
  TFormCompleteDischarge* d = form->CompleteDischargeDialog();
  d->show();
  EXPECT_TRUE(d->GroupBoxVbm->isVisible());
  EXPECT_EQ(d->AxisRight->titleText(), "Current(A) - Load(%*5)");
  EXPECT_EQ(d->AxisRight->max(), 600);
  EXPECT_EQ(d->AxisLeft->min(), 180);
  EXPECT_EQ(d->ChartValue->chart()->series().size(), 5);
  EXPECT_EQ(d->EditRecTime->text(), "1");
  EXPECT_TRUE(d->BtnStart->isEnabled());
  EXPECT_FALSE(d->BtnStop->isEnabled());
  EXPECT_FALSE(d->BtnPrint->isEnabled());

  // A discharge time that is not a whole number: refused, nothing asked or sent.
  sim->Device().ClearRequests();
  d->EditDischargeTime->setText(QStringLiteral("1.5"));
  d->BtnStartClick();
  ASSERT_EQ(prompt.Messages().size(), 1u);
  EXPECT_EQ(prompt.Messages()[0],
            "Discharge time (min) must be a whole number of minutes from 0 to 9999!");
  EXPECT_TRUE(sim->Device().Requests().empty());
  EXPECT_EQ(d->LabelStatus->text(), "Stop");
  prompt.Clear();

  const std::string record = FilePath("discharge.txt");
  d->EditDischargeTime->setText(QStringLiteral("1"));
  prompt.answers.push_back(PromptAnswer::Yes);  // save data
  prompt.saveFiles.push_back(QString::fromStdString(record));
  d->BtnStartClick();
  ASSERT_EQ(prompt.unscripted, 0);
  ASSERT_TRUE(prompt.Messages().size() == 1u) << prompt.Messages().size();
  EXPECT_EQ(prompt.Messages()[0], "Do you want save data during discharge?");
  EXPECT_EQ(testing::RequestCodes(sim->Device()), (std::vector<std::string>{"GM", "SM", "TB"}));
  EXPECT_EQ(sim->Device().Record(5) >> 8, 0x0A);
  EXPECT_EQ(d->LabelStatus->text(), "Waiting");
  EXPECT_TRUE(d->ImageYellow->isVisibleTo(d));
  EXPECT_FALSE(d->ImageRed->isVisibleTo(d));
  EXPECT_FALSE(d->BtnStart->isEnabled());
  EXPECT_TRUE(d->BtnStop->isEnabled());
  EXPECT_FALSE(d->BtnClose->isEnabled());
  EXPECT_TRUE(d->TimerCount->isActive());

  std::vector<std::time_t> sampleTimes;
  int polls = 0;
  bool screenshot = false;
  while (d->LabelStatus->text() != "Recording" && polls < 200) {
    Poll(d);
    ++polls;
    if (d->LabelStatus->text() == "Run") sampleTimes.push_back(now);
    if (d->Test().RunSeconds() == 30 && !screenshot) {
      Screenshot(d, "discharge-two-side.png");
      screenshot = true;
      EXPECT_TRUE(d->ImageGreen->isVisibleTo(d));
      EXPECT_EQ(d->LabelCount->text(), "00:00:30");
      EXPECT_EQ(d->SeriesVbatPlus->count(), polls);
      EXPECT_EQ(d->SeriesLoad->count(), polls);
    }
  }
  ASSERT_EQ(d->LabelStatus->text(), "Recording");
  EXPECT_EQ(d->LabelCount->text(), "00:01:00");
  EXPECT_EQ(testing::RequestCodes(sim->Device()).back(), "TC");
  EXPECT_EQ(sim->Device().BatteryTest(), sim::TestState::Idle);
  EXPECT_TRUE(d->TimerRec->isActive());
  EXPECT_EQ(d->TimerRec->interval(), 60000);
  EXPECT_FALSE(d->BtnClose->isEnabled());
  for (int i = 0; i < 3; ++i) Poll(d);
  d->TimerRecTimer();
  EXPECT_EQ(d->LabelStatus->text(), "Stop");
  EXPECT_FALSE(d->TimerCount->isActive());
  EXPECT_FALSE(d->TimerRec->isActive());
  EXPECT_TRUE(d->BtnStart->isEnabled());
  EXPECT_FALSE(d->BtnStop->isEnabled());
  EXPECT_TRUE(d->BtnClose->isEnabled());
  EXPECT_TRUE(d->BtnPrint->isEnabled());

  // The record file, line by line: the header, the 60 run seconds, the three recording polls.
  const QStringList lines = ReadLines(record);
  ASSERT_EQ(lines.size(), 1 + 60 + 3);
  EXPECT_EQ(lines[0], "Date\tTime\tVbat+\tVbat-\tIbat+\tIbat-\tOutLoad\tBatCap\tBatTime");
  const QRegularExpression shape(QStringLiteral(
      "^\\d\\d/\\d\\d/\\d{4}\t\\d\\d:\\d\\d:\\d\\d\t\\d+\\.\\d\t\\d+\\.\\d\t(0\\.0|18\\.5)\t(0\\.0|18\\.5)\t"
      "35\\.3\t\\d+\t\\d+\t$"));
  double lastVolts = 1000;
  for (int i = 1; i < lines.size(); ++i) {
    const QString& line = lines[i];
    ASSERT_TRUE(shape.match(line).hasMatch()) << line.toStdString();
    const QStringList f = line.split(QLatin1Char('\t'));
    const bool running = i >= 2 && i <= 60;  // the first running poll is still counted as Waiting
    EXPECT_EQ(f[4], running ? "18.5" : "0.0") << i;
    EXPECT_EQ(f[5], running ? "18.5" : "0.0") << i;
    if (i <= 60) {
      EXPECT_LE(f[2].toDouble(), lastVolts) << i;  // the battery discharges while the test runs
      lastVolts = f[2].toDouble();
    }
  }
  // The poll that first saw the running bit wrote the first line.
  const std::time_t firstRunPoll = sampleTimes.front();
  EXPECT_TRUE(lines[1].startsWith(Stamp(firstRunPoll))) << lines[1].toStdString();
  EXPECT_TRUE(lines[63].startsWith(Stamp(now))) << lines[63].toStdString();

  // Print: a Windows bitmap of the chart at its size; PNG as the second filter.
  const std::string bmp = FilePath("chart.bmp");
  prompt.saveFiles.push_back(QString::fromStdString(bmp));
  d->BtnPrintClick();
  QImage image;
  ASSERT_TRUE(image.load(QString::fromStdString(bmp), "BMP"));
  EXPECT_EQ(image.size(), d->ChartValue->size());
  EXPECT_EQ(image.pixelColor(0, 0), QColor(Qt::white));
  QFile head(QString::fromStdString(bmp));
  ASSERT_TRUE(head.open(QIODevice::ReadOnly));
  EXPECT_EQ(head.read(2), "BM");
  const std::string png = FilePath("chart.png");
  prompt.saveFiles.push_back(QString::fromStdString(png));
  d->BtnPrintClick();
  QImage picture;
  ASSERT_TRUE(picture.load(QString::fromStdString(png), "PNG"));
  EXPECT_EQ(picture.size(), image.size());
  // An existing file is replaced only on Yes.
  const qint64 before = QFileInfo(QString::fromStdString(png)).size();
  prompt.saveFiles.push_back(QString::fromStdString(png));
  prompt.answers.push_back(PromptAnswer::No);
  QFile::resize(QString::fromStdString(png), 10);
  d->BtnPrintClick();
  EXPECT_EQ(QFileInfo(QString::fromStdString(png)).size(), 10);
  EXPECT_NE(before, 10);
  EXPECT_EQ(prompt.unscripted, 0);
  d->BtnCloseClick();
}

TEST_F(BatteryDialogsTest, SingleSideLayoutAndTheDeviceEndingTheTest) {
  ASSERT_NO_FATAL_FAILURE(Connect('1'));
  TFormCompleteDischarge* d = form->CompleteDischargeDialog();
  d->show();
  EXPECT_FALSE(d->GroupBoxVbm->isVisibleTo(d));
  EXPECT_EQ(d->AxisRight->titleText(), "Current(A) - Load(%)");
  EXPECT_EQ(d->AxisRight->max(), 120);
  EXPECT_EQ(d->AxisLeft->min(), 120);
  EXPECT_EQ(d->ChartValue->chart()->series().size(), 3);
  const std::string record = FilePath("single.txt");
  d->EditDischargeTime->clear();  // no automatic stop
  prompt.answers.push_back(PromptAnswer::Yes);
  prompt.saveFiles.push_back(QString::fromStdString(record));
  d->BtnStartClick();
  ASSERT_EQ(d->LabelStatus->text(), "Waiting");
  int polls = 0;
  while (d->LabelStatus->text() != "Stop" && polls < 200) {
    Poll(d);
    ++polls;
    if (d->Test().RunSeconds() == 20 && d->LabelStatus->text() == "Run") {
      Screenshot(d, "discharge-single-side.png");
      EXPECT_NEAR(d->SeriesLoad->at(d->SeriesLoad->count() - 1).y(), 35.33, 0.01);
    }
  }
  ASSERT_EQ(d->LabelStatus->text(), "Stop");
  // Ended by the device: polling goes on, the record file is complete and closed.
  EXPECT_TRUE(d->TimerCount->isActive());
  EXPECT_TRUE(d->BtnClose->isEnabled());
  EXPECT_TRUE(d->BtnStart->isEnabled());
  EXPECT_FALSE(d->Test().Recording());
  const QStringList lines = ReadLines(record);
  ASSERT_GT(lines.size(), 100);
  EXPECT_EQ(lines[0], "Date\tTime\tVbat+\tIbat+\tOutLoad\tBatCap\tBatTime");
  EXPECT_EQ(lines[5].split(QLatin1Char('\t')).size(), 8);  // seven fields and the trailing TAB
  Poll(d);
  EXPECT_EQ(ReadLines(record).size(), lines.size());
  // The chart of the run the device ended can be printed.
  ASSERT_TRUE(d->BtnPrint->isEnabled());
  const std::string bmp = FilePath("ended.bmp");
  prompt.saveFiles.push_back(QString::fromStdString(bmp));
  d->BtnPrint->click();
  QImage chart;
  EXPECT_TRUE(chart.load(QString::fromStdString(bmp), "BMP"));
  EXPECT_EQ(chart.size(), d->ChartValue->size());
  d->BtnCloseClick();
}

// The set discharge time stops the test with the extra recording the field holds at that moment;
// a text that is not a whole number meanwhile keeps the last one.
TEST_F(BatteryDialogsTest, AutomaticStopTakesTheExtraRecordingTimeOfThatMoment) {
  ASSERT_NO_FATAL_FAILURE(Connect('0'));
  TFormCompleteDischarge* d = form->CompleteDischargeDialog();
  d->show();
  d->EditDischargeTime->setText(QStringLiteral("1"));
  d->EditRecTime->setText(QStringLiteral("1"));
  prompt.answers.push_back(PromptAnswer::No);  // no record file
  d->BtnStartClick();
  ASSERT_EQ(d->LabelStatus->text(), "Waiting");
  int polls = 0;
  while (d->LabelStatus->text() != "Recording" && polls < 200) {
    Poll(d);
    ++polls;
    if (d->Test().RunSeconds() == 10) d->EditRecTime->setText(QStringLiteral("3"));
    if (d->Test().RunSeconds() == 20) d->EditRecTime->setText(QStringLiteral("3x"));
  }
  ASSERT_EQ(d->LabelStatus->text(), "Recording");
  EXPECT_EQ(d->LabelCount->text(), "00:01:00");
  EXPECT_TRUE(d->TimerRec->isActive());
  EXPECT_EQ(d->TimerRec->interval(), 180000);
  EXPECT_EQ(prompt.Messages().size(), 1u);  // only the save question
  d->TimerRecTimer();
  d->BtnCloseClick();
}

TEST_F(BatteryDialogsTest, LinkErrorDuringRunLeavesAClosableDialogThatWorksAfterReconnecting) {
  ASSERT_NO_FATAL_FAILURE(Connect('0'));
  TFormCompleteDischarge* d = form->CompleteDischargeDialog();
  d->show();
  prompt.answers.push_back(PromptAnswer::No);  // no record file
  d->BtnStartClick();
  for (int i = 0; i < 5; ++i) Poll(d);
  ASSERT_EQ(d->LabelStatus->text(), "Run");
  prompt.Clear();
  sim->Device().FailNoReplyToCode("DS");
  Poll(d);
  // The message says that the device may still be discharging its battery, and how to stop it.
  ASSERT_EQ(prompt.Messages().size(), 1u);
  EXPECT_EQ(prompt.Messages()[0],
            "Communication error: 2\nThe device may still be running the battery test. Connect "
            "again and open the battery autonomy test: it shows the running test, and Stop ends it.");
  EXPECT_FALSE(form->Connected());
  EXPECT_FALSE(d->TimerCount->isActive());
  EXPECT_TRUE(d->BtnClose->isEnabled());
  EXPECT_FALSE(d->BtnStart->isEnabled());
  EXPECT_FALSE(d->BtnStop->isEnabled());
  EXPECT_EQ(d->LabelStatus->text(), "Stop");
  // No button uses the link that is gone.
  sim->Device().FailNoReplyToCode("");
  sim->Device().ClearRequests();
  d->BtnStopClick();
  d->BtnStartClick();
  // (The failed poll and the logout may still reach the simulator's journal late on a busy
  // machine; Start would send TB and Stop TC.)
  for (const Frame& f : sim->Device().Requests()) {
    const std::string code(f.begin() + 3, f.begin() + 5);
    EXPECT_NE(code, "TB");
    EXPECT_NE(code, "TC");
  }
  EXPECT_EQ(prompt.Messages().size(), 1u);
  d->BtnCloseClick();
  EXPECT_FALSE(d->isVisible());
  ASSERT_EQ(sim->Device().BatteryTest(), sim::TestState::Running);

  // Connected again: the dialog shows the test the device still runs, and Stop ends it.
  form->ActionConnectExecute();
  ASSERT_TRUE(form->Connected());
  d->show();
  Poll(d);
  EXPECT_EQ(d->LabelStatus->text(), "Run");
  EXPECT_TRUE(d->ImageGreen->isVisibleTo(d));
  EXPECT_TRUE(d->BtnStop->isEnabled());
  EXPECT_FALSE(d->BtnStart->isEnabled());
  EXPECT_FALSE(d->BtnClose->isEnabled());
  Poll(d);
  EXPECT_EQ(d->LabelCount->text(), "00:00:01");
  Screenshot(d, "discharge-running-after-reconnect.png");
  sim->Device().ClearRequests();
  d->BtnStopClick();
  EXPECT_EQ(testing::RequestCodes(sim->Device()), (std::vector<std::string>{"TC"}));
  EXPECT_EQ(sim->Device().BatteryTest(), sim::TestState::Idle);
  EXPECT_EQ(d->LabelStatus->text(), "Recording");
  d->TimerRecTimer();
  EXPECT_EQ(d->LabelStatus->text(), "Stop");
  EXPECT_TRUE(d->BtnStart->isEnabled());
  // And a new test starts as usual.
  prompt.answers.push_back(PromptAnswer::No);
  d->BtnStartClick();
  EXPECT_EQ(d->LabelStatus->text(), "Waiting");
  d->BtnStopClick();  // still waiting: no TC, straight back to Stop
  EXPECT_EQ(d->LabelStatus->text(), "Stop");
  EXPECT_TRUE(d->BtnPrint->isEnabled());
  ASSERT_EQ(prompt.Messages().size(), 2u);  // the link error, then only the question
  EXPECT_EQ(prompt.Messages()[1], "Do you want save data during discharge?");
  d->BtnCloseClick();
}

// A record file that cannot be created says why; one that stops taking lines (a file size limit
// here, as a full disk) ends the recording with the file's name and the system's reason, the
// file closed with whole lines only, while the test goes on under the operator's eyes.
TEST_F(BatteryDialogsTest, RecordFileProblemsAreReportedWithTheirReason) {
  ASSERT_NO_FATAL_FAILURE(Connect('0'));
  TFormCompleteDischarge* d = form->CompleteDischargeDialog();
  d->show();
  const std::string missing = FilePath("no-such-folder/discharge.txt");
  prompt.answers.push_back(PromptAnswer::Yes);
  prompt.saveFiles.push_back(QString::fromStdString(missing));
  d->BtnStartClick();
  ASSERT_EQ(prompt.Messages().size(), 2u);
  EXPECT_EQ(prompt.Messages()[1],
            QString::fromStdString("Cannot open file!\n" + missing + ": No such file or directory"));
  EXPECT_EQ(d->LabelStatus->text(), "Waiting");  // the test runs without recording
  d->BtnStopClick();
  d->TimerRecTimer();
  ASSERT_EQ(d->LabelStatus->text(), "Stop");
  d->show();

  prompt.Clear();
  const std::string record = FilePath("limited.txt");
  prompt.answers.push_back(PromptAnswer::Yes);
  prompt.saveFiles.push_back(QString::fromStdString(record));
  d->BtnStartClick();
  ASSERT_TRUE(d->Test().Recording());
  // The file may grow to 250 bytes: the header and a few lines.
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  struct sigaction ignore {}, old {};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGXFSZ, &ignore, &old);
  const rlimit small{250, saved.rlim_max};
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  int polls = 0;
  while (prompt.Messages().size() < 2 && polls < 40) {
    Poll(d);
    ++polls;
  }
  ::setrlimit(RLIMIT_FSIZE, &saved);
  ::sigaction(SIGXFSZ, &old, nullptr);
  ASSERT_EQ(prompt.Messages().size(), 2u);
  EXPECT_EQ(prompt.Messages()[1], QString::fromStdString("Cannot write the record file! Recording "
                                                         "stopped.\n" + record + ": File too large"));
  EXPECT_FALSE(d->Test().Recording());
  EXPECT_EQ(d->LabelStatus->text(), "Run");
  EXPECT_TRUE(d->TimerCount->isActive());
  EXPECT_TRUE(d->BtnStop->isEnabled());
  const QStringList lines = ReadLines(record);  // every line ends with CR LF
  ASSERT_GE(lines.size(), 2);
  for (int i = 1; i < lines.size(); ++i) EXPECT_EQ(lines[i].split(QLatin1Char('\t')).size(), 10) << i;
  // Polling goes on without the file and without further messages.
  const qint64 size = QFileInfo(QString::fromStdString(record)).size();
  Poll(d);
  Poll(d);
  EXPECT_EQ(QFileInfo(QString::fromStdString(record)).size(), size);
  EXPECT_EQ(prompt.Messages().size(), 2u);
  d->BtnStopClick();
  EXPECT_EQ(sim->Device().BatteryTest(), sim::TestState::Idle);
  d->TimerRecTimer();
  EXPECT_EQ(prompt.unscripted, 0);
  d->BtnCloseClick();
}

TEST_F(BatteryDialogsTest, FullManualChargeUntilTheDeviceCounterEnds) {
  ASSERT_NO_FATAL_FAILURE(Connect('0'));
  TFormManualCharge* d = form->ManualChargeDialog();
  d->show();
  // An idle device: the first poll shows 00:00:00 and polling ends.
  EXPECT_TRUE(d->TimerCount->isActive());
  Poll(d);
  EXPECT_FALSE(d->TimerCount->isActive());
  EXPECT_EQ(d->LabelCount->text(), "00:00:00");
  EXPECT_EQ(d->LabelStatus->text(), "Stop");
  EXPECT_TRUE(d->EditVoltage->text().isEmpty());

  // Settings that are not admissible: the message, nothing sent.
  struct Bad {
    const char *v, *c, *t, *message;
  };
  const Bad bad[] = {{"29x", "12", "1", "Voltage value not ammissible!"},
                     {"290", "", "1", "Current value not ammissible!"},
                     {"290", "12", "241", "Time value not ammissible!"}};
  sim->Device().ClearRequests();
  for (const Bad& b : bad) {
    prompt.Clear();
    d->EditVoltage->setText(QLatin1String(b.v));
    d->EditCurrent->setText(QLatin1String(b.c));
    d->EditTime->setText(QLatin1String(b.t));
    d->BtnStartClick();
    ASSERT_EQ(prompt.Messages().size(), 1u);
    EXPECT_EQ(prompt.Messages()[0], b.message);
  }
  EXPECT_TRUE(sim->Device().Requests().empty());

  // One hour of charge at ten times the clock, a minute of clock a poll: six polls.
  sim->Device().ClearRequests();
  d->EditTime->setText(QStringLiteral("1"));
  d->EditCurrent->setText(QStringLiteral("12"));
  d->EditVoltage->setText(QStringLiteral("290"));
  prompt.Clear();
  d->BtnStartClick();
  EXPECT_TRUE(prompt.records.empty());
  EXPECT_TRUE(sim->Device().ChargeRunning());
  EXPECT_EQ(d->LabelStatus->text(), "Running");
  EXPECT_TRUE(d->ImageGreen->isVisibleTo(d));
  EXPECT_FALSE(d->BtnStart->isEnabled());
  EXPECT_TRUE(d->BtnStop->isEnabled());
  // The whole charge, screenshot on the way.
  std::vector<QString> counters;
  for (int i = 0; i < 20 && d->TimerCount->isActive(); ++i) {
    simNow = simNow.load() + 60.0;  // ten charge minutes a poll
    ++now;
    d->TimerCountTimer();
    counters.push_back(d->LabelCount->text());
    if (i == 1) Screenshot(d, "manual-charge.png");
  }
  ASSERT_GE(counters.size(), 3u);
  EXPECT_EQ(counters.front(), "00:50:00");
  EXPECT_EQ(counters.back(), "00:00:00");
  EXPECT_EQ(d->LabelStatus->text(), "Stop");
  EXPECT_TRUE(d->BtnStart->isEnabled());
  // The first poll after the start added the points at X 0 (and a tick count multiple of 30
  // comes only every 30 polls).
  ASSERT_EQ(d->VoltageP->count(), 1);
  EXPECT_EQ(d->VoltageP->at(0).x(), 0);
  EXPECT_EQ(d->CurrentM->count(), 1);
  EXPECT_FALSE(d->EditVoltagep->text().isEmpty());
  EXPECT_EQ(d->EditCurrentp->text(), "2.4");
  d->BtnCloseClick();
}

// A charge of 200 hours on the simulated device: the dialog draws the three-digit hours the
// device reports.
TEST_F(BatteryDialogsTest, LongManualChargeDrawsThreeDigitHours) {
  ASSERT_NO_FATAL_FAILURE(Connect('0'));
  TFormManualCharge* d = form->ManualChargeDialog();
  d->show();
  d->EditTime->setText(QStringLiteral("200"));
  d->EditCurrent->setText(QStringLiteral("12"));
  d->EditVoltage->setText(QStringLiteral("290"));
  d->BtnStartClick();
  ASSERT_EQ(d->LabelStatus->text(), "Running");
  simNow = simNow.load() + 60.0;  // ten charge minutes
  ++now;
  d->TimerCountTimer();
  EXPECT_EQ(d->LabelCount->text(), "199:50:00");
  EXPECT_EQ(ReadCounter(RenderPanel(d->GradShapeCount)).text, d->LabelCount->text());
  Screenshot(d, "manual-charge-200h.png");
  d->BtnStopClick();
  EXPECT_EQ(d->LabelStatus->text(), "Stop");
  d->BtnCloseClick();
}

// What the counter panel draws, read back from its pixels: every digit of the hours, also when
// they run to three (a manual charge counts up to 255 hours), inside the panel.
TEST(CounterPanel, DrawsEveryDigitUpTo255Hours) {
  QWidget host;
  TCounterDisplay* counter = nullptr;
  TGradShape* panel = MakeCounterPanel(&host, &counter);
  host.show();
  QCoreApplication::processEvents();
  for (const char* text : {"00:00:00", "00:10:00", "48:00:05", "99:59:59", "100:00:00",
                           "120:00:00", "199:47:13", "255:59:59"}) {
    counter->setText(QLatin1String(text));
    EXPECT_EQ(counter->text(), text);
    const QImage image = RenderPanel(panel);
    const DrawnCounter drawn = ReadCounter(image);
    EXPECT_EQ(drawn.text, QLatin1String(text));
    // Nothing cut at the panel's edges.
    EXPECT_GE(drawn.firstLitX, 2) << text;
    EXPECT_LE(drawn.lastLitX, drawn.width - 3) << text;
    if (std::strcmp(text, "120:00:00") == 0 || std::strcmp(text, "255:59:59") == 0) {
      const QString name = QStringLiteral(MARVOLEN_BUILD_DIR "/counter-%1.png")
                               .arg(QString::fromLatin1(text).replace(QLatin1Char(':'), QLatin1Char('-')));
      EXPECT_TRUE(image.scaled(image.size() * 2).save(name));
    }
  }
}

TEST(GradShape, BlackPanelGradientAndInvisible) {
  TGradShape shape;
  shape.resize(184, 49);
  auto render = [&shape] {
    QImage image(shape.size(), QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    shape.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
  };
  // Defaults: white face, black gradient, a black pen, corner 15, visible.
  EXPECT_EQ(shape.FaceColor(), QColor(Qt::white));
  EXPECT_EQ(shape.GradColor(), QColor(Qt::black));
  EXPECT_EQ(shape.RoundFactor(), 15);
  EXPECT_TRUE(shape.Visible());
  shape.SetPen(QPen(Qt::NoPen));
  QImage g = render();
  // Top row: the band of k = 3; bottom row: k = 149, about 150/255 of the way to black.
  EXPECT_EQ(g.pixelColor(90, 0), QColor(252, 252, 252));
  EXPECT_EQ(g.pixelColor(90, 48), QColor(106, 106, 106));
  // The counter panel: black on black, no pen: solid black.
  shape.SetFaceColor(Qt::black);
  shape.SetGradColor(Qt::black);
  g = render();
  for (QPoint p : {QPoint(0, 0), QPoint(183, 48), QPoint(90, 24)}) EXPECT_EQ(g.pixelColor(p), QColor(Qt::black));
  // Not visible: nothing is drawn.
  shape.SetVisible(false);
  g = render();
  EXPECT_EQ(g.pixelColor(90, 24).alpha(), 0);
  // A circle is drawn in the top-left square; its middle holds the gradient colour side.
  shape.SetVisible(true);
  shape.SetFaceColor(Qt::white);
  shape.SetShape(TGradShape::Shape::Circle);
  g = render();
  EXPECT_EQ(g.pixelColor(150, 24).alpha(), 0);  // right of the 49 x 49 square
  EXPECT_LT(g.pixelColor(24, 24).red(), 20);    // near the centre: near the gradient colour
  EXPECT_EQ(g.pixelColor(0, 0).alpha(), 0);     // corner outside the circle
  EXPECT_EQ(TGradShape::Blend(Qt::white, Qt::black, 150, 255), QColor(105, 105, 105));
}

}  // namespace
}  // namespace marvolen
