/*
 * Lays out identity, nominal data and construction type on a single tab page and fills them from
 * the records. The constructor creates the fields, and FormShow sets them from one
 * DescribeIdentification result. Nothing is converted or checked here beyond the text encoding,
 * which differs between the identity texts and the rest.
 */
#include "dialogs/dialog_settings.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QTabWidget>
#include <QVBoxLayout>

#include "device/record_readouts.h"
#include "dialogs/service_dialog_support.h"

namespace marvolen {

TFormSettings::TFormSettings(QWidget* owner, const ConfigRecordSet& records)
    : TRecordsReadout(owner, records, "FormSettings", QStringLiteral("Settings")) {
  PageControl1 = new QTabWidget(this);
  PageControl1->setObjectName(QStringLiteral("PageControl1"));
  TabSheetNominalData = new QWidget(PageControl1);
  TabSheetNominalData->setObjectName(QStringLiteral("TabSheetNominalData"));
  PageControl1->addTab(TabSheetNominalData, QStringLiteral("Nominal Data"));

  // Fixes the argument order for the calls below and turns the plain caption into a Latin-1
  // string, so captions have to stay within that character set.
  auto add = [](QFormLayout* form, QWidget* parent, const char* name, const char* caption, int width) {
    return AddFormField(form, parent, name, QLatin1String(caption), width);
  };
  // The groups are children of the page, not of the dialog, so they appear and hide with the tab.
  QWidget* page = TabSheetNominalData;
  GroupBoxIdentification = MakeGroup(page, "GroupBoxIdentification", QStringLiteral(" UPS identification "));
  auto* ident = new QFormLayout(GroupBoxIdentification);
  EditModel = add(ident, GroupBoxIdentification, "EditModel", "UPS model", 150);
  EditCode = add(ident, GroupBoxIdentification, "EditCode", "UPS code", 150);
  EditFirmware = add(ident, GroupBoxIdentification, "EditFirmware", "Firmware version (mC)", 150);
  EditFirmwareDSP = add(ident, GroupBoxIdentification, "EditFirmwareDSP", "Firmware version (DSP)", 150);

  GroupBoxNominal = MakeGroup(page, "GroupBoxNominal", QStringLiteral(" Nominal data "));
  auto* nominal = new QFormLayout(GroupBoxNominal);
  EditNomPowerVA = add(nominal, GroupBoxNominal, "EditNomPowerVA", "Nominal power (VA)", 100);
  EditNomPowerW = add(nominal, GroupBoxNominal, "EditNomPowerW", "Nominal power (W)", 100);
  EditNomBattCap = add(nominal, GroupBoxNominal, "EditNomBattCap", "Nominal battery capacity (Ah)", 100);
  EditNomBattVolt = add(nominal, GroupBoxNominal, "EditNomBattVolt", "Nominal battery voltage (V)", 100);

  GroupBoxUpsType = MakeGroup(page, "GroupBoxUpsType", QStringLiteral(" UPS type "));
  auto* type = new QFormLayout(GroupBoxUpsType);
  EditUpsType = add(type, GroupBoxUpsType, "EditUpsType", "UPS type", 270);
  EditIOConf = add(type, GroupBoxUpsType, "EditIOConf", "I/O configuration", 270);
  EditBattNum = add(type, GroupBoxUpsType, "EditBattNum", "Batteries number for bench", 60);
  EditBattBench = add(type, GroupBoxUpsType, "EditBattBench", "Battery benches", 60);

  auto* top = new QHBoxLayout;
  top->addWidget(GroupBoxIdentification);
  top->addWidget(GroupBoxNominal);
  auto* pageLayout = new QVBoxLayout(page);
  pageLayout->addLayout(top);
  pageLayout->addWidget(GroupBoxUpsType);

  // Only the tab control is passed on, because the three groups are already arranged by the page's
  // own layout.
  LayOut({PageControl1});
}

// Needs the fields from the constructor. The whole readout is taken once, so the texts shown
// together come from the same state of records_.
void TFormSettings::FormShow() {
  const IdentificationReadout r = DescribeIdentification(records_);
  // Identity texts are shown byte for byte as stored.
  EditModel->setText(QString::fromLatin1(r.model.c_str()));
  // Latin-1 maps each byte to one character: 0xE9 shows as é, whereas fromStdString reads UTF-8
  // and would show a replacement character for that byte alone. Passing c_str() also ends the text
  // at the first zero byte.
  EditCode->setText(QString::fromLatin1(r.code.c_str()));
  EditFirmware->setText(QString::fromLatin1(r.firmware.c_str()));
  EditFirmwareDSP->setText(QString::fromLatin1(r.firmwareDsp.c_str()));
  // From here on the texts are decoded as UTF-8, which for plain digits gives the same result as
  // Latin-1.
  EditNomPowerVA->setText(QString::fromStdString(r.nomPowerVA));
  EditNomPowerW->setText(QString::fromStdString(r.nomPowerW));
  EditNomBattCap->setText(QString::fromStdString(r.nomBattCap));
  EditNomBattVolt->setText(QString::fromStdString(r.nomBattVolt));
  EditUpsType->setText(QString::fromStdString(r.upsType));
  EditIOConf->setText(QString::fromStdString(r.ioConf));
  EditBattNum->setText(QString::fromStdString(r.battNum));
  EditBattBench->setText(QString::fromStdString(r.battBench));
}

}  // namespace marvolen
