// The production user-prompt seam: real Qt message boxes, file dialogs, the password dialog and
// the product selection dialog. ConsoleUserPrompt replaces it when the environment variable
// MARVOLEN_NO_MODAL is set (scripted runs of the real program): messages go to standard error
// and every question is answered No / Cancel without waiting.
#pragma once

#include <QPointer>
#include <QWidget>

#include "widgets/user_prompt.h"

namespace marvolen {

class TFormChoice;

class QtUserPrompt : public UserPrompt {
 public:
  // Dialogs are owned by and centred on parent (may be null).
  explicit QtUserPrompt(QWidget* parent = nullptr);
  ~QtUserPrompt() override;

  PromptAnswer ShowMessage(const QString& text, const QString& caption, PromptIcon icon,
                           PromptButtons buttons) override;
  PasswordAnswer AskPassword(PasswordMode mode, const QString& prompt = QString()) override;
  std::optional<QString> AskOpenFile(const FileDialogRequest& request) override;
  std::optional<QString> AskSaveFile(const FileDialogRequest& request) override;
  ProductChoice AskProductChoice() override;

 private:
  QPointer<QWidget> parent_;
  // The product selection dialog, made at its first use and kept (a child of parent, when there
  // is one).
  QPointer<TFormChoice> choice_;
};

class ConsoleUserPrompt : public UserPrompt {
 public:
  PromptAnswer ShowMessage(const QString& text, const QString& caption, PromptIcon icon,
                           PromptButtons buttons) override;
  PasswordAnswer AskPassword(PasswordMode mode, const QString& prompt = QString()) override;
  std::optional<QString> AskOpenFile(const FileDialogRequest& request) override;
  std::optional<QString> AskSaveFile(const FileDialogRequest& request) override;
  ProductChoice AskProductChoice() override;
};

// True when MARVOLEN_NO_MODAL is set to a non-empty value.
bool NoModalRequested();

}  // namespace marvolen
