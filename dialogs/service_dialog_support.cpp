/*
 * Builds the named fields, groups and fixed-size layouts of the dialogs, and ties their device
 * exchanges to the host. The widgets belong to the parent they are given, so callers keep plain
 * pointers and delete nothing. The host functions keep no state and accept a null host: they then
 * do nothing or return null.
 */
#include "dialogs/service_dialog_support.h"

#include <QDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <array>

#include "device/device_session.h"
#include "widgets/user_prompt.h"

namespace marvolen {

QLineEdit* MakeEdit(QWidget* parent, const char* name, bool readOnly, int width) {
  auto* edit = new QLineEdit(parent);
  edit->setObjectName(QLatin1String(name));
  edit->setReadOnly(readOnly);
  // A width of 0, the default, leaves the width to the layout.
  if (width > 0) edit->setFixedWidth(width);
  return edit;
}

QLineEdit* AddLabeledEdit(QWidget* parent, QVBoxLayout* column, const char* name,
                          const QString& caption, bool readOnly, int width) {
  auto* label = new QLabel(caption, parent);
  label->setObjectName(QLatin1String(name) + QStringLiteral("Label"));
  QLineEdit* edit = MakeEdit(parent, name, readOnly, width);
  // With a buddy set, an & shortcut in the caption moves the focus to the edit.
  label->setBuddy(edit);
  column->addWidget(label);
  column->addWidget(edit);
  return edit;
}

QLineEdit* AddFormField(QFormLayout* form, QWidget* parent, const char* name, const QString& caption,
                        int width, Qt::Alignment alignment) {
  QLineEdit* edit = MakeEdit(parent, name, true, width);
  if (alignment) edit->setAlignment(alignment);
  form->addRow(caption, edit);
  return edit;
}

void LayOutFixedDialog(QDialog* dialog, std::initializer_list<QWidget*> content,
                       std::initializer_list<QPushButton*> buttons) {
  auto* row = new QHBoxLayout;
  // The stretch takes the spare width, which pushes the buttons to the right edge.
  row->addStretch(1);
  for (QPushButton* b : buttons) row->addWidget(b);
  auto* layout = new QVBoxLayout(dialog);
  for (QWidget* w : content) layout->addWidget(w);
  layout->addLayout(row);
  // Ties the dialog to its size hint: it follows its content and the user cannot resize it.
  layout->setSizeConstraint(QLayout::SetFixedSize);
}

QGroupBox* MakeGroup(QWidget* parent, const char* name, const QString& caption) {
  auto* group = new QGroupBox(caption, parent);
  group->setObjectName(QLatin1String(name));
  return group;
}

DeviceSession* ConnectedSession(DeviceDialogHost* host) {
  // The null test must come first; the session's own state is checked below as well, because both
  // it and the host must report a connection.
  if (!host || !host->Connected() || host->LinkBusy()) return nullptr;
  DeviceSession* session = host->Session();
  return session && session->Connected() ? session : nullptr;
}

void DisconnectAndReport(DeviceDialogHost* host, ExchangeResult result) {
  if (!host) return;
  // Runs before the message, so the host has already handled the disconnect when the user reads
  // it.
  host->ActionDisconnectExecute();
  ShowError(host->Prompt(), QLatin1String(ExchangeMessage(result)));
}

void NoteDateWritten(DeviceDialogHost* host, ServiceDateKind kind, const InstallationDate& date, int writes) {
  if (!host) return;
  const std::array<RecordWrite, 2> records = ServiceDateWrites(kind, date);
  // Capped at the array's two entries: writes = 1 reports only records[0], 0 reports nothing and 3
  // reports both.
  for (int i = 0; i < writes && i < 2; ++i)
    host->DeviceRecordWritten(records[static_cast<std::size_t>(i)].record,
                              records[static_cast<std::size_t>(i)].value);
}

void ShowDialogError(DeviceDialogHost* host, const QString& text) {
  if (host) ShowError(host->Prompt(), text);
}

}  // namespace marvolen
