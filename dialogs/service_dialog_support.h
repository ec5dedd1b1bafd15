// Pieces shared by the service dialogs: read-only and labelled fields, and the link-error rule
// of the dialogs that talk to the device.
//
// A device dialog talks to the device only through its host's session while the host is
// connected. After a failed exchange it stops its own timer, runs the host's disconnect action,
// shows the message, and keeps its device buttons disabled until the host is connected again
// (DeviceDialogHost::WatchConnection); its Close/Cancel button always works.
#pragma once

#include <QString>
#include <Qt>
#include <initializer_list>

#include "device/service_records.h"
#include "dialogs/device_dialog_host.h"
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

// The host's open session when no transfer holds the link, or null.
DeviceSession* ConnectedSession(DeviceDialogHost* host);

// The error convention of the device dialogs: the host disconnects, then the message of the
// failed exchange is shown with the host's prompt.
void DisconnectAndReport(DeviceDialogHost* host, ExchangeResult result);
// The host's set follows the records of a date that the device accepted: `writes` of the two
// (a failure on the second leaves the first one written).
void NoteDateWritten(DeviceDialogHost* host, ServiceDateKind kind, const InstallationDate& date, int writes);
// A message box of the host's prompt (caption "Marvolen", error icon).
void ShowDialogError(DeviceDialogHost* host, const QString& text);

}  // namespace marvolen
