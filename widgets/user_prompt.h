// The user-prompt seam: every message box, question, password dialog, file dialog and product
// choice of the program goes through this interface. The main window owns one; the program
// installs QtUserPrompt (real dialogs), tests install a scripted one that answers and records
// every prompt.
#pragma once

#include <QString>
#include <optional>

namespace marvolen {

enum class PromptIcon { Error, Question, Information, Warning };
// YesNoDefaultNo: Yes and No with No as the default button, so that Enter does not confirm; the
// questions before something that cannot be undone (the erasures, the password reset).
enum class PromptButtons { Ok, YesNo, YesNoDefaultNo };
enum class PromptAnswer { Ok, Yes, No };

// How a modal dialog was closed (its modal result).
enum class ModalResult : int { Ok = 1, Cancel = 2 };

// The product range chosen in the product selection dialog (its modal result): Cps for the upper
// range ("Kestra 8k - 10k"), Ups for the lower one ("Kestra 5k - 6k").
enum class ProductChoice : int { Cps = 1, Ups = 2 };

// What the password dialog asks for: the advanced service level, the service level, the device
// password at connect, or a new device password (with the retype field).
enum class PasswordMode : int { AdvancedService = 0, Service = 1, DeviceLogin = 2, NewDevicePassword = 3 };

struct PasswordAnswer {
  ModalResult modalResult = ModalResult::Cancel;
  QString text;
};

struct FileDialogRequest {
  QString title;
  QString filter;
  QString defaultSuffix;
  QString initialFolder;
};

class UserPrompt {
 public:
  virtual ~UserPrompt() = default;
  // Task-modal message box. Captions are "Marvolen" except for a few validation messages.
  virtual PromptAnswer ShowMessage(const QString& text, const QString& caption, PromptIcon icon,
                                   PromptButtons buttons) = 0;
  // Password dialog; `prompt` replaces the mode's own prompt text when not empty.
  virtual PasswordAnswer AskPassword(PasswordMode mode, const QString& prompt = QString()) = 0;
  // File dialogs; nullopt when cancelled.
  virtual std::optional<QString> AskOpenFile(const FileDialogRequest& request) = 0;
  virtual std::optional<QString> AskSaveFile(const FileDialogRequest& request) = 0;
  // Product selection dialog.
  virtual ProductChoice AskProductChoice() = 0;
};

// Convenience wrappers with the system's caption.
inline void ShowError(UserPrompt& prompt, const QString& text,
                      const QString& caption = QStringLiteral("Marvolen")) {
  prompt.ShowMessage(text, caption, PromptIcon::Error, PromptButtons::Ok);
}
inline void ShowInformation(UserPrompt& prompt, const QString& text,
                            const QString& caption = QStringLiteral("Marvolen")) {
  prompt.ShowMessage(text, caption, PromptIcon::Information, PromptButtons::Ok);
}
inline void ShowWarning(UserPrompt& prompt, const QString& text,
                        const QString& caption = QStringLiteral("Marvolen")) {
  prompt.ShowMessage(text, caption, PromptIcon::Warning, PromptButtons::Ok);
}
inline bool AskYesNo(UserPrompt& prompt, const QString& text, PromptIcon icon = PromptIcon::Question,
                     const QString& caption = QStringLiteral("Marvolen")) {
  return prompt.ShowMessage(text, caption, icon, PromptButtons::YesNo) == PromptAnswer::Yes;
}
// A question before something that cannot be undone: No is the default answer.
inline bool AskYesNoDefaultNo(UserPrompt& prompt, const QString& text,
                              const QString& caption = QStringLiteral("Marvolen")) {
  return prompt.ShowMessage(text, caption, PromptIcon::Question, PromptButtons::YesNoDefaultNo) ==
         PromptAnswer::Yes;
}

}  // namespace marvolen
