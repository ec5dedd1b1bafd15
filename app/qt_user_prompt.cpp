/*
 * Answers the program's questions in two ways: with Qt dialogs that block until the user closes
 * them, or by printing messages to standard error and returning fixed answers at once. Both give
 * the same result types, so a caller handles refusal in one way, as No, Cancel or an empty
 * optional. The Qt dialogs live on the stack for one call, except the product choice, which is
 * kept and reused.
 */
#include "app/qt_user_prompt.h"

#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <cstdio>
#include <cstdlib>

#include "dialogs/dialog_choice.h"
#include "dialogs/dialog_password.h"

namespace marvolen {

QtUserPrompt::QtUserPrompt(QWidget* parent) : parent_(parent) {}

// The product choice dialog is the only one that outlives its call; if it was never asked for, the
// pointer is null and the delete does nothing.
QtUserPrompt::~QtUserPrompt() { delete choice_.data(); }

bool NoModalRequested() {
  const char* v = std::getenv("MARVOLEN_NO_MODAL");
  // An empty value counts as not set, while "0" is a non-empty text and turns the prompts off.
  return v && *v;
}

PromptAnswer QtUserPrompt::ShowMessage(const QString& text, const QString& caption,
                                       PromptIcon icon, PromptButtons buttons) {
  QMessageBox box(parent_);
  box.setWindowTitle(caption);
  box.setText(text);
  box.setWindowModality(Qt::ApplicationModal);
  switch (icon) {
    case PromptIcon::Error: box.setIcon(QMessageBox::Critical); break;
    case PromptIcon::Question: box.setIcon(QMessageBox::Question); break;
    case PromptIcon::Information: box.setIcon(QMessageBox::Information); break;
    case PromptIcon::Warning: box.setIcon(QMessageBox::Warning); break;
  }
  if (buttons != PromptButtons::Ok) {
    box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
    box.setDefaultButton(buttons == PromptButtons::YesNoDefaultNo ? QMessageBox::No
                                                                  : QMessageBox::Yes);
    // Escape or closing the box gives No, even where Yes is the default button.
    box.setEscapeButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes ? PromptAnswer::Yes : PromptAnswer::No;
  }
  box.setStandardButtons(QMessageBox::Ok);
  box.exec();
  return PromptAnswer::Ok;
}

PasswordAnswer QtUserPrompt::AskPassword(PasswordMode mode, const QString& prompt) {
  QString text;
  // The dialog gets the address of text, so text is declared first and outlives it.
  TFormPassword dialog(parent_, mode, &text, this);
  if (!prompt.isEmpty()) dialog.LabelPassword->setText(prompt);
  const bool ok = dialog.exec() == static_cast<int>(ModalResult::Ok);
  // On Cancel the text is dropped, so nothing typed reaches the caller.
  return PasswordAnswer{ok ? ModalResult::Ok : ModalResult::Cancel, ok ? text : QString()};
}

std::optional<QString> QtUserPrompt::AskOpenFile(const FileDialogRequest& request) {
  QFileDialog dialog(parent_, request.title, request.initialFolder, request.filter);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::ExistingFile);
  if (!request.defaultSuffix.isEmpty()) dialog.setDefaultSuffix(request.defaultSuffix);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  return dialog.selectedFiles().front();
}

std::optional<QString> QtUserPrompt::AskSaveFile(const FileDialogRequest& request) {
  QFileDialog dialog(parent_, request.title, request.initialFolder, request.filter);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  // The caller asks before replacing a file, in its own words.
  dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
  // Applied to a name typed without an extension: with "txt", "site" comes back as "site.txt", the
  // name the caller then checks for an existing file.
  if (!request.defaultSuffix.isEmpty()) dialog.setDefaultSuffix(request.defaultSuffix);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  return dialog.selectedFiles().front();
}

ProductChoice QtUserPrompt::AskProductChoice() {
  if (!choice_) choice_ = new TFormChoice(parent_);
  // The dialog's result code is cast unchecked, so its codes must stay equal to the ProductChoice
  // values.
  return static_cast<ProductChoice>(choice_->exec());
}

PromptAnswer ConsoleUserPrompt::ShowMessage(const QString& text, const QString& caption,
                                            PromptIcon, PromptButtons buttons) {
  std::fprintf(stderr, "%s: %s\n", caption.toLocal8Bit().constData(),
               text.toLocal8Bit().constData());
  std::fflush(stderr);
  return buttons == PromptButtons::Ok ? PromptAnswer::Ok : PromptAnswer::No;
}

PasswordAnswer ConsoleUserPrompt::AskPassword(PasswordMode, const QString&) {
  return {ModalResult::Cancel, QString()};
}

std::optional<QString> ConsoleUserPrompt::AskOpenFile(const FileDialogRequest&) {
  return std::nullopt;
}

std::optional<QString> ConsoleUserPrompt::AskSaveFile(const FileDialogRequest&) {
  return std::nullopt;
}

// There is no cancel answer here: an unattended run continues as if Ups had been chosen.
ProductChoice ConsoleUserPrompt::AskProductChoice() { return ProductChoice::Ups; }

}  // namespace marvolen
