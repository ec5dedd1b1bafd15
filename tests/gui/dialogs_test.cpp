// The password, product selection and progress dialogs.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QTimer>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include "app/qt_user_prompt.h"
#include "dialogs/dialog_choice.h"
#include "dialogs/dialog_password.h"
#include "dialogs/dialog_progress.h"
#include "tests/gui/gui_test_support.h"
#include "tests/support/scripted_prompt.h"

namespace marvolen {
namespace {

using testing::ScriptedPrompt;

// The real message box: Enter answers its default button. A question before something that
// cannot be undone has No as default; the others keep Yes; Escape is always No.
TEST(QtPrompt, EnterAnswersTheDefaultButtonEscapeAnswersNo) {
  // One row pairs a button set and a key with the answer expected from them. The four rows cover
  // both button sets with both keys, so Enter has to give a different answer when the default
  // changes, while Escape must not.
  struct Case {
    PromptButtons buttons;
    int key;
    PromptAnswer expected;
  };
  const Case cases[] = {{PromptButtons::YesNoDefaultNo, Qt::Key_Return, PromptAnswer::No},
                        {PromptButtons::YesNoDefaultNo, Qt::Key_Escape, PromptAnswer::No},
                        {PromptButtons::YesNo, Qt::Key_Return, PromptAnswer::Yes},
                        {PromptButtons::YesNo, Qt::Key_Escape, PromptAnswer::No}};
  for (const Case& c : cases) {
    // The trace number tells the rows apart in a failure message. Return is 16777220 and Escape
    // 16777216, so the keys differ by 4, while a different button set moves the sum by at least
    // 1000.
    SCOPED_TRACE(static_cast<int>(c.buttons) * 1000 + c.key);
    QtUserPrompt prompt;
    bool seen = false;
    // Queued before ShowMessage because that call blocks in the box's own event loop; the zero
    // timer fires inside that loop, when the box is the active modal widget. Capturing by
    // reference works since the locals outlive the call.
    QTimer::singleShot(0, [&] {
      // A failed ASSERT here leaves only the lambda, not the test. The flag is therefore set after
      // it, so that the check behind ShowMessage also reports a box that was not found.
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      ASSERT_NE(box, nullptr);
      seen = true;
      EXPECT_EQ(box->text(), "Are you sure to reset UPS counters?");
      EXPECT_EQ(box->windowTitle(), "Marvolen");
      // Checked apart from the key press, so a wrong default shows up as such and not just as a
      // wrong answer.
      EXPECT_EQ(box->defaultButton(),
                box->button(c.buttons == PromptButtons::YesNo ? QMessageBox::Yes : QMessageBox::No));
      QTest::keyClick(box, static_cast<Qt::Key>(c.key));
      // A box still open after the key would hang the test: close it as No.
      if (box->isVisible()) box->done(QMessageBox::No);
    });
    const PromptAnswer answer = prompt.ShowMessage(QStringLiteral("Are you sure to reset UPS counters?"),
                                                   QStringLiteral("Marvolen"), PromptIcon::Question,
                                                   c.buttons);
    EXPECT_TRUE(seen);
    EXPECT_EQ(answer, c.expected);
  }
}

TEST(PasswordDialog, PromptAndRetypeFieldFollowTheMode) {
  struct Case {
    PasswordMode mode;
    const char* prompt;
    bool retype;
  };
  const Case cases[] = {{PasswordMode::AdvancedService, "Insert password for advanced service level", false},
                        {PasswordMode::Service, "Insert password for service level", false},
                        {PasswordMode::DeviceLogin, "Insert 6 character UPS password", false},
                        {PasswordMode::NewDevicePassword, "Insert 6 character UPS password", true}};
  for (const Case& c : cases) {
    // Declared before the dialog, which gets its address, so that it is destroyed after it.
    QString text;
    TFormPassword dialog(nullptr, c.mode, &text, nullptr);
    // A child widget counts as visible only once its window is shown, so the visibility checks
    // below need this call first.
    dialog.show();
    EXPECT_EQ(dialog.windowTitle(), "Password");
    EXPECT_EQ(dialog.LabelPassword->text(), c.prompt);
    EXPECT_EQ(dialog.EditRetype->isVisible(), c.retype) << static_cast<int>(c.mode);
    EXPECT_EQ(dialog.LabelRetype->isVisible(), c.retype) << static_cast<int>(c.mode);
    EXPECT_EQ(dialog.EditPassword->echoMode(), QLineEdit::Password);
    EXPECT_EQ(dialog.EditRetype->echoMode(), QLineEdit::Password);
    EXPECT_TRUE(dialog.EditPassword->text().isEmpty());
    EXPECT_EQ(dialog.BtnOk->text(), "Ok");
    EXPECT_EQ(dialog.BtnCancel->text(), "Cancel");
  }
}

TEST(PasswordDialog, Mode3MismatchStaysOpenThenMatchHandsTheTextBack) {
  ScriptedPrompt prompt;
  QString text = QStringLiteral("unchanged");
  TFormPassword dialog(nullptr, PasswordMode::NewDevicePassword, &text, &prompt);
  dialog.show();
  QTest::keyClicks(dialog.EditPassword, "ABC123");
  QTest::keyClicks(dialog.EditRetype, "ABC124");
  dialog.BtnOk->click();
  // The mismatch is reported through the prompt passed to the constructor, so no real message box
  // blocks the test.
  ASSERT_EQ(prompt.records.size(), 1u);
  EXPECT_EQ(prompt.records[0].text, "The password are not equal!");
  EXPECT_EQ(prompt.records[0].caption, "Marvolen");
  EXPECT_EQ(prompt.records[0].icon, PromptIcon::Error);
  EXPECT_TRUE(dialog.isVisible());
  // Result 0 means that no button has finished the dialog yet, and the caller's text must stay
  // untouched until then.
  EXPECT_EQ(dialog.result(), 0);
  EXPECT_EQ(text, "unchanged");

  dialog.EditRetype->setText(QStringLiteral("ABC123"));
  dialog.BtnOk->click();
  // Still one record: the accepted OK adds no message of its own.
  EXPECT_EQ(prompt.records.size(), 1u);
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_EQ(dialog.result(), 1);
  EXPECT_EQ(text, "ABC123");
}

TEST(PasswordDialog, EmptyOkGivesEmptyTextAndCancelLeavesTheCallersText) {
  QString text = QStringLiteral("old");
  {
    TFormPassword dialog(nullptr, PasswordMode::AdvancedService, &text, nullptr);
    dialog.show();
    dialog.BtnOk->click();
    EXPECT_EQ(dialog.result(), 1);
    // An empty entry is accepted in this mode and overwrites "old", so the caller must tell OK
    // from Cancel by the result, not by the text.
    EXPECT_EQ(text, "");
  }
  text = QStringLiteral("old");
  TFormPassword dialog(nullptr, PasswordMode::DeviceLogin, &text, nullptr);
  dialog.show();
  // Six characters, the length the prompt asks for, so only Cancel can be the reason that the text
  // is dropped.
  QTest::keyClicks(dialog.EditPassword, "typed1");
  dialog.BtnCancel->click();
  // Cancel gives 2, not the 0 that Qt uses for a rejected dialog.
  EXPECT_EQ(dialog.result(), 2);
  EXPECT_EQ(text, "old");
}

TEST(ChoiceDialog, ButtonsGiveTheirResultsAndTheSeries) {
  TFormChoice dialog;
  EXPECT_EQ(dialog.windowTitle(), "Product selection");
  EXPECT_EQ(dialog.ButtonUPS->text(), "Kestra 5k - 6k");
  EXPECT_EQ(dialog.ButtonCPS->text(), "Kestra 8k - 10k");
  EXPECT_TRUE(dialog.ButtonUPS->isDefault());

  dialog.show();
  dialog.ButtonCPS->click();
  EXPECT_FALSE(dialog.isVisible());
  // Result and series run crosswise: ButtonCPS gives result 1 and series 2, ButtonUPS result 2 and
  // series 1. Using the result directly as the series would swap the ranges.
  EXPECT_EQ(dialog.result(), 1);
  EXPECT_EQ(ModelSeriesForChoice(static_cast<ProductChoice>(dialog.result())), 2);

  dialog.show();
  dialog.ButtonUPS->click();
  EXPECT_EQ(dialog.result(), 2);
  EXPECT_EQ(ModelSeriesForChoice(static_cast<ProductChoice>(dialog.result())), 1);
  EXPECT_EQ(ModelSeriesForChoice(static_cast<ProductChoice>(0)), 1);  // any other result

  // Escape is not a way out: a range must be chosen.
  dialog.show();
  QTest::keyClick(&dialog, Qt::Key_Escape);
  EXPECT_TRUE(dialog.isVisible());
  dialog.ButtonUPS->click();
}

TEST(ProgressDialog, TextBarAndCancelAsTheCallerAsks) {
  ProgressSlot slot;
  // With both flags false, neither the Cancel button nor the bar appears, although a range of 0 to
  // 2 is passed.
  TFormProgress* form = slot.Open(nullptr, "Please wait ...  connection in progress ...", false, 0,
                                  2, 0, false);
  ASSERT_EQ(form, slot.Current());
  EXPECT_TRUE(form->isVisible());
  EXPECT_EQ(form->windowTitle(), "Please wait ...  connection in progress ...");
  EXPECT_EQ(form->Label1->text(), "Please wait ...  connection in progress ...");
  EXPECT_FALSE(form->BtnCancel->isVisible());
  EXPECT_FALSE(form->ProgressBar1->isVisible());
  slot.Release();
  EXPECT_EQ(slot.Current(), nullptr);
  slot.Release();  // harmless when none is open

  // The pointer is taken afresh because Release emptied the slot. This call leaves out the last
  // argument, and the bar starts at 3 in the range 0 to 10.
  form = slot.Open(nullptr, "Download", true, 0, 10, 3);
  EXPECT_TRUE(form->BtnCancel->isVisible());
  EXPECT_EQ(form->ProgressBar1->value(), 3);
  form->SetPosition(7);
  form->SetText("Record 7");
  EXPECT_EQ(form->ProgressBar1->value(), 7);
  EXPECT_EQ(form->Label1->text(), "Record 7");
  EXPECT_FALSE(form->CancelRequested());
  form->BtnCancel->click();
  // Cancel is a request that the caller reads from the form; the slot is still released by the
  // caller afterwards.
  EXPECT_TRUE(form->CancelRequested());
  slot.Release();
}

}  // namespace
}  // namespace marvolen
