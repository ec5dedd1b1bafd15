// MarvolenApplication: the application object. An exception that escapes an event handler is
// shown through the user-prompt seam (the application's exception display); the handler is
// abandoned and the program goes on.
#pragma once

#include <QApplication>

namespace marvolen {

class UserPrompt;

class MarvolenApplication : public QApplication {
  Q_OBJECT
 public:
  MarvolenApplication(int& argc, char** argv);

  // Where exception messages go; null: standard error.
  void SetPrompt(UserPrompt* prompt) { prompt_ = prompt; }
  UserPrompt* Prompt() const { return prompt_; }

  bool notify(QObject* receiver, QEvent* event) override;

  // Shows the text of an escaped exception.
  void ShowException(const QString& text);

 private:
  UserPrompt* prompt_ = nullptr;
};

}  // namespace marvolen
