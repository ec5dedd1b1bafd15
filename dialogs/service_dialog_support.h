// Pieces shared by the service dialogs: read-only and labelled fields, and the link-error rule
// of the dialogs that talk to the device.
//
// A device dialog talks to the device only through the main window's session while the window
// is connected. After a failed exchange it stops its own timer, runs the window's disconnect
// action, shows the message, and keeps its device buttons disabled until the window is
// connected again (TFormConfig::ConnectionChanged); its Close/Cancel button always works.
#pragma once

#include <QString>
#include <Qt>
#include <initializer_list>

#include "device/service_records.h"
#include "link/connection.h"

class QDialog;
class QFormLayout;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QVBoxLayout;
class QWidget;

namespace marvolen {

class DeviceSession;
class TFormConfig;

// A line edit named `name`; read-only ones are not editable but can be selected and copied.
QLineEdit* MakeEdit(QWidget* parent, const char* name, bool readOnly, int width = 0);
// A captioned field with its label above the edit (the label is named name + "Label").
QLineEdit* AddLabeledEdit(QWidget* parent, QVBoxLayout* column, const char* name,
                          const QString& caption, bool readOnly, int width = 0);
// A read-only field in a row of a form, its caption on the left; its text aligned as given
// (none: the edit's own alignment).
QLineEdit* AddFormField(QFormLayout* form, QWidget* parent, const char* name, const QString& caption,
                        int width, Qt::Alignment alignment = {});
QGroupBox* MakeGroup(QWidget* parent, const char* name, const QString& caption);
// Lays out a dialog of fixed size: its content from top to bottom, then its buttons in a row on
// the right.
void LayOutFixedDialog(QDialog* dialog, std::initializer_list<QWidget*> content,
                       std::initializer_list<QPushButton*> buttons);

// The open session of the window, or null when it is not connected.
DeviceSession* ConnectedSession(TFormConfig* owner);

// The error convention of the device dialogs: the window disconnects, then the message of the
// failed exchange is shown with the window's prompt.
void DisconnectAndReport(TFormConfig* owner, ExchangeResult result);
// The window's set follows the records of a date that the device accepted: `writes` of the two
// (a failure on the second leaves the first one written).
void NoteDateWritten(TFormConfig* owner, ServiceDateKind kind, const InstallationDate& date, int writes);
// A message box of the window's prompt (caption "Marvolen", error icon).
void ShowDialogError(TFormConfig* owner, const QString& text);

}  // namespace marvolen
