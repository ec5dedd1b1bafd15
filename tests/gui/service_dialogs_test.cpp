// The service dialogs of the window against the simulated device on a real pty: the clock
// dialog, the installation dates, the service alarms and the read-only service date,
// statistics and identification dialogs; the actions that open them and their enabling by
// level; a link lost inside each device dialog; screenshots of every dialog.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>

#include "app/form_config.h"
#include "base/tool_settings.h"
#include "dialogs/dialog_inserttime.h"
#include "dialogs/dialog_progress.h"
#include "dialogs/dialog_servicealarm.h"
#include "dialogs/dialog_servicedate.h"
#include "dialogs/dialog_settime.h"
#include "dialogs/dialog_settings.h"
#include "dialogs/dialog_statistics.h"
#include "link/frames.h"
#include "sim/pty_carrier.h"
#include "sim/sim_device.h"
#include "tests/gui/gui_test_support.h"
#include "tests/support/scripted_prompt.h"
#include "tests/support/sim_window_fixture.h"

namespace marvolen {
namespace {

using testing::ScriptedPrompt;

// Each test starts a simulated device, opens the window on it, logs in at a chosen level and
// connects, then drives one modal dialog at a time from inside that dialog's own event loop.
// Checks compare three places: the requests the simulator logged, the records it holds afterwards,
// and the widgets and record set of the window. The device clock and the PC time are both fixed,
// so dates and times can be compared exactly. Connecting empties the request log and the recorded
// prompts, so exact counts in a test refer to what happened since the last connect or clear.
std::string Data(const Frame& f) { return std::string(FrameData(f.data(), f.size())); }

// 7 March 2021, 10:00:00 as the PC's local time.
std::tm PcTime() {
  // The value initialisation leaves minutes, seconds and the remaining fields at zero. tm_year
  // counts from 1900 and tm_mon from 0, so 121 and 2 give 2021 and March.
  std::tm t{};
  t.tm_year = 121;
  t.tm_mon = 2;
  t.tm_mday = 7;
  t.tm_hour = 10;
  return t;
}

// Only a failed save fails the test; the picture is not compared with anything. The file lands
// directly in the build directory under the given name, so two callers with the same name
// overwrite each other.
void SaveScreenshot(QWidget* w, const char* name) {
  const QString file = QStringLiteral(MARVOLEN_BUILD_DIR "/") + QLatin1String(name);
  EXPECT_TRUE(w->grab().save(file)) << name;
}

class ServiceDialogsTest : public testing::SimWindowTest {
 protected:
  // The QPointer has to be taken before the base TearDown: it turns null by itself when the dialog
  // it watches is destroyed, which is what the check afterwards relies on. The form is null when a
  // test stopped before opening its window, and the check then holds trivially.
  void TearDown() override {
    const QPointer<TFormSetTime> clock = form ? form->findChild<TFormSetTime*>() : nullptr;
    SimWindowTest::TearDown();
    EXPECT_EQ(clock, nullptr);  // the clock dialog went with its window
  }

  // The simulator behind COM5 through a stable link, so that a replugged device is found again.
  void Start(int level = 2) {
    // The order matters: the device must exist before the window connects to it, and the level is
    // set before connecting. The link path lies in the test's own settings folder, so it stays the
    // same across an unplug and replug.
    sim::SimConfig config = sim::SimConfig::Defaults();
    config.clock = [] { return 5000.0; };  // the device clock stands still
    ASSERT_NO_FATAL_FAILURE(
        StartDevice(config, QDir(settings.Folder()).filePath("ttyCOM5").toStdString()));
    FormConfigOptions options;
    // The window takes the PC time from this function, so proposed dates are the fixed 07/03/2021
    // rather than the day the test runs.
    options.localTime = [] { return PcTime(); };
    OpenWindow(options);
    SetLevel(level);
    Connect();
  }

  // Level 0 takes neither branch and only checks that a new window starts there. For levels 1 and
  // 2 the password must be queued first, because executing the action asks for it at once.
  void SetLevel(int level) {
    if (level == 1) {
      prompt.AnswerPassword(QString::fromLatin1(testing::kServicePassword));
      form->ActionServicePasswordExecute();
    } else if (level == 2) {
      prompt.AnswerPassword(QString::fromLatin1(testing::kAdvancedPassword));
      form->ActionAdvancedPasswordExecute();
    }
    ASSERT_EQ(form->AccessLevel(), level);
  }

  // Clearing both logs after the connection drops the requests and prompts that connecting caused.
  // Tests that expect exact code lists, or exactly one message, depend on this; it also discards
  // the message of an earlier failure when a test reconnects.
  void Connect() {
    ASSERT_NO_FATAL_FAILURE(ConnectWindow());
    sim->Device().ClearRequests();
    prompt.Clear();
  }

  // Unplugs the device and plugs it back in after the test's look at the failure.
  void Unplug() { sim->Carrier().Unplug(); }
  // A test must call this before Connect after an Unplug. After a refused or unanswered request
  // the carrier is still plugged in, and Connect alone is enough.
  void Replug() { ASSERT_TRUE(sim->Carrier().Replug()); }

  // Triggers an action and runs `inside` with the modal dialog it shows; a dialog still open
  // afterwards is closed by `Cancel`/`Close` as a user would.
  void WithModal(const char* action, const std::function<void(QDialog*)>& inside) {
    // The callback is queued before the action is triggered, because a modal dialog blocks
    // trigger() until it closes; the zero timer then fires inside the dialog's event loop. The
    // locals captured by reference are still alive there, since this method is waiting in
    // trigger().
    bool ran = false;
    QTimer::singleShot(0, [&] {
      auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
      // Set before the assertion, so that a callback that ran but found no QDialog is told apart
      // from one that never ran.
      ran = true;
      ASSERT_NE(dialog, nullptr);
      inside(dialog);
      // The dialog's event loop cannot return until this callback does, so `inside` may still read
      // isVisible() and result() after clicking a button that closes the dialog. A dialog that is
      // already closed is not rejected, which keeps its result.
      if (dialog->isVisible()) dialog->reject();
    });
    form->Action(QLatin1String(action))->trigger();
    EXPECT_TRUE(ran) << action << " showed no modal dialog";
  }

  std::vector<std::string> Codes() const { return testing::RequestCodes(sim->Device()); }
  // Gives the payload of the newest request, or an empty string when nothing was sent since the
  // last clear, so a missing request shows as a mismatch instead of reading past the end.
  std::string LastData() const {
    const auto r = sim->Device().Requests();
    return r.empty() ? "" : Data(r.back());
  }

  // The message is compared as a prefix, so callers may leave out the detail that follows
  // "Communication error: ". Exactly one prompt must have been recorded since the last clear, so a
  // failure reported twice fails here as well.
  void ExpectDisconnectedWith(const QString& message) {
    EXPECT_FALSE(form->Connected());
    EXPECT_EQ(form->CurrentLink(), nullptr);
    EXPECT_EQ(form->LabelStatus->text(), "Disconnect");
    ASSERT_EQ(prompt.Messages().size(), 1u);
    EXPECT_TRUE(prompt.Messages()[0].startsWith(message)) << prompt.Messages()[0].toStdString();
    EXPECT_EQ(prompt.records[0].icon, PromptIcon::Error);
    EXPECT_EQ(prompt.records[0].caption, "Marvolen");
    EXPECT_EQ(form->Progress(), nullptr);
  }

};

// ---- Enabling ----

TEST_F(ServiceDialogsTest, ActionsFollowConnectionAndLevel) {
  // These four need level 2, while setting the clock needs only a connection; the loop checks both
  // groups at each level, connected and then disconnected.
  const char* advanced[] = {"ActionSetFirstInst", "ActionSetLastBattery", "ActionServiceAlarm",
                            "ActionBatteryAlarm"};
  for (int level : {0, 1, 2}) {
    SCOPED_TRACE(level);
    // The window goes before the simulator, so it is never left holding a link to a device that
    // has been destroyed. Each level needs a new window because SetLevel only enters passwords and
    // has no way back down.
    form.reset();
    sim.reset();
    Start(level);
    auto states = testing::ActionStates(*form);
    EXPECT_TRUE(states["ActionSetClock"]);
    for (const char* a : advanced) EXPECT_EQ(states[a], level == 2) << a;
    // The level is not touched by this, so the states checked next show that the connection alone
    // is enough to disable the actions, even at level 2.
    form->ActionDisconnectExecute();
    states = testing::ActionStates(*form);
    EXPECT_FALSE(states["ActionSetClock"]);
    for (const char* a : advanced) EXPECT_FALSE(states[a]) << a;
  }
}

// ---- Clock ----

TEST_F(ServiceDialogsTest, ClockDialogShowsDeviceTimeAndSyncsTheTypedTime) {
  Start(0);
  // Date arithmetic in UTC keeps the time zone and daylight saving of the test machine out of the
  // expected values.
  form->SetTimeDialog()->SetCalendar(UtcCalendar());
  // A configuration read from the device without a first-installation date.
  form->Context().DownloadedFlag = 1;
  // With DownloadedFlag set and both halves of the date at 0xFFFF, Sync Time also stores a first
  // installation date. That is where the two SM requests after ST come from.
  form->Records()[FirstInstallDate] = 0xFFFF;
  form->Records()[FirstInstallDateDay] = 0xFFFF;

  WithModal("ActionSetClock", [&](QDialog* d) {
    auto* dialog = qobject_cast<TFormSetTime*>(d);
    ASSERT_EQ(dialog, form->SetTimeDialog());
    EXPECT_EQ(dialog->windowTitle(), "Set UPS Time");
    EXPECT_EQ(dialog->GroupBoxUPSTime->title(), "UPS Time");
    EXPECT_TRUE(dialog->TimerClock->isActive());
    EXPECT_EQ(dialog->TimerClock->interval(), 1000);
    EXPECT_TRUE(dialog->FollowPcClock());
    EXPECT_EQ(dialog->EditNewTime->text(), "07/03/2021 10:00:00");
    // The tick is called directly instead of waiting out the 1000 ms interval. The single GT
    // expected next also shows that opening the dialog asked the device nothing by itself.
    dialog->TimerClockTimer();
    EXPECT_EQ(Codes(), std::vector<std::string>{"GT"});
    EXPECT_FALSE(dialog->EditUPSTime->text().isEmpty());

    // Typing after a mouse press: the refresh leaves the new time alone.
    QTest::mouseClick(dialog->EditNewTime, Qt::LeftButton);
    EXPECT_FALSE(dialog->FollowPcClock());
    dialog->EditNewTime->setText("25/12/20 10:20:30");
    dialog->TimerClockTimer();
    EXPECT_EQ(dialog->EditNewTime->text(), "25/12/20 10:20:30");

    sim->Device().ClearRequests();
    dialog->BtnSync->click();
    EXPECT_EQ(Codes(), (std::vector<std::string>{"ST", "SM", "SM"}));
    const auto requests = sim->Device().Requests();
    ASSERT_EQ(requests.size(), 3u);
    // The time travels as two digits each of day, month, year, hour, minute and second, so
    // 25/12/20 10:20:30 becomes 251220102030.
    EXPECT_EQ(Data(requests[0]), "251220102030");
    // Today's date of the PC, not the typed one.
    EXPECT_EQ(Data(requests[1]), "10:92103");
    // A record write holds four digits of address and four of value. Each digit is '0' plus a
    // nibble, so ':' stands for 10: "10:9" ends in hex A9, record 169, and "10::" ends in AA,
    // record 170. Year and month share the first record, 2103 for March 2021; the day fills the
    // high byte of the second, 0700.
    EXPECT_EQ(Data(requests[2]), "10::0700");
    EXPECT_EQ(sim->Device().Record(169), 0x2103);
    EXPECT_EQ(sim->Device().Record(170), 0x0700);
    dialog->TimerClockTimer();
    // The simulated clock stands still, so reading it back gives exactly the second that was
    // written. The two-digit year 20 comes back as 2020.
    EXPECT_EQ(dialog->EditUPSTime->text(), "25/12/2020 10:20:30");
    EXPECT_TRUE(dialog->isVisible());  // a successful sync leaves it open

    // An overflowing day is sent normalised; unreadable entries send nothing.
    sim->Device().ClearRequests();
    // Clearing the flag turns off the extra date records, so the last request is the ST itself and
    // LastData can be compared with the time.
    form->Context().DownloadedFlag = 0;
    dialog->EditNewTime->setText("31/04/2021 10:00:00");
    dialog->BtnSync->click();
    // April has 30 days, so 31/04/2021 rolls over to 1 May, sent as 010521.
    EXPECT_EQ(LastData(), "010521100000");
    sim->Device().ClearRequests();
    // Only the day may overflow. A missing time, other separators, hour 24, month 13 and the years
    // 2039 and 1999 are all refused before anything is sent.
    for (const char* bad : {"25/12/2020", "25-12-2020 10:00:00", "25/12/2020 24:00:00",
                            "10/13/2020 10:00:00", "01/06/2039 10:00:00", "01/06/1999 10:00:00"}) {
      dialog->EditNewTime->setText(QLatin1String(bad));
      dialog->BtnSync->click();
    }
    EXPECT_TRUE(sim->Device().Requests().empty());
    // Six entries give six messages and no more, which also shows that the two syncs before them
    // raised no prompt.
    EXPECT_EQ(prompt.Messages(), std::vector<QString>(6, "Bad date format"));
    SaveScreenshot(dialog, "dialog-settime.png");
    dialog->BtnClose->click();
    EXPECT_FALSE(dialog->TimerClock->isActive());
    // Close ends the dialog with result 1, the value of QDialog::Accepted, although nothing is
    // being confirmed.
    EXPECT_EQ(dialog->result(), 1);
  });
  EXPECT_TRUE(form->Connected());

  // A CPS gets its own captions.
  form->Context().ProductKind = ProductCps;
  WithModal("ActionSetClock", [&](QDialog* d) {
    EXPECT_EQ(d->windowTitle(), "Set CPS Time");
    EXPECT_EQ(form->SetTimeDialog()->GroupBoxUPSTime->title(), "CPS Time");
    SaveScreenshot(d, "dialog-settime-cps.png");
  });
  EXPECT_FALSE(form->SetTimeDialog()->TimerClock->isActive());  // Escape stops the refresh too
}

// A keyboard user: the new time stops following the PC clock as soon as the field is entered
// with the keyboard or typed in, and Sync Time writes what was typed. The focus the dialog gives
// the field when it opens does not stop it.
TEST_F(ServiceDialogsTest, ClockDialogNewTimeTakesTheKeyboard) {
  Start(0);
  form->SetTimeDialog()->SetCalendar(UtcCalendar());
  WithModal("ActionSetClock", [&](QDialog*) {
    TFormSetTime* dialog = form->SetTimeDialog();
    QLineEdit* edit = dialog->EditNewTime;
    // The keyboard reaches the active window.
    dialog->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(dialog));
    // Each way is one keyboard action that must stop the field from following the PC clock. The
    // name goes into the trace so that a failure says which one it was.
    struct Way {
      const char* name;
      std::function<void()> act;
    };
    const Way ways[] = {
        {"types over the time",
         [&] {
           // Ctrl+A selects the old text, so the typed characters replace it instead of being
           // inserted into it.
           QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
           QTest::keyClicks(edit, QStringLiteral("25/12/2020 10:20:30"));
         }},
        {"moves the cursor to change one digit", [&] { QTest::keyClick(edit, Qt::Key_Home); }},
        {"comes back with Shift+Tab",
         [&] {
           // Focus is first moved off the field, so that Shift+Tab brings it back by a real
           // keyboard focus change. This needs the field to come right before Sync Time in the tab
           // order.
           dialog->BtnSync->setFocus();
           QTest::keyClick(dialog->BtnSync, Qt::Key_Backtab);
           EXPECT_TRUE(edit->hasFocus());
         }},
    };
    for (const Way& way : ways) {
      SCOPED_TRACE(way.name);
      // Running the show handler again puts the dialog back to its opening state, focused and
      // following, so each way starts afresh without closing the dialog.
      dialog->FormShow();
      EXPECT_TRUE(edit->hasFocus());
      EXPECT_TRUE(dialog->FollowPcClock());
      // While it follows, the refresh puts the PC time back.
      edit->setText(QStringLiteral("01/01/2021 00:00:00"));
      dialog->TimerClockTimer();
      EXPECT_EQ(edit->text(), "07/03/2021 10:00:00");
      way.act();
      EXPECT_FALSE(dialog->FollowPcClock());
      const QString kept = edit->text();
      dialog->TimerClockTimer();
      EXPECT_EQ(edit->text(), kept);
    }
    // The typed time is the one written.
    dialog->FormShow();
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(edit, QStringLiteral("25/12/2020 10:20:30"));
    // A refresh between typing and Sync Time is the moment at which the typed text would be lost
    // if the field were still following.
    dialog->TimerClockTimer();
    sim->Device().ClearRequests();
    dialog->BtnSync->click();
    ASSERT_FALSE(sim->Device().Requests().empty());
    EXPECT_EQ(testing::Code(sim->Device().Requests()[0]), "ST");
    EXPECT_EQ(Data(sim->Device().Requests()[0]), "251220102030");
    EXPECT_TRUE(prompt.Messages().empty());
  });
}

TEST_F(ServiceDialogsTest, ClockDialogAfterALostLinkAndAfterReconnecting) {
  Start(0);
  WithModal("ActionSetClock", [&](QDialog*) {
    TFormSetTime* dialog = form->SetTimeDialog();
    Unplug();
    // The tick is the first to use the dead link, so it is what reports the error, disconnects the
    // window and stops its own timer.
    dialog->TimerClockTimer();
    ExpectDisconnectedWith("Communication error: ");
    EXPECT_FALSE(dialog->TimerClock->isActive());
    EXPECT_FALSE(dialog->BtnSync->isEnabled());
    EXPECT_TRUE(dialog->BtnClose->isEnabled());
    // Nothing touches the link that is gone.
    dialog->TimerClockTimer();
    // The handler is called directly because click() does nothing on a disabled button; this
    // checks the guard inside the handler itself. The message count staying at 1 shows that
    // neither call tried the link.
    dialog->BtnSyncClick();
    EXPECT_EQ(prompt.Messages().size(), 1u);
    dialog->BtnClose->click();
    EXPECT_FALSE(dialog->isVisible());
  });
  Replug();
  Connect();
  WithModal("ActionSetClock", [&](QDialog*) {
    TFormSetTime* dialog = form->SetTimeDialog();
    EXPECT_TRUE(dialog->BtnSync->isEnabled());
    EXPECT_TRUE(dialog->TimerClock->isActive());
    dialog->TimerClockTimer();
    EXPECT_EQ(Codes(), std::vector<std::string>{"GT"});
    // A refused clock write: the login lapsed.
    sim->Device().FailRefuse(1);
    dialog->EditNewTime->setText("25/12/2020 10:20:30");
    dialog->BtnSyncClick();
    ExpectDisconnectedWith("Login Timeout! Connect again.");
    EXPECT_FALSE(dialog->BtnSync->isEnabled());
    EXPECT_FALSE(dialog->TimerClock->isActive());
    // Connected again while the dialog is open: the refresh and Sync Time come back; the
    // window's own disconnect (the keep-alive's, for one) takes them away again.
    Connect();
    EXPECT_TRUE(dialog->BtnSync->isEnabled());
    EXPECT_TRUE(dialog->TimerClock->isActive());
    // The dialog is still open here, so its button and timer must react to the window's disconnect
    // without any request of their own failing.
    form->ActionDisconnectExecute();
    EXPECT_FALSE(dialog->BtnSync->isEnabled());
    EXPECT_FALSE(dialog->TimerClock->isActive());
  });
}

// ---- Installation dates ----

TEST_F(ServiceDialogsTest, InstallationDatesAreWrittenNormalised) {
  Start(2);
  WithModal("ActionSetFirstInst", [&](QDialog* d) {
    auto* dialog = qobject_cast<TFormInsertTime*>(d);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(form->findChild<TFormInsertTime*>(QStringLiteral("FormInsertTime")), dialog);
    EXPECT_EQ(dialog->windowTitle(), "Set UPS first installation");
    EXPECT_EQ(dialog->GroupBox1->title(), " Insert time (dd/mm/yyyy) ");
    EXPECT_EQ(dialog->EditInsertTime->text(), "07/03/2021");
    SaveScreenshot(dialog, "dialog-inserttime.png");
    dialog->EditInsertTime->setText("07-03-2021");
    dialog->BtnOk->click();
    EXPECT_EQ(prompt.Messages(), std::vector<QString>{"Bad date format"});
    EXPECT_TRUE(sim->Device().Requests().empty());
    // The day overflow is accepted here too: February 2021 has 28 days, so the 31st becomes 3
    // March, stored as 2103 and 0300.
    dialog->EditInsertTime->setText("31/02/2021");
    dialog->BtnOk->click();
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(dialog->result(), 1);
  });
  // This dialog exists only while it is shown; once closed, the window no longer has a child of
  // that name. The clock dialog differs, as it stays available through SetTimeDialog().
  EXPECT_EQ(form->findChild<TFormInsertTime*>(QStringLiteral("FormInsertTime")), nullptr);
  EXPECT_EQ(form->Progress(), nullptr);
  EXPECT_EQ(sim->Device().Record(169), 0x2103);
  EXPECT_EQ(sim->Device().Record(170), 0x0300);
  // The window's configuration is not changed.
  EXPECT_NE(form->Records()[169], 0x2103);

  WithModal("ActionSetLastBattery", [&](QDialog* d) {
    auto* dialog = qobject_cast<TFormInsertTime*>(d);
    EXPECT_EQ(dialog->windowTitle(), "Set UPS last battery change");
    // The proposed date is accepted as it stands, so the PC's 7 March 2021 is written, this time
    // to records 171 and 172.
    dialog->BtnOk->click();
    EXPECT_EQ(dialog->result(), 1);
  });
  EXPECT_EQ(sim->Device().Record(171), 0x2103);
  EXPECT_EQ(sim->Device().Record(172), 0x0700);
}

TEST_F(ServiceDialogsTest, InstallationDateAfterARefusalAndAfterReconnecting) {
  Start(2);
  // Known blank values make it visible which of the two records a partly failed write has reached.
  sim->Device().SetRecord(171, 0xFFFF);
  sim->Device().SetRecord(172, 0xFFFF);
  WithModal("ActionSetLastBattery", [&](QDialog* d) {
    auto* dialog = qobject_cast<TFormInsertTime*>(d);
    // A date takes two writes. Refusing the second leaves year and month on the device and the day
    // still blank, so a failed save can leave half a date behind.
    sim->Device().FailRefuse(2);
    dialog->BtnOk->click();
    ExpectDisconnectedWith("Login Timeout! Connect again.");
    EXPECT_EQ(sim->Device().Record(171), 0x2103);  // the first record is written
    EXPECT_EQ(sim->Device().Record(172), 0xFFFF);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_FALSE(dialog->BtnOk->isEnabled());
    dialog->BtnOkClick();  // nothing is sent on a link that is gone
    EXPECT_EQ(prompt.Messages().size(), 1u);
    dialog->BtnCancel->click();
    // Cancel gives 2, which differs both from the 1 of a completed write and from the 0 that
    // reject() leaves.
    EXPECT_EQ(dialog->result(), 2);
  });
  Connect();
  WithModal("ActionSetLastBattery", [&](QDialog* d) {
    auto* dialog = qobject_cast<TFormInsertTime*>(d);
    EXPECT_TRUE(dialog->BtnOk->isEnabled());
    dialog->BtnOk->click();
    EXPECT_EQ(dialog->result(), 1);
  });
  EXPECT_EQ(sim->Device().Record(172), 0x0700);
}

// After a download, what the dialogs write to the device shows in View > Service date at once;
// a set from default data describes no device and keeps its values.
TEST_F(ServiceDialogsTest, ServiceDateFollowsWhatTheDialogsWrote) {
  Start(2);
  // Blank all three pairs before the download, so the window starts out with neither dates nor
  // alarm intervals and whatever appears later comes from the dialogs.
  for (int r : {169, 170, 171, 172, 180, 181}) sim->Device().SetRecord(r, 0xFFFF);
  prompt.answers.push_back(PromptAnswer::Yes);  // download
  form->ActionDownloadExecute();
  ASSERT_EQ(form->Context().DataSource, DataSourceDevice);
  prompt.Clear();
  // Kept to show later that the edits the dialogs mirror into the record set do not recompute its
  // sum.
  const std::uint16_t sum = form->Records().RecordSum;
  // Opens the service date dialog anew on each call and returns its six texts, so every comparison
  // reads what the window holds at that moment. WithModal closes the dialog afterwards.
  auto serviceDate = [&] {
    QStringList fields;
    WithModal("ActionDate", [&](QDialog* d) {
      auto* dialog = qobject_cast<TFormServiceDate*>(d);
      ASSERT_NE(dialog, nullptr);
      for (QLineEdit* e : {dialog->EditFirstInst, dialog->EditLastChange, dialog->LabeledEditMonths,
                           dialog->LabeledEditDays, dialog->LabeledEditMonths2, dialog->LabeledEditDays2})
        fields << e->text();
    });
    return fields;
  };
  EXPECT_EQ(serviceDate(), (QStringList{"Not initialized", "Not initialized", "---", "---", "---", "---"}));

  WithModal("ActionSetFirstInst", [&](QDialog* d) {
    qobject_cast<TFormInsertTime*>(d)->BtnOk->click();  // today: 07/03/2021
  });
  WithModal("ActionSetLastBattery", [&](QDialog* d) {
    auto* dialog = qobject_cast<TFormInsertTime*>(d);
    dialog->EditInsertTime->setText("15/08/2022");
    dialog->BtnOk->click();
  });
  WithModal("ActionServiceAlarm", [&](QDialog* d) {
    auto* dialog = qobject_cast<TFormServiceAlarm*>(d);
    dialog->CheckBoxEnable->click();  // proposes 36 months
    dialog->BtnOk->click();
  });
  WithModal("ActionBatteryAlarm", [&](QDialog* d) {
    auto* dialog = qobject_cast<TFormServiceAlarm*>(d);
    dialog->CheckBoxEnable->click();
    dialog->LabeledEditSetMonths->setText("12");
    dialog->BtnOk->click();
  });
  // Intervals are stored in hours with 30-day months: 12 * 720 = 8640.
  EXPECT_EQ(sim->Device().Record(181), 8640);
  EXPECT_EQ(serviceDate(), (QStringList{"07/03/2021", "15/08/2022", "36", "0", "12", "0"}));
  EXPECT_EQ(form->Records().RecordSum, sum);  // the sum stays that of the download
  EXPECT_TRUE(prompt.Messages().empty());

  // Default data: the device's alarm changes, the set's stays.
  prompt.Clear();
  prompt.answers.push_back(PromptAnswer::No);  // do not save the shown data
  prompt.choices.push_back(1);
  form->ActionNewExecute();
  ASSERT_EQ(form->Context().DataSource, DataSourceDefaults);
  const std::uint16_t before = form->Records()[180];
  WithModal("ActionServiceAlarm", [&](QDialog* d) {
    auto* dialog = qobject_cast<TFormServiceAlarm*>(d);
    // The check box is not clicked this time: the device already holds the 36 months written
    // above, so the alarm opens enabled and a click would switch it off.
    dialog->LabeledEditSetMonths->setText("24");
    dialog->BtnOk->click();
  });
  // The device takes 24 * 720 = 17280, while the record set, which now holds defaults, must keep
  // its own value.
  EXPECT_EQ(sim->Device().Record(180), 17280);
  EXPECT_EQ(form->Records()[180], before);
}

// ---- Service alarms ----
// ---- Service alarms ----

TEST_F(ServiceDialogsTest, ServiceAlarmShowsChecksAndWritesTheInterval) {
  Start(2);
  // 25920 hours are 36 months of 720 with nothing left over, so the dialog shows 36 months and 0
  // days. The 0xFFFF in the next record means that alarm is off.
  sim->Device().SetRecord(180, 25920);
  sim->Device().SetRecord(181, 0xFFFF);
  WithModal("ActionServiceAlarm", [&](QDialog* d) {
    auto* dialog = qobject_cast<TFormServiceAlarm*>(d);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(form->findChild<TFormServiceAlarm*>(QStringLiteral("FormServiceAlarm")), dialog);
    EXPECT_EQ(dialog->windowTitle(), "Service UPS alarm");
    EXPECT_EQ(dialog->GroupBoxAlarm->title(), " Service UPS alarm ");
    // Opening the dialog reads the interval from the device: a bare address with no value after it
    // is a read, and ";4" is hex B4, record 180.
    EXPECT_EQ(LastData(), "10;4");
    EXPECT_TRUE(dialog->CheckBoxEnable->isChecked());
    EXPECT_EQ(dialog->LabeledEditViewMonths->text(), "36");
    EXPECT_EQ(dialog->LabeledEditViewDays->text(), "0");
    EXPECT_EQ(dialog->LabeledEditSetMonths->text(), "36");
    SaveScreenshot(dialog, "dialog-servicealarm.png");

    sim->Device().ClearRequests();
    struct Entry {
      const char* text;
      const char* message;
    } entries[] = {{"", "The field is empty"},        {"  ", "The field is empty"},
                   {"91", "Maximum months are 90!"},  {"-3", "Maximum months are 90!"},
                   {"1.5", "Maximum months are 90!"}, {"abc", "Maximum months are 90!"}};
    for (const Entry& e : entries) {
      // Cleared for every entry, so that each refusal must produce exactly one message of its own.
      prompt.Clear();
      dialog->LabeledEditSetMonths->setText(QLatin1String(e.text));
      dialog->BtnOk->click();
      ASSERT_EQ(prompt.Messages().size(), 1u) << e.text;
      EXPECT_EQ(prompt.Messages()[0], QLatin1String(e.message)) << e.text;
      EXPECT_TRUE(dialog->isVisible());
    }
    EXPECT_TRUE(sim->Device().Requests().empty());
    dialog->LabeledEditSetMonths->setText("90");
    dialog->BtnOk->click();
    // 90 months, the largest accepted value, are 64800 hours or hex FD20. With '?' for F and '='
    // for D, that is sent as "?=20".
    EXPECT_EQ(LastData(), "10;4?=20");
    EXPECT_EQ(dialog->result(), 1);
  });
  EXPECT_EQ(sim->Device().Record(180), 64800);

  WithModal("ActionBatteryAlarm", [&](QDialog* d) {
    auto* dialog = qobject_cast<TFormServiceAlarm*>(d);
    EXPECT_EQ(dialog->windowTitle(), "Service battery alarm");
    EXPECT_EQ(dialog->GroupBoxAlarm->title(), " Service battery alarm ");
    EXPECT_FALSE(dialog->CheckBoxEnable->isChecked());
    for (QLineEdit* e : {dialog->LabeledEditViewMonths, dialog->LabeledEditViewDays,
                         dialog->LabeledEditSetMonths}) {
      EXPECT_EQ(e->text(), "---");
      EXPECT_FALSE(e->isEnabled());
    }
    dialog->CheckBoxEnable->click();
    // Only the field to be written gets the proposal of 36; the view fields go on showing what the
    // device holds, which is no alarm.
    EXPECT_EQ(dialog->LabeledEditViewMonths->text(), "---");
    EXPECT_EQ(dialog->LabeledEditSetMonths->text(), "36");
    EXPECT_TRUE(dialog->LabeledEditSetMonths->isEnabled());
    // Zero months is a valid interval and is stored as 0, which is not the same as a switched-off
    // alarm.
    dialog->LabeledEditSetMonths->setText("0");
    dialog->BtnOk->click();
    EXPECT_EQ(LastData(), "10;50000");
  });
  EXPECT_EQ(sim->Device().Record(181), 0);

  // 1000 hours are one month of 720 plus 280; 280 / 24 gives 11 whole days, and the remaining 16
  // hours are not shown.
  sim->Device().SetRecord(181, 1000);
  WithModal("ActionBatteryAlarm", [&](QDialog* d) {
    auto* dialog = qobject_cast<TFormServiceAlarm*>(d);
    EXPECT_EQ(dialog->LabeledEditViewMonths->text(), "1");
    EXPECT_EQ(dialog->LabeledEditViewDays->text(), "11");
    dialog->CheckBoxEnable->click();  // cleared: the alarm is switched off
    dialog->BtnOk->click();
    // Four '?' are four F nibbles: switching off writes 0xFFFF, whatever the month field says.
    EXPECT_EQ(LastData(), "10;5????");
  });
  EXPECT_EQ(sim->Device().Record(181), 0xFFFF);
}

TEST_F(ServiceDialogsTest, ServiceAlarmAfterALostLinkAndAfterReconnecting) {
  Start(2);
  sim->Device().SetRecord(180, 1000);
  WithModal("ActionServiceAlarm", [&](QDialog* d) {
    auto* dialog = qobject_cast<TFormServiceAlarm*>(d);
    EXPECT_TRUE(dialog->BtnOk->isEnabled());
    Unplug();
    // A valid entry, so that the click gets past the range check and fails on the link.
    dialog->LabeledEditSetMonths->setText("12");
    dialog->BtnOk->click();
    ExpectDisconnectedWith("Communication error: ");
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_FALSE(dialog->BtnOk->isEnabled());
    dialog->BtnOkClick();
    EXPECT_EQ(prompt.Messages().size(), 1u);
    dialog->BtnCancel->click();
    EXPECT_EQ(dialog->result(), 2);
  });
  Replug();
  Connect();
  // A failed read on opening: the dialog offers nothing to write.
  sim->Device().FailNoReply(1);
  WithModal("ActionServiceAlarm", [&](QDialog* d) {
    auto* dialog = qobject_cast<TFormServiceAlarm*>(d);
    ExpectDisconnectedWith("Communication error: 2");
    EXPECT_FALSE(dialog->BtnOk->isEnabled());
    EXPECT_TRUE(dialog->BtnCancel->isEnabled());
  });
  Connect();
  WithModal("ActionServiceAlarm", [&](QDialog* d) {
    auto* dialog = qobject_cast<TFormServiceAlarm*>(d);
    // Still the one month from the 1000 hours set at the start: the write on the unplugged link
    // never reached the device.
    EXPECT_EQ(dialog->LabeledEditViewMonths->text(), "1");
    dialog->LabeledEditSetMonths->setText("12");
    dialog->BtnOk->click();
    EXPECT_EQ(dialog->result(), 1);
  });
  EXPECT_EQ(sim->Device().Record(180), 12 * 720);
}

// ---- Read-only dialogs ----

TEST_F(ServiceDialogsTest, ReadOnlyDialogsShowACopyOfTheRecordSet) {
  Start(0);
  ConfigRecordSet& set = form->Records();
  // Every record starts blank, so whatever is not set below shows how a dialog presents missing
  // data.
  set.FillFF();
  // Record 72 is the low word and 73 the high word of a count of minutes: 0x10010 is 65552, which
  // is 1092 hours and 32 minutes.
  set[72] = 0x0010;
  set[73] = 0x0001;
  set[74] = set[75] = set[76] = set[77] = 0;
  set[64] = 12;
  // The power ratings are split in the same way: 0x000186A0 is 100000 VA and 0x00013880 is 80000
  // W.
  set[ReducedPowerVaLow] = 0x86A0;
  set[ReducedPowerVaHigh] = 0x0001;
  set[ReducedPowerWLow] = 0x3880;
  set[ReducedPowerWHigh] = 0x0001;
  set[BatteryVoltage] = 240;
  set[InternalCapacity] = 7;
  set[ExternalCapacity] = 100;
  set.identity.SetModel("Marvolen SIM 10K");
  set.identity.SetCode("MVS-0001");
  set.identity.SetFirmware("01.08.02");
  set.identity.SetDspFirmware("DSP2.1 01A3F");
  set.identity.ioConfiguration = 4;
  set.identity.upsType = 2;
  set.identity.batteryBenches = 1;
  set.identity.batteriesPerBench = 0;
  set[169] = 0x2103;
  set[170] = 0x0700;
  set[180] = 25920;
  // The records were filled in directly, so the actions are enabled by hand for the triggers below
  // to work.
  for (const char* name : {"ActionSettings", "ActionStatistics", "ActionDate"})
    form->Action(QLatin1String(name))->setEnabled(true);

  WithModal("ActionStatistics", [&](QDialog* d) {
    auto* dialog = qobject_cast<TFormStatistics*>(d);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), "Statistics");
    EXPECT_EQ(dialog->EditWorkTime->text(), "1092h 32m");
    EXPECT_EQ(dialog->EditTimeBatt->text(), "0h 0m");
    EXPECT_EQ(dialog->EditBattWork->text(), "12");
    // A plain counter has no blank form: a record left at 0xFFFF appears as the number 65535.
    EXPECT_EQ(dialog->EditBypassWork->text(), "65535");
    EXPECT_TRUE(dialog->EditBattWork->isReadOnly());
    EXPECT_TRUE(dialog->BtnClose->isDefault());
    // Later changes of the window do not reach the open dialog.
    form->Records()[64] = 99;
    dialog->FormShow();
    EXPECT_EQ(dialog->EditBattWork->text(), "12");
    SaveScreenshot(dialog, "dialog-statistics.png");
    dialog->BtnClose->click();
    EXPECT_EQ(dialog->result(), 1);
  });
  WithModal("ActionSettings", [&](QDialog* d) {
    auto* dialog = qobject_cast<TFormSettings*>(d);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), "Settings");
    EXPECT_EQ(dialog->PageControl1->count(), 1);
    EXPECT_EQ(dialog->PageControl1->tabText(0), "Nominal Data");
    EXPECT_EQ(dialog->EditModel->text(), "Marvolen SIM 10K");
    EXPECT_EQ(dialog->EditFirmwareDSP->text(), "DSP2.1 01A3F");
    EXPECT_EQ(dialog->EditNomPowerVA->text(), "100000");
    EXPECT_EQ(dialog->EditNomPowerW->text(), "80000");
    // The shown capacity is the sum of the internal 7 and the external 100.
    EXPECT_EQ(dialog->EditNomBattCap->text(), "107");
    EXPECT_EQ(dialog->EditBattNum->text(), "20");
    EXPECT_EQ(dialog->EditIOConf->text(), "Threephase/Threephase");
    EXPECT_EQ(dialog->EditUpsType->text(), "Line Interactive with Sinus-Wave Output");
    SaveScreenshot(dialog, "dialog-settings.png");
    dialog->BtnClose->click();
  });
  WithModal("ActionDate", [&](QDialog* d) {
    auto* dialog = qobject_cast<TFormServiceDate*>(d);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), "Service date");
    EXPECT_EQ(dialog->EditFirstInst->text(), "07/03/2021");
    // Records 171, 172 and 181 were left at 0xFFFF, so the battery date and the battery alarm both
    // appear as unset.
    EXPECT_EQ(dialog->EditLastChange->text(), "Not initialized");
    EXPECT_EQ(dialog->LabeledEditMonths->text(), "36");
    EXPECT_EQ(dialog->LabeledEditDays->text(), "0");
    EXPECT_EQ(dialog->LabeledEditMonths2->text(), "---");
    EXPECT_EQ(dialog->LabeledEditDays2->text(), "---");
    SaveScreenshot(dialog, "dialog-servicedate.png");
    dialog->BtnClose->click();
  });
  // Nothing of these dialogs talks to the device.
  EXPECT_TRUE(sim->Device().Requests().empty());
}

}  // namespace
}  // namespace marvolen
