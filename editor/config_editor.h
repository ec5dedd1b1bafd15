// The configuration editor: the seven pages of PageControl1 (Basic, Advanced, Bypass, Battery,
// Battery Test, External I-O, Service) with their controls, page rules, the show and gather
// steps, the device variants and the enabling of controls by access level.
//
// The editor works on the main window's record set and context values (it holds references);
// the window owns them. Controls carry their names as objectName, so callers and tests find
// them with findChild<...>("EditVoltage").
#pragma once

#include <QObject>
#include <memory>

#include "widgets/user_prompt.h"
#include "config/record_set.h"

class QTabWidget;
class QWidget;

namespace marvolen {

class EditorPages;

// What the editor needs from the main window.
struct EditorHost {
  ConfigRecordSet* records = nullptr;
  ConfigContext* context = nullptr;
  UserPrompt* prompt = nullptr;
};

class ConfigEditor : public QObject {
  Q_OBJECT
 public:
  // Builds the seven pages into pageControl (the ServiceTab page exists but its tab is never
  // shown).
  ConfigEditor(QTabWidget* pageControl, const EditorHost& host, QObject* parent = nullptr);
  ~ConfigEditor() override;

  // Show step: records (and context) → controls, with the variant layout and the page rules.
  void ShowRecords();
  // Gather step: controls → records, keeping every bit marked kept. When a text cannot be
  // converted (not a number, or too large for its record) the error is shown through the prompt,
  // the record set is left exactly as it was and the result is false: the caller then stops
  // (no save, no upload).
  bool GatherRecords();

  // The variant lists and wording of a product kind; ProductKindChanged follows, so that the
  // window gives its actions the captions of that kind.
  void FillUpsVariantLists();
  void FillCpsVariantLists();
  void ApplyAccessLevel(int level);
  // Entry 0 of ComboBoxInternalChargerVX1VX2 becomes "1.1" or "1,1" for the user's separator.
  void ApplyDecimalSeparator(QChar separator);

  // Validation of the page that is showing (filled in by the validation work; true = passes).
  bool ValidateCurrentPage();

  QTabWidget* PageControl() const;

  // The pages with their controls and page rules (handlers callable directly).
  EditorPages& Pages();

 signals:
  // The editor took the lists and wording of a product kind (ProductUps, ProductCps).
  void ProductKindChanged(ProductKindValue productKind);

 private:
  struct Impl;
  std::unique_ptr<Impl> d;
};

}  // namespace marvolen
