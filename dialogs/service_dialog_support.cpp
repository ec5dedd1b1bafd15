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

#include "app/form_config.h"
#include "widgets/user_prompt.h"

namespace marvolen {

QLineEdit* MakeEdit(QWidget* parent, const char* name, bool readOnly, int width) {
  auto* edit = new QLineEdit(parent);
  edit->setObjectName(QLatin1String(name));
  edit->setReadOnly(readOnly);
  if (width > 0) edit->setFixedWidth(width);
  return edit;
}

QLineEdit* AddLabeledEdit(QWidget* parent, QVBoxLayout* column, const char* name,
                          const QString& caption, bool readOnly, int width) {
  auto* label = new QLabel(caption, parent);
  label->setObjectName(QLatin1String(name) + QStringLiteral("Label"));
  QLineEdit* edit = MakeEdit(parent, name, readOnly, width);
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
  row->addStretch(1);
  for (QPushButton* b : buttons) row->addWidget(b);
  auto* layout = new QVBoxLayout(dialog);
  for (QWidget* w : content) layout->addWidget(w);
  layout->addLayout(row);
  layout->setSizeConstraint(QLayout::SetFixedSize);
}

QGroupBox* MakeGroup(QWidget* parent, const char* name, const QString& caption) {
  auto* group = new QGroupBox(caption, parent);
  group->setObjectName(QLatin1String(name));
  return group;
}

DeviceSession* ConnectedSession(TFormConfig* owner) {
  if (!owner || !owner->Connected() || owner->LinkBusy()) return nullptr;
  DeviceSession* session = owner->Session();
  return session && session->Connected() ? session : nullptr;
}

void DisconnectAndReport(TFormConfig* owner, ExchangeResult result) {
  if (!owner) return;
  owner->ActionDisconnectExecute();
  ShowError(owner->Prompt(), QLatin1String(ExchangeMessage(result)));
}

void NoteDateWritten(TFormConfig* owner, ServiceDateKind kind, const InstallationDate& date, int writes) {
  if (!owner) return;
  const std::array<RecordWrite, 2> records = ServiceDateWrites(kind, date);
  for (int i = 0; i < writes && i < 2; ++i)
    owner->DeviceRecordWritten(records[static_cast<std::size_t>(i)].record,
                               records[static_cast<std::size_t>(i)].value);
}

void ShowDialogError(TFormConfig* owner, const QString& text) {
  if (owner) ShowError(owner->Prompt(), text);
}

}  // namespace marvolen
