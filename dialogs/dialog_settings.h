// Identification dialog ("Settings"): the device's identity, nominal data and construction type
// as they stand in the configuration the window held when the dialog was created (a copy).
#pragma once

#include "dialogs/records_readout.h"

class QGroupBox;
class QLineEdit;
class QTabWidget;

namespace marvolen {

class TFormSettings : public TRecordsReadout {
  Q_OBJECT
 public:
  TFormSettings(QWidget* owner, const ConfigRecordSet& records);

  QTabWidget* PageControl1 = nullptr;
  QWidget* TabSheetNominalData = nullptr;
  QGroupBox* GroupBoxIdentification = nullptr;
  QLineEdit* EditModel = nullptr;
  QLineEdit* EditCode = nullptr;
  QLineEdit* EditFirmware = nullptr;
  QLineEdit* EditFirmwareDSP = nullptr;
  QGroupBox* GroupBoxNominal = nullptr;
  QLineEdit* EditNomPowerVA = nullptr;
  QLineEdit* EditNomPowerW = nullptr;
  QLineEdit* EditNomBattCap = nullptr;
  QLineEdit* EditNomBattVolt = nullptr;
  QGroupBox* GroupBoxUpsType = nullptr;
  QLineEdit* EditUpsType = nullptr;
  QLineEdit* EditIOConf = nullptr;
  QLineEdit* EditBattNum = nullptr;
  QLineEdit* EditBattBench = nullptr;

 public slots:
  void FormShow() override;
};

}  // namespace marvolen
