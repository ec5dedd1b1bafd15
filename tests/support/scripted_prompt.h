// ScriptedPrompt: the user-prompt seam for tests. It answers every prompt from queues the test
// fills beforehand and records every prompt (kind, text, caption, icon, buttons, password mode)
// in order. A message with only an Ok button is answered Ok. For anything else an empty queue
// gives the safe answer: No for a question, Cancel for a password or file dialog, 2
// ("Kestra 5k - 6k") for the product choice; such prompts are counted in `unscripted` so a test
// can insist that everything it expected was scripted.
#pragma once

#include <QString>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

#include "widgets/user_prompt.h"

namespace marvolen::testing {

class ScriptedPrompt : public UserPrompt {
 public:
  enum class Kind { Message, Password, OpenFile, SaveFile, ProductChoice };

  struct Record {
    Kind kind;
    QString text;     // message text, or the password dialog's prompt, or the file dialog title
    QString caption;  // message caption
    PromptIcon icon = PromptIcon::Information;
    PromptButtons buttons = PromptButtons::Ok;
    int mode = -1;    // password dialog mode
  };

  // Answers, consumed in order.
  std::deque<PromptAnswer> answers;
  std::deque<PasswordAnswer> passwords;
  std::deque<std::optional<QString>> openFiles;
  std::deque<std::optional<QString>> saveFiles;
  // Product selections as modal results: 1 the upper range (CPS), 2 the lower one (UPS).
  std::deque<int> choices;
  // Called after each prompt is recorded (before it is answered); lets a test look at the
  // program's state while a flow waits on the user.
  std::function<void(const Record&)> onPrompt;

  std::vector<Record> records;
  int unscripted = 0;

  void AnswerPassword(const QString& text) { passwords.push_back(PasswordAnswer{ModalResult::Ok, text}); }
  void CancelPassword() { passwords.push_back(PasswordAnswer{ModalResult::Cancel, QString()}); }

  // Texts of the messages shown, in order.
  std::vector<QString> Messages() const {
    std::vector<QString> out;
    for (const Record& r : records)
      if (r.kind == Kind::Message) out.push_back(r.text);
    return out;
  }
  int Count(Kind kind) const {
    int n = 0;
    for (const Record& r : records) n += r.kind == kind;
    return n;
  }
  void Clear() {
    records.clear();
    unscripted = 0;
  }

  PromptAnswer ShowMessage(const QString& text, const QString& caption, PromptIcon icon,
                           PromptButtons buttons) override {
    Note(Record{Kind::Message, text, caption, icon, buttons, -1});
    if (answers.empty()) {
      if (buttons == PromptButtons::Ok) return PromptAnswer::Ok;
      ++unscripted;
      return PromptAnswer::No;
    }
    PromptAnswer a = answers.front();
    answers.pop_front();
    return a;
  }

  PasswordAnswer AskPassword(PasswordMode mode, const QString& prompt) override {
    Note(Record{Kind::Password, prompt, QString(), PromptIcon::Question, PromptButtons::Ok,
                static_cast<int>(mode)});
    if (passwords.empty()) {
      ++unscripted;
      return PasswordAnswer{ModalResult::Cancel, QString()};
    }
    PasswordAnswer a = passwords.front();
    passwords.pop_front();
    return a;
  }

  std::optional<QString> AskOpenFile(const FileDialogRequest& request) override {
    return NextFile(Kind::OpenFile, request, openFiles);
  }
  std::optional<QString> AskSaveFile(const FileDialogRequest& request) override {
    return NextFile(Kind::SaveFile, request, saveFiles);
  }

  ProductChoice AskProductChoice() override {
    Note(Record{Kind::ProductChoice, QString(), QString(), PromptIcon::Question,
                PromptButtons::Ok, -1});
    if (choices.empty()) {
      ++unscripted;
      return ProductChoice::Ups;
    }
    const int c = choices.front();
    choices.pop_front();
    return static_cast<ProductChoice>(c);
  }

 private:
  void Note(const Record& r) {
    records.push_back(r);
    if (onPrompt) onPrompt(records.back());
  }
  std::optional<QString> NextFile(Kind kind, const FileDialogRequest& request,
                                  std::deque<std::optional<QString>>& queue) {
    Note(Record{kind, request.title, QString(), PromptIcon::Question, PromptButtons::Ok, -1});
    std::optional<QString> answer;
    if (queue.empty()) {
      ++unscripted;
    } else {
      if (queue.front()) answer = *queue.front();
      queue.pop_front();
    }
    return answer;
  }
};

}  // namespace marvolen::testing
