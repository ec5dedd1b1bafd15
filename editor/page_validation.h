// Validation of the editor page that is showing, and the guard that asks for it before the user
// moves PageControl1 to another page.
//
// Each page has its own ordered rules on the device's limits. The first rule that fails shows its
// message (error icon, caption "Marvolen", or "Corvel configurator" for the two battery low time
// messages), puts the keyboard focus in the offending control and ends the check with a refusal.
// The two recharging current notices are shown with the information icon and the check goes on.
// A text that is not a number where a rule reads a number is a refusal too: a clear message and
// the focus in that control. Only the page that is showing is checked; the other pages were
// checked when the user left them. A rule whose controls all hold what the show step put there
// passes: a value the device (or the file) gave and the user did not touch never keeps the user
// on a page or stops an upload, as it never stops a save. A drop-down list without a selection
// is still refused.
#pragma once

#include <QObject>
#include <functional>

#include "widgets/user_prompt.h"
#include "config/record_set.h"

class QTabWidget;

namespace marvolen {

class EditorPages;

// Caption of the two battery low time messages.
constexpr const char* kValidationCaptionBatteryLow = "Corvel configurator";

// True when the page of pages.PageControl() that is showing passes all its rules. Reads the
// controls; record 54 (internal charger, as the last show or gather left it), ProductKind,
// ModelSeries and NominalBatteryVoltage are the only values taken from the set and context.
bool ValidateShowingPage(EditorPages& pages, const ConfigRecordSet& records,
                         const ConfigContext& context, UserPrompt& prompt);

// Watches a page control for a page change the user starts (a click on another tab, the arrow
// keys on the tab bar, Ctrl+Tab / Ctrl+PgUp / Ctrl+PgDown, the mouse wheel over the tabs) and
// asks `allowChange` first; when it answers false the change does not happen and the page stays
// as it is. Changes made by code (setCurrentIndex) are not checked.
class PageChangeGuard : public QObject {
  Q_OBJECT
 public:
  PageChangeGuard(QTabWidget* pageControl, std::function<bool()> allowChange);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // The index the tab bar would move to for a key or wheel step, or -1 for none.
  int NextIndex(int from, int step) const;
  bool Allow();

  QTabWidget* pageControl_;
  std::function<bool()> allowChange_;
  bool asking_ = false;
};

}  // namespace marvolen
