// Fixture of the editor tests: the editor on a page control with the window's record set and
// context, a prompt that records every message, and helpers that act on controls as a user does.
#pragma once

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>
#include <QTabWidget>
#include <functional>
#include <memory>
#include <vector>

#include "widgets/user_prompt.h"
#include "config/record_codecs.h"
#include "config/record_set.h"
#include "editor/config_editor.h"
#include "editor/editor_pages.h"
#include "widgets/updown.h"

namespace marvolen::test {

struct RecordedPrompt {
  QString text;
  QString caption;
  PromptIcon icon;
};

class RecordingPrompt : public UserPrompt {
 public:
  PromptAnswer ShowMessage(const QString& text, const QString& caption, PromptIcon icon,
                           PromptButtons buttons) override {
    messages.push_back({text, caption, icon});
    return buttons == PromptButtons::YesNo ? PromptAnswer::Yes : PromptAnswer::Ok;
  }
  PasswordAnswer AskPassword(PasswordMode, const QString&) override { return {}; }
  std::optional<QString> AskOpenFile(const FileDialogRequest&) override { return std::nullopt; }
  std::optional<QString> AskSaveFile(const FileDialogRequest&) override { return std::nullopt; }
  ProductChoice AskProductChoice() override { return ProductChoice::Ups; }
  std::vector<RecordedPrompt> messages;
};

class EditorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tabs = std::make_unique<QTabWidget>();
    tabs->resize(690, 400);
    EditorHost host;
    host.records = &records;
    host.context = &context;
    host.prompt = &prompt;
    editor = std::make_unique<ConfigEditor>(tabs.get(), host);
    editor->ApplyDecimalSeparator(QChar(u'.'));
    editor->FillUpsVariantLists();  // as the window does when it is created
    editor->ApplyAccessLevel(0);    // and at its first display
  }

  // A record set as "New" or "Open" gives it: the defaults for the series, the product's lists,
  // the test's changes, then the show step. The access level is applied before, as a password
  // action earlier in the session would have.
  void Load(uint8_t kind, int series, const std::function<void(ConfigRecordSet&)>& tweak = {},
            uint16_t batteryVolts = 240, int level = 1) {
    editor->ApplyAccessLevel(level);
    ApplyDefaults(records, series);
    context.ModelSeries = series;
    context.NominalBatteryVoltage = batteryVolts;
    context.ModelSubtype = 0;
    if (kind == ProductCps)
      editor->FillCpsVariantLists();
    else
      editor->FillUpsVariantLists();
    if (tweak) tweak(records);
    editor->ShowRecords();
  }

  EditorPages& P() { return editor->Pages(); }

  template <class T = QWidget>
  T* W(const char* name) {
    T* w = tabs->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(w, nullptr) << "no control " << name;
    return w;
  }
  QString Text(const char* name) { return W<QLineEdit>(name)->text(); }
  int Index(const char* name) { return W<QComboBox>(name)->currentIndex(); }
  bool Checked(const char* name) { return W<QAbstractButton>(name)->isChecked(); }
  bool Enabled(const char* name) { return W<QWidget>(name)->isEnabled(); }
  bool Hidden(const char* name) { return W<QWidget>(name)->isHidden(); }

  // The user picks an entry of a drop-down list.
  void Pick(const char* name, int index) {
    QComboBox* box = W<QComboBox>(name);
    box->setCurrentIndex(index);
    emit box->activated(index);
  }
  // The user clicks a check box or radio button.
  void Click(const char* name) { W<QAbstractButton>(name)->click(); }
  // The user types a text (replacing the field's text).
  void Type(const char* name, const QString& text) { W<QLineEdit>(name)->setText(text); }
  // The user leaves an edit for another control.
  void Leave(const char* name) {
    QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
    QCoreApplication::sendEvent(W<QLineEdit>(name), &out);
  }

  bool Gather() { return editor->GatherRecords(); }

  ConfigRecordSet records;
  ConfigContext context;
  RecordingPrompt prompt;
  std::unique_ptr<QTabWidget> tabs;
  std::unique_ptr<ConfigEditor> editor;
};

}  // namespace marvolen::test
