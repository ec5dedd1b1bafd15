// Construction of the seven editor pages: every group box, control, caption, item list, range and
// initial text, named as the system names them, laid out to fit the fixed main window; and the
// connection of the controls' signals to the page rules.
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFocusEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QRadioButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "config/record_codecs.h"
#include "config/record_fields.h"
#include "editor/editor_lists.h"
#include "editor/editor_pages.h"
#include "widgets/updown.h"

namespace marvolen {

namespace {

// Puts an edit and its up-down side by side in one borderless widget, so the pair fills a single
// grid cell. With zero spacing the arrows touch the edit, and the trailing stretch takes any extra
// width so the two stay together at the left. The returned box belongs to the given parent; the
// caller still has to place it in a layout.
QWidget* Pair(QLineEdit* edit, UpDown* spin, QWidget* parent) {
  auto* box = new QWidget(parent);
  auto* h = new QHBoxLayout(box);
  h->setContentsMargins(0, 0, 0, 0);
  h->setSpacing(0);
  // Adding a widget to this layout moves it from the group box it was created in to the new box.
  // From then on its parent is the box, so its visibility also depends on the box being shown. A
  // widget hidden explicitly beforehand stays hidden through the move.
  h->addWidget(edit);
  h->addWidget(spin);
  h->addStretch(1);
  return box;
}

// Gives a group box its grid with the common margins. The layout constructor installs itself on
// the widget, and a widget holds one layout, so call it once per group box.
QGridLayout* Grid(QWidget* w) {
  auto* g = new QGridLayout(w);
  g->setContentsMargins(8, 6, 8, 6);
  g->setHorizontalSpacing(8);
  g->setVerticalSpacing(4);
  return g;
}

// Page-level grid, for the pages that place a single group box and end with FinishPage. The other
// pages use Columns instead; both install a layout on the page, so a page uses one or the other.
QGridLayout* PageGrid(QWidget* page) {
  auto* g = new QGridLayout(page);
  g->setContentsMargins(6, 6, 6, 6);
  g->setSpacing(6);
  return g;
}

// The page fills from the top; the last row takes the remaining height.
void FinishPage(QGridLayout* g, int columns) {
  // rowCount() is the index just past the last used row, so the stretch goes to an empty row below
  // the content. With one group box in row 0 the count is 1 and row 1 takes the spare height. Call
  // it after everything has been added, or a later row would land in the stretched one.
  g->setRowStretch(g->rowCount(), 1);
  // Equal stretch divides the width evenly, also among columns that hold nothing. A page with one
  // group box in column 0 and a count of 2 therefore leaves the right half empty.
  for (int c = 0; c < columns; ++c) g->setColumnStretch(c, 1);
}

// Group boxes in columns, each column filled from the top.
void Columns(QWidget* page, std::initializer_list<std::initializer_list<QWidget*>> columns,
             std::initializer_list<int> stretch) {
  auto* h = new QHBoxLayout(page);
  h->setContentsMargins(6, 6, 6, 6);
  h->setSpacing(6);
  // Walks the stretch list in step with the columns. The list may be shorter than the columns: a
  // column without an entry gets factor 1.
  auto factor = stretch.begin();
  for (const auto& column : columns) {
    auto* v = new QVBoxLayout;
    v->setSpacing(6);
    for (QWidget* w : column) v->addWidget(w);
    // The trailing stretch absorbs spare height, so the group boxes keep to the top. A hidden
    // group box takes no room in a box layout, and the ones below it move up.
    v->addStretch(1);
    // A factor of 0 keeps a column near its natural width while the others share the rest. With
    // {0, 1} the first column stays narrow and the second takes the remaining width.
    h->addLayout(v, factor != stretch.end() ? *factor++ : 1);
  }
}

}  // namespace

// Records a control under its name, both as the Qt object name and as the key in controls_, from
// which Control() later finds it. The map only holds the pointer; the widget is owned by its Qt
// parent. Names are compared exactly, including upper and lower case.
void EditorPages::Register(QWidget* w, const char* name) {
  // fromLatin1 copies the characters, so a caller may pass the buffer of a temporary byte array,
  // as the numbered output rows do.
  const QString n = QString::fromLatin1(name);
  w->setObjectName(n);
  // Names must be unique across all pages, not just within one. The assertion acts only in builds
  // with assertions enabled; otherwise the insert below would replace the earlier entry and
  // Control() would return the newer widget.
  Q_ASSERT(!controls_.contains(n));
  controls_.insert(n, w);
}

// Returns null for a name that was never registered, so callers have to check the result or be
// certain of the name.
QWidget* EditorPages::Control(const QString& name) const { return controls_.value(name, nullptr); }

// Common step of the Make functions: creates the widget under its parent, which then owns and
// deletes it, and registers it before any text or items are set. T needs a constructor that takes
// just the parent.
template <class T>
T* EditorPages::Make(const char* name, QWidget* parent) {
  T* w = new T(parent);
  Register(w, name);
  return w;
}

QLabel* EditorPages::MakeLabel(const char* name, const QString& caption, QWidget* parent) {
  auto* l = Make<QLabel>(name, parent);
  l->setText(caption);
  return l;
}

// Read-only edits show values the user may not type, but setText from code still works on them and
// still emits textChanged. That is how EditInternal can drive its change handler although it
// cannot be edited.
QLineEdit* EditorPages::MakeEdit(const char* name, const QString& text, QWidget* parent,
                                 bool readOnly) {
  auto* e = Make<QLineEdit>(name, parent);
  e->setText(text);
  e->setReadOnly(readOnly);
  // Common width for number fields. Callers that need another width set it after this returns, as
  // the battery voltage (90) and the test hours (40) do.
  e->setFixedWidth(64);
  return e;
}

// Ties an up-down to its edit with an explicit range. The edit must already exist and carry its
// starting text, because the first position is read from that text.
UpDown* EditorPages::MakeUpDown(const char* name, QLineEdit* buddy, int minimum, int maximum,
                                QWidget* parent) {
  auto* u = Make<UpDown>(name, parent);
  u->SetRange(minimum, maximum);
  u->SetAssociate(buddy);
  bool ok = false;
  // The position follows the edit when its text is a whole number, and otherwise falls back to the
  // minimum. "0" gives 0; an empty text fails to convert and gives the minimum. Text with a
  // decimal part also fails to convert.
  const int initial = buddy->text().toInt(&ok);
  u->SetPosition(ok ? initial : minimum);
  return u;
}

// Takes the range from the field description behind the edit instead of from the caller. The edit
// must have a field row, since the result of FieldRowOf is followed without a null check. An
// up-down whose range comes from elsewhere uses the overload with explicit bounds.
UpDown* EditorPages::MakeUpDown(const char* name, QLineEdit* buddy, QWidget* parent) {
  // An edit without a starting text starts at the field's lowest number.
  const FieldLimits& limits = FieldRowOf(buddy)->field->limits;
  // The up-down counts in whole numbers, so the casts drop any fraction a limit might have.
  return MakeUpDown(name, buddy, static_cast<int>(limits.min), static_cast<int>(limits.max), parent);
}

QCheckBox* EditorPages::MakeCheck(const char* name, const QString& caption, QWidget* parent) {
  auto* c = Make<QCheckBox>(name, parent);
  c->setText(caption);
  return c;
}

// Creates the button unchecked and outside any set. The caller has to add it to a QButtonGroup;
// without that, with auto-exclusion switched off, several buttons of a set could be on at once.
QRadioButton* EditorPages::MakeRadio(const char* name, const QString& caption, QWidget* parent) {
  auto* r = Make<QRadioButton>(name, parent);
  r->setText(caption);
  r->setAutoExclusive(false);  // exclusivity comes from the QButtonGroup of the set
  return r;
}

QComboBox* EditorPages::MakeCombo(const char* name, const QStringList& items, QWidget* parent) {
  auto* c = Make<QComboBox>(name, parent);
  c->addItems(items);
  // Qt selects the first entry when items are added to an empty list. Resetting to -1 leaves the
  // list blank until a value is loaded or chosen, so an unset list cannot be mistaken for one set
  // to its first item.
  c->setCurrentIndex(-1);
  // The width follows the longest item and, with the fixed policy, does not stretch with the grid
  // column. A list filled later is resized to its new contents.
  c->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  c->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  return c;
}

QGroupBox* EditorPages::MakeGroup(const char* name, const QString& caption, QWidget* parent) {
  auto* g = Make<QGroupBox>(name, parent);
  g->setTitle(caption);
  return g;
}

// Creates a page, stores it in the member passed by reference, and appends it as a tab. Tabs
// appear in the order of these calls, so the order in which the Build functions run is the order
// of the tabs.
QWidget* EditorPages::AddPage(QWidget*& page, const char* name, const QString& caption) {
  // The tab widget takes over the page in addTab below; passing it as parent here means the page
  // has an owner from the start.
  page = new QWidget(pageControl_);
  Register(page, name);
  pageControl_->addTab(page, caption);
  return page;
}

// ---------------------------------------------------------------------------------------------

void EditorPages::BuildBasicTab() {
  // The Build functions share one pattern: add the page, create each group box with its grid,
  // create the controls with the group box as parent, place them, and lay out the groups last.
  // They connect nothing to the page rules, so the starting texts and checks set here cannot
  // trigger a handler as long as ConnectHandlers runs afterwards.
  QWidget* page = AddPage(BasicTab, "BasicTab", QStringLiteral("Basic"));

  QGroupBox* g1 = MakeGroup("GroupBox1", QStringLiteral(" Operating mode "), page);
  QGridLayout* l1 = Grid(g1);
  l1->addWidget(MakeLabel("LabelMode", QStringLiteral("Mode"), g1), 0, 0);
  // Starts without items, so its contents have to be supplied later. The minimum width keeps it
  // from shrinking to a stub while it is empty.
  ComboBoxMode = MakeCombo("ComboBoxMode", {}, g1);
  ComboBoxMode->setMinimumWidth(150);
  l1->addWidget(ComboBoxMode, 0, 1);
  LabelDelay = MakeLabel("LabelDelay", QStringLiteral("Delay power off (sec)"), g1);
  l1->addWidget(LabelDelay, 1, 0);
  EditDelay = MakeEdit("EditDelay", QString(), g1);
  l1->addWidget(EditDelay, 1, 1);
  // The stretch goes to the first column after the ones in use, which pushes the controls to the
  // left. The same line closes most grids below; adding a column to a grid means moving the index
  // along with it.
  l1->setColumnStretch(2, 1);

  QGroupBox* g2 = MakeGroup("GroupBox2", QStringLiteral(" Output "), page);
  QGridLayout* l2 = Grid(g2);
  l2->addWidget(MakeLabel("LabelNominal", QStringLiteral("Nominal voltage (V)"), g2), 0, 0, 1, 2);
  // The caption is built from the field's limits, so it changes with them. Limits of 220 and 240,
  // for example, would read " (220 - 240)".
  RadioButtonNominal = MakeRadio("RadioButtonNominal",
                                 QStringLiteral(" (%1 - %2)")
                                     .arg(fields::kNominalVoltage.limits.min)
                                     .arg(fields::kNominalVoltage.limits.max),
                                 g2);
  l2->addWidget(RadioButtonNominal, 1, 0);
  EditVoltage = MakeEdit("EditVoltage", QString(), g2);
  UpDownVoltage = MakeUpDown("UpDownVoltage", EditVoltage, g2);
  l2->addWidget(Pair(EditVoltage, UpDownVoltage, g2), 1, 1);
  RadioButtonNominal208 = MakeRadio("RadioButtonNominal208", QStringLiteral(" 208"), g2);
  RadioButtonNominal200 = MakeRadio("RadioButtonNominal200", QStringLiteral(" 200"), g2);
  // The two fixed voltages start hidden, and their empty rows take no height. They still belong to
  // nominalGroup_ and have handlers, so showing them is enough to bring them into use.
  RadioButtonNominal208->hide();
  RadioButtonNominal200->hide();
  l2->addWidget(RadioButtonNominal208, 2, 0);
  l2->addWidget(RadioButtonNominal200, 3, 0);
  QLabel* label9 = MakeLabel("Label9", QStringLiteral("Power reduction:"), g2);
  EditPowerReduction = MakeEdit("EditPowerReduction", QString(), g2, true);
  QLabel* label10 = MakeLabel("Label10", QStringLiteral("%"), g2);
  // The casts are needed because a braced list in a range-based for must have one element type,
  // and these are labels and an edit. Hiding before the widgets join the layout is fine: a layout
  // does not show a widget that was hidden explicitly.
  for (QWidget* w : {static_cast<QWidget*>(label9), static_cast<QWidget*>(EditPowerReduction),
                     static_cast<QWidget*>(label10)})
    w->hide();
  l2->addWidget(label9, 4, 0);
  l2->addWidget(EditPowerReduction, 4, 1);
  l2->addWidget(label10, 4, 2);
  l2->addWidget(MakeLabel("LabelNominalFreq", QStringLiteral("Nominal frequency (Hz)"), g2), 5, 0);
  ComboBoxFreq = MakeCombo("ComboBoxFreq", {QStringLiteral("50"), QStringLiteral("60")}, g2);
  l2->addWidget(ComboBoxFreq, 5, 1);
  l2->setColumnStretch(3, 1);
  // Makes the three voltages mutually exclusive, including the two hidden ones. None is checked
  // here, and the group allows that until the first one is turned on; after that a click cannot
  // clear the set again.
  nominalGroup_ = new QButtonGroup(this);
  nominalGroup_->addButton(RadioButtonNominal);
  nominalGroup_->addButton(RadioButtonNominal208);
  nominalGroup_->addButton(RadioButtonNominal200);

  QGroupBox* g3 = MakeGroup("GroupBox3", QStringLiteral(" General "), page);
  QGridLayout* l3 = Grid(g3);
  CheckBoxAutorestart = MakeCheck("CheckBoxAutorestart", QStringLiteral("Autorestart"), g3);
  l3->addWidget(CheckBoxAutorestart, 0, 0, 1, 2);
  LabelAutorestart = MakeLabel("LabelAutorestart", QStringLiteral("Delay (sec)"), g3);
  l3->addWidget(LabelAutorestart, 1, 0);
  // The text "0" has to be in the edit before the up-down is made, because MakeUpDown reads it for
  // the first position. An empty text would start at the field's minimum instead.
  EditAutorestart = MakeEdit("EditAutorestart", QStringLiteral("0"), g3);
  UpDownAutorestart = MakeUpDown("UpDownAutorestart", EditAutorestart, g3);
  l3->addWidget(Pair(EditAutorestart, UpDownAutorestart, g3), 1, 1);
  CheckBoxAutopoweroff = MakeCheck("CheckBoxAutopoweroff", QStringLiteral("Auto power off"), g3);
  l3->addWidget(CheckBoxAutopoweroff, 2, 0, 1, 2);
  CheckBoxBuzzer = MakeCheck("CheckBoxBuzzer", QStringLiteral("Buzzer reduced"), g3);
  l3->addWidget(CheckBoxBuzzer, 3, 0, 1, 2);
  l3->setColumnStretch(2, 1);

  QGroupBox* g4 = MakeGroup("GroupBox4", QStringLiteral(" Splitwatt "), page);
  QGridLayout* l4 = Grid(g4);
  l4->addWidget(MakeLabel("LabelPowerShare", QStringLiteral("Splitwatt off"), g4), 0, 0);
  ComboBoxPowerShare = MakeCombo("ComboBoxPowerShare", SplitwattConditions(), g4);
  l4->addWidget(ComboBoxPowerShare, 0, 1);
  LabelPowerShareTime =
      MakeLabel("LabelPowerShareTime", QStringLiteral("Splitwatt time (sec)"), g4);
  l4->addWidget(LabelPowerShareTime, 1, 0);
  EditPowerShare = MakeEdit("EditPowerShare", QString(), g4);
  l4->addWidget(EditPowerShare, 1, 1);
  l4->setColumnStretch(2, 1);

  QGroupBox* g18 = MakeGroup("GroupBox18", QStringLiteral(" Timer "), page);
  QGridLayout* l18 = Grid(g18);
  CheckBoxTimerOn = MakeCheck("CheckBoxTimerOn", QStringLiteral("Timer on"), g18);
  // The times are plain text in the hh:mm form shown by the label next to them, so these edits
  // have no up-down.
  EditTimerOn = MakeEdit("EditTimerOn", QString(), g18);
  LabelHourTimerOn = MakeLabel("LabelHourTimerOn", QStringLiteral("(hh:mm)"), g18);
  CheckBoxTimerOff = MakeCheck("CheckBoxTimerOff", QStringLiteral("Timer off"), g18);
  EditTimerOff = MakeEdit("EditTimerOff", QString(), g18);
  LabelHourTimerOff = MakeLabel("LabelHourTimerOff", QStringLiteral("(hh:mm)"), g18);
  l18->addWidget(CheckBoxTimerOn, 0, 0);
  l18->addWidget(EditTimerOn, 0, 1);
  l18->addWidget(LabelHourTimerOn, 0, 2);
  l18->addWidget(CheckBoxTimerOff, 1, 0);
  l18->addWidget(EditTimerOff, 1, 1);
  l18->addWidget(LabelHourTimerOff, 1, 2);
  l18->setColumnStretch(3, 1);

  // The left column stacks the mode, output and timer groups, the right one the general and
  // Splitwatt groups, both with equal width. The creation order of the groups does not matter for
  // the picture; the order in these lists does.
  Columns(page, {{g1, g2, g18}, {g3, g4}}, {1, 1});
}

void EditorPages::BuildAdvancedTab() {
  QWidget* page = AddPage(AdvancedTab, "AdvancedTab", QStringLiteral("Advanced"));

  QGroupBox* g5 = MakeGroup("GroupBox5", QStringLiteral(" General "), page);
  QGridLayout* l5 = Grid(g5);
  CheckBoxAutonomy = MakeCheck("CheckBoxAutonomy", QStringLiteral("Autonomy limitation"), g5);
  LabelAutonomy = MakeLabel("LabelAutonomy", QStringLiteral("Limit (sec)"), g5);
  EditAutonomy = MakeEdit("EditAutonomy", QString(), g5);
  l5->addWidget(CheckBoxAutonomy, 0, 0);
  l5->addWidget(LabelAutonomy, 0, 1);
  l5->addWidget(EditAutonomy, 0, 2);
  CheckBoxLoad = MakeCheck("CheckBoxLoad", QStringLiteral("Maximum load"), g5);
  LabelLoad = MakeLabel("LabelLoad", QStringLiteral("Load (%)"), g5);
  EditLoad = MakeEdit("EditLoad", QStringLiteral("0"), g5);
  UpDownLoad = MakeUpDown("UpDownLoad", EditLoad, g5);
  l5->addWidget(CheckBoxLoad, 1, 0);
  l5->addWidget(LabelLoad, 1, 1);
  l5->addWidget(Pair(EditLoad, UpDownLoad, g5), 1, 2);
  CheckBoxEnableAutoSystem =
      MakeCheck("CheckBoxEnableAutoSystem", QStringLiteral("Enable auto system on"), g5);
  l5->addWidget(CheckBoxEnableAutoSystem, 2, 0, 1, 3);
  // The power walk-in start delay always applies; its controls are never shown.
  CheckBoxPowerWalkinDelay = MakeCheck("CheckBoxPowerWalkinDelay", QString(), g5);
  // Checked and disabled, so neither the user nor a click can turn it off. Code can still read it
  // through its name like any other check box.
  CheckBoxPowerWalkinDelay->setChecked(true);
  CheckBoxPowerWalkinDelay->setEnabled(false);
  QLabel* labelPowerDelayCheck =
      MakeLabel("LabelPowerDelayCheck", QStringLiteral("Power walk-in start delay "), g5);
  QLabel* labelPowerDelay = MakeLabel("LabelPowerDelay", QStringLiteral("Time (sec)"), g5);
  EditPowerDelay = MakeEdit("EditPowerDelay", QString(), g5);
  UpDownPowerDelay = MakeUpDown("UpDownPowerDelay", EditPowerDelay, g5);
  QWidget* powerDelayPair = Pair(EditPowerDelay, UpDownPowerDelay, g5);
  // Here the box around the edit and its up-down is hidden, not the two controls themselves.
  // Calling show() on EditPowerDelay alone would not make it appear, because its parent stays
  // hidden.
  for (QWidget* w : {static_cast<QWidget*>(CheckBoxPowerWalkinDelay),
                     static_cast<QWidget*>(labelPowerDelayCheck),
                     static_cast<QWidget*>(labelPowerDelay), powerDelayPair})
    w->hide();
  // The check box and its caption label share one cell. That works only because both stay hidden;
  // shown together they would overlap.
  l5->addWidget(CheckBoxPowerWalkinDelay, 3, 0);
  l5->addWidget(labelPowerDelayCheck, 3, 0);
  l5->addWidget(labelPowerDelay, 3, 1);
  l5->addWidget(powerDelayPair, 3, 2);
  CheckBoxPower = MakeCheck("CheckBoxPower", QStringLiteral("Power walk-in duration"), g5);
  LabelPower = MakeLabel("LabelPower", QStringLiteral("Time (sec)"), g5);
  EditPower = MakeEdit("EditPower", QStringLiteral("0"), g5);
  UpDownPower = MakeUpDown("UpDownPower", EditPower, g5);
  // Unlike the start delay above, the edit and the up-down are hidden one by one, before Pair
  // moves them into their box. The box itself is not hidden, so code that shows this row has to
  // show each of the four controls.
  for (QWidget* w : {static_cast<QWidget*>(CheckBoxPower), static_cast<QWidget*>(LabelPower),
                     static_cast<QWidget*>(EditPower), static_cast<QWidget*>(UpDownPower)})
    w->hide();
  l5->addWidget(CheckBoxPower, 4, 0);
  l5->addWidget(LabelPower, 4, 1);
  l5->addWidget(Pair(EditPower, UpDownPower, g5), 4, 2);
  l5->setColumnStretch(3, 1);

  QGroupBox* g7 = MakeGroup("GroupBox7", QStringLiteral(" Panel lock "), page);
  QGridLayout* l7 = Grid(g7);
  CheckBoxEnableConfig =
      MakeCheck("CheckBoxEnableConfig", QStringLiteral("Enable config change"), g7);
  // This list gets no items here, while the command list below is filled at once.
  CheckListBoxEnableConfig = Make<QListWidget>("CheckListBoxEnableConfig", g7);
  CheckBoxEnableCommand = MakeCheck("CheckBoxEnableCommand", QStringLiteral("Enable command"), g7);
  CheckListBoxEnableCommand = Make<QListWidget>("CheckListBoxEnableCommand", g7);
  for (const QString& item : PanelCommandItems()) {
    // Constructing the item with the list as parent appends it and gives the list ownership, so
    // there is no separate add and nothing to delete.
    auto* it = new QListWidgetItem(item, CheckListBoxEnableCommand);
    // The flags leave out selection: a row can be ticked but never highlighted.
    it->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
    // Qt draws a check box for an item only once it has a check state, so even the unchecked state
    // must be set explicitly.
    it->setCheckState(Qt::Unchecked);
  }
  // Both lists start hidden and disabled, and these are separate states: bringing one into use
  // takes both setVisible and setEnabled. The height limit keeps a long list from pushing the rest
  // of the page down.
  for (QListWidget* list : {CheckListBoxEnableConfig, CheckListBoxEnableCommand}) {
    list->setMaximumHeight(90);
    list->hide();
    list->setEnabled(false);
  }
  l7->addWidget(CheckBoxEnableConfig, 0, 0);
  l7->addWidget(CheckListBoxEnableConfig, 1, 0);
  l7->addWidget(CheckBoxEnableCommand, 0, 1);
  l7->addWidget(CheckListBoxEnableCommand, 1, 1);
  // Hides the whole group, but its controls exist and are registered. ConnectHandlers needs them,
  // since it connects to controls in hidden groups without testing for null.
  g7->hide();

  QGroupBox* g8 = MakeGroup("GroupBox8", QStringLiteral(" External option "), page);
  QGridLayout* l8 = Grid(g8);
  CheckBoxEnableSynch =
      MakeCheck("CheckBoxEnableSynch", QStringLiteral("Enable external synchronization"), g8);
  // The index is the meaning of the choice: 0 is "Fixed" and 1 is "Automatic". Keep the order if
  // the captions change.
  ComboBoxEnableSynch = MakeCombo(
      "ComboBoxEnableSynch", {QStringLiteral("Fixed"), QStringLiteral("Automatic")}, g8);
  CheckBoxEnableTemp =
      MakeCheck("CheckBoxEnableTemp", QStringLiteral("Enable external temperature"), g8);
  l8->addWidget(CheckBoxEnableSynch, 0, 0);
  l8->addWidget(ComboBoxEnableSynch, 0, 1);
  l8->addWidget(CheckBoxEnableTemp, 1, 0, 1, 2);
  g8->hide();

  QGroupBox* g9 = MakeGroup("GroupBox9", QStringLiteral(" Communication speed "), page);
  QGridLayout* l9 = Grid(g9);
  // One list serves both slots, so index 0 is 1200 and index 1 is 9600 in each.
  const QStringList speeds = {QStringLiteral("1200"), QStringLiteral("9600")};
  l9->addWidget(MakeLabel("LabelSlot1", QStringLiteral("Slot 1 (bps)"), g9), 0, 0);
  ComboBoxSlot1 = MakeCombo("ComboBoxSlot1", speeds, g9);
  l9->addWidget(ComboBoxSlot1, 0, 1);
  LabelSlot2 = MakeLabel("LabelSlot2", QStringLiteral("Slot 2 (bps)"), g9);
  l9->addWidget(LabelSlot2, 1, 0);
  ComboBoxSlot2 = MakeCombo("ComboBoxSlot2", speeds, g9);
  l9->addWidget(ComboBoxSlot2, 1, 1);
  l9->setColumnStretch(2, 1);

  QGroupBox* g23 = MakeGroup("GroupBox23", QStringLiteral(" Filter "), page);
  QGridLayout* l23 = Grid(g23);
  l23->addWidget(
      MakeLabel("LabelSynch", QStringLiteral("Synchronization speed (Hz/sec)"), g23), 0, 0);
  ComboBoxSynch = MakeCombo("ComboBoxSynch", SynchSpeedItems(), g23);
  l23->addWidget(ComboBoxSynch, 0, 1);
  CheckBoxSynchFilter = MakeCheck(
      "CheckBoxSynchFilter", QStringLiteral("Synchronization filter (Inverter -Bypass)"), g23);
  CheckBoxInputFilter =
      MakeCheck("CheckBoxInputFilter", QStringLiteral("Input filter (Input frequency)"), g23);
  l23->addWidget(CheckBoxSynchFilter, 1, 0, 1, 2);
  l23->addWidget(CheckBoxInputFilter, 2, 0, 1, 2);
  g23->hide();

  // The left column gets three fifths of the width, since the rows of its general group are three
  // cells wide. The external option and filter groups sit below the speed group and take no space
  // while hidden.
  Columns(page, {{g5, g7}, {g9, g8, g23}}, {3, 2});
}

void EditorPages::BuildBypassTab() {
  QWidget* page = AddPage(BypassTab, "BypassTab", QStringLiteral("Bypass"));

  QGroupBox* g21 = MakeGroup("GroupBox21", QStringLiteral(" General "), page);
  QGridLayout* l21 = Grid(g21);
  CheckBoxSeparated = MakeCheck("CheckBoxSeparated", QStringLiteral("Separated bypass line"), g21);
  l21->addWidget(CheckBoxSeparated, 0, 0);
  // With this group hidden, the on-line group moves to the top of its column; showing it again
  // pushes that group down.
  g21->hide();

  QGroupBox* g10 = MakeGroup("GroupBox10", QStringLiteral(" On line "), page);
  QGridLayout* l10 = Grid(g10);
  l10->addWidget(MakeLabel("LabelModeBypass", QStringLiteral("Mode"), g10), 0, 0);
  // This list has a handler in ConnectHandlers, while the other lists on this page have none. The
  // thresholds are plain edits without an up-down.
  ComboBoxBypassMode = MakeCombo("ComboBoxBypassMode", BypassModeItems(), g10);
  l10->addWidget(ComboBoxBypassMode, 0, 1);
  l10->addWidget(
      MakeLabel("LabelFreqTolerance", QStringLiteral("Frequency tolerance (\u00B1 %)"), g10), 1, 0);
  ComboBoxFreqTolerance = MakeCombo("ComboBoxFreqTolerance", FrequencyToleranceItems(), g10);
  l10->addWidget(ComboBoxFreqTolerance, 1, 1);
  l10->addWidget(MakeLabel("LabelMinimum", QStringLiteral("Minimun threshold (V)"), g10), 2, 0);
  EditMinimum = MakeEdit("EditMinimum", QString(), g10);
  l10->addWidget(EditMinimum, 2, 1);
  l10->addWidget(MakeLabel("LabelMaximum", QStringLiteral("Maximum threshold (V)"), g10), 3, 0);
  EditMaximum = MakeEdit("EditMaximum", QString(), g10);
  l10->addWidget(EditMaximum, 3, 1);
  l10->setColumnStretch(2, 1);

  QGroupBox* g11 = MakeGroup("GroupBox11", QStringLiteral(" Eco mode "), page);
  QGridLayout* l11 = Grid(g11);
  l11->addWidget(MakeLabel("LabelSensibility", QStringLiteral("Sensibility"), g11), 0, 0);
  ComboBoxSensibility = MakeCombo("ComboBoxSensibility", SensitivityItems(), g11);
  l11->addWidget(ComboBoxSensibility, 0, 1);
  l11->addWidget(
      MakeLabel("LabelMinimumSensibility", QStringLiteral("Minimun threshold (V)"), g11), 1, 0);
  // These thresholds belong to the eco mode and are separate from EditMinimum and EditMaximum of
  // the on-line group, although the captions are the same. Only the names tell them apart.
  EditMinSensibility = MakeEdit("EditMinSensibility", QString(), g11);
  l11->addWidget(EditMinSensibility, 1, 1);
  l11->addWidget(
      MakeLabel("LabelMaximumSensibility", QStringLiteral("Maximum threshold (V)"), g11), 2, 0);
  EditMaxSensibility = MakeEdit("EditMaxSensibility", QString(), g11);
  l11->addWidget(EditMaxSensibility, 2, 1);
  l11->setColumnStretch(2, 1);

  Columns(page, {{g21, g10}, {g11}}, {1, 1});
}

void EditorPages::BuildBatteryTab() {
  QWidget* page = AddPage(BatteryTab, "BatteryTab", QStringLiteral("Battery"));

  QGroupBox* g12 = MakeGroup("GroupBox12", QStringLiteral(" Nominal "), page);
  QGridLayout* l12 = Grid(g12);
  l12->addWidget(MakeLabel("Label12", QStringLiteral("Battery voltage (V)"), g12), 0, 0);
  // Read-only, so the value comes from code. The width set next replaces the 64 pixels given by
  // MakeEdit.
  EditBattVoltage = MakeEdit("EditBattVoltage", QString(), g12, true);
  EditBattVoltage->setFixedWidth(90);
  l12->addWidget(EditBattVoltage, 0, 1);
  l12->addWidget(MakeLabel("Label15", QStringLiteral("Battery number"), g12), 1, 0);
  EditBattNumber = MakeEdit("EditBattNumber", QString(), g12, true);
  EditBattNumber->setFixedWidth(90);
  l12->addWidget(EditBattNumber, 1, 1);
  CheckBoxWithout = MakeCheck("CheckBoxWithout", QStringLiteral("UPS without battery"), g12);
  CheckBoxWithout->hide();
  l12->addWidget(CheckBoxWithout, 2, 0, 1, 2);
  l12->setColumnStretch(2, 1);

  QGroupBox* g13 = MakeGroup("GroupBox13", QStringLiteral(" General "), page);
  QGridLayout* l13 = Grid(g13);
  LabelBattLow = MakeLabel("LabelBattLow", QStringLiteral("Battery low time (min) "), g13);
  // This is the low battery time in minutes. EditBattlow1 further down is a voltage, and the two
  // names differ in the case of one letter as well as in the digit, so take care when looking
  // either up by name.
  EditBattLow = MakeEdit("EditBattLow", QStringLiteral("0"), g13);
  UpDownBattLow = MakeUpDown("UpDownBattLow", EditBattLow, g13);
  l13->addWidget(LabelBattLow, 0, 0);
  l13->addWidget(Pair(EditBattLow, UpDownBattLow, g13), 0, 1);
  LabelAutorestartVoltage =
      MakeLabel("LabelAutorestartVoltage", QStringLiteral("Autorestart voltage (V)"), g13);
  EditAutorestartVoltage = MakeEdit("EditAutorestartVoltage", QString(), g13);
  UpDownAutorestartVoltage =
      MakeUpDown("UpDownAutorestartVoltage", EditAutorestartVoltage, g13);
  l13->addWidget(LabelAutorestartVoltage, 1, 0);
  l13->addWidget(Pair(EditAutorestartVoltage, UpDownAutorestartVoltage, g13), 1, 1);
  CheckBoxCommon = MakeCheck("CheckBoxCommon", QStringLiteral("Parallel common battery"), g13);
  CheckBoxCommon->hide();
  l13->addWidget(CheckBoxCommon, 2, 0, 1, 2);
  l13->setColumnStretch(2, 1);

  QGroupBox* g14 = MakeGroup("GroupBox14", QStringLiteral(" Capacity "), page);
  QGridLayout* l14 = Grid(g14);
  LabelInternal = MakeLabel("LabelInternal", QStringLiteral("Internal battery (Ah)"), g14);
  // Internal capacity and total are read-only and only the external capacity can be typed. Both
  // the internal and the external edit have change handlers, so a value set by code counts as well
  // as one typed by the user.
  EditInternal = MakeEdit("EditInternal", QString(), g14, true);
  LabelExternal = MakeLabel("LabelExternal", QStringLiteral("External battery (Ah)"), g14);
  EditExternal = MakeEdit("EditExternal", QString(), g14);
  LabelTotal = MakeLabel("LabelTotal", QStringLiteral("Total"), g14);
  EditTotal = MakeEdit("EditTotal", QString(), g14, true);
  l14->addWidget(LabelInternal, 0, 0);
  l14->addWidget(EditInternal, 0, 1);
  l14->addWidget(LabelExternal, 1, 0);
  l14->addWidget(EditExternal, 1, 1);
  l14->addWidget(LabelTotal, 2, 0);
  l14->addWidget(EditTotal, 2, 1);
  l14->setColumnStretch(2, 1);

  QGroupBox* g15 = MakeGroup("GroupBox15", QStringLiteral(" Charging alghoritm "), page);
  QGridLayout* l15 = Grid(g15);
  RadioButtonOne = MakeRadio("RadioButtonOne", QStringLiteral("One level"), g15);
  RadioButtonTwo = MakeRadio("RadioButtonTwo", QStringLiteral("Two level"), g15);
  RadioButtonCyc = MakeRadio("RadioButtonCyc", QStringLiteral("Cyclic"), g15);
  RadioButtonCustom = MakeRadio("RadioButtonCustom", QStringLiteral("Custom"), g15);
  algorithmGroup_ = new QButtonGroup(this);
  int col = 0;
  // The buttons take columns 0 to 3 of the first row, one step per pass, which is why the stretch
  // for this grid sits on column 4. The order in the list is the order on screen.
  for (QRadioButton* r : {RadioButtonOne, RadioButtonTwo, RadioButtonCyc, RadioButtonCustom}) {
    algorithmGroup_->addButton(r);
    l15->addWidget(r, 0, col++);
  }
  l15->addWidget(MakeLabel("LabelRecharging", QStringLiteral("Recharging voltage (V)"), g15), 1, 0);
  EditRecharging1 = MakeEdit("EditRecharging1", QString(), g15);
  UpDownRecharging = MakeUpDown("UpDownRecharging", EditRecharging1, g15);
  // In the rows of this group a second edit, where there is one, is read-only and stands to the
  // right of the editable one. The low voltage row has only the editable edit.
  EditRecharging2 = MakeEdit("EditRecharging2", QString(), g15, true);
  l15->addWidget(Pair(EditRecharging1, UpDownRecharging, g15), 1, 1);
  l15->addWidget(EditRecharging2, 1, 2);
  l15->addWidget(MakeLabel("LabelFloating", QStringLiteral("Floating voltage (V)"), g15), 2, 0);
  EditFloating1 = MakeEdit("EditFloating1", QString(), g15);
  UpDownFloating = MakeUpDown("UpDownFloating", EditFloating1, g15);
  EditFloating2 = MakeEdit("EditFloating2", QString(), g15, true);
  l15->addWidget(Pair(EditFloating1, UpDownFloating, g15), 2, 1);
  l15->addWidget(EditFloating2, 2, 2);
  LabelBattlow1 = MakeLabel("LabelBattlow1", QStringLiteral("Battery low voltage (V)"), g15);
  EditBattlow1 = MakeEdit("EditBattlow1", QString(), g15);
  UpDownBattlow1 = MakeUpDown("UpDownBattlow1", EditBattlow1, g15);
  l15->addWidget(LabelBattlow1, 3, 0);
  l15->addWidget(Pair(EditBattlow1, UpDownBattlow1, g15), 3, 1);
  l15->addWidget(MakeLabel("LabelCharge", QStringLiteral("End discharge voltage (V)"), g15), 4, 0);
  EditCharge1 = MakeEdit("EditCharge1", QString(), g15);
  UpDownCharge = MakeUpDown("UpDownCharge", EditCharge1, g15);
  EditCharge2 = MakeEdit("EditCharge2", QString(), g15, true);
  l15->addWidget(Pair(EditCharge1, UpDownCharge, g15), 4, 1);
  l15->addWidget(EditCharge2, 4, 2);
  l15->addWidget(
      MakeLabel("LabelRechargingCurrent", QStringLiteral("Recharging current (%)"), g15), 5, 0);
  EditRechargingCurrent1 = MakeEdit("EditRechargingCurrent1", QString(), g15);
  UpDownRechargingCurrent =
      MakeUpDown("UpDownRechargingCurrent", EditRechargingCurrent1, g15);
  EditRechargingCurrent2 = MakeEdit("EditRechargingCurrent2", QString(), g15, true);
  l15->addWidget(Pair(EditRechargingCurrent1, UpDownRechargingCurrent, g15), 5, 1);
  l15->addWidget(EditRechargingCurrent2, 5, 2);
  l15->setColumnStretch(4, 1);
  // The group starts hidden with all its controls built, so it can be shown without creating
  // anything.
  g15->hide();

  QGroupBox* g16 = MakeGroup("GroupBox16", QStringLiteral(" Charger "), page);
  QGridLayout* l16 = Grid(g16);
  LabelInternalCharger =
      MakeLabel("LabelInternalCharger", QStringLiteral("Internal charger (A)"), g16);
  ComboBoxInternalCharger = MakeCombo("ComboBoxInternalCharger", InternalChargerItems(), g16);
  // The first item is put together with decimalSeparator_, so it reads "1.1" with a point and
  // "1,1" with a comma. The separator must be set before this page is built, and code that
  // compares the item's text has to use the same one.
  ComboBoxInternalChargerVX1VX2 = MakeCombo(
      "ComboBoxInternalChargerVX1VX2",
      {QStringLiteral("1") + decimalSeparator_ + QStringLiteral("1"), QStringLiteral("6")}, g16);
  ComboBoxInternalChargerVX1VX2->hide();
  l16->addWidget(LabelInternalCharger, 0, 0);
  l16->addWidget(ComboBoxInternalCharger, 0, 1);
  // Both charger lists occupy the same cell, so only one of them may be visible at a time. The
  // second one starts hidden, and swapping them does not shift the row.
  l16->addWidget(ComboBoxInternalChargerVX1VX2, 0, 1);
  LabelAdditionalCharger =
      MakeLabel("LabelAdditionalCharger", QStringLiteral("Additional charger (A)"), g16);
  EditAdditionalCharger = MakeEdit("EditAdditionalCharger", QString(), g16);
  l16->addWidget(LabelAdditionalCharger, 1, 0);
  l16->addWidget(EditAdditionalCharger, 1, 1);
  LabelTotalCharger = MakeLabel("LabelTotalCharger", QStringLiteral("Total"), g16);
  EditTotalCharger = MakeEdit("EditTotalCharger", QString(), g16, true);
  l16->addWidget(LabelTotalCharger, 2, 0);
  l16->addWidget(EditTotalCharger, 2, 1);
  l16->setColumnStretch(2, 1);
  g16->hide();

  Columns(page, {{g12, g13, g15}, {g14, g16}}, {1, 1});
}

void EditorPages::BuildBattTestTab() {
  QWidget* page = AddPage(BattTestTab, "BattTestTab", QStringLiteral("Battery Test"));
  QGridLayout* pg = PageGrid(page);

  QGroupBox* g25 = MakeGroup("GroupBox25", QStringLiteral(" Scheduling time test "), page);
  QGridLayout* l = Grid(g25);
  CheckBoxAutomaticBattery =
      MakeCheck("CheckBoxAutomaticBattery", QStringLiteral("Automatic battery test"), g25);
  // Spans all seven columns used by the day and month rows, so its long caption does not widen the
  // first column.
  l->addWidget(CheckBoxAutomaticBattery, 0, 0, 1, 7);

  RadioButtonHour = MakeRadio("RadioButtonHour", QStringLiteral("Every"), g25);
  EditHour = MakeEdit("EditHour", QString(), g25);
  LabelHour = MakeLabel("LabelHour", QStringLiteral("Time (hours)"), g25);
  l->addWidget(RadioButtonHour, 1, 0);
  l->addWidget(EditHour, 1, 1);
  l->addWidget(LabelHour, 1, 2);

  RadioButtonDay = MakeRadio("RadioButtonDay", QStringLiteral("Every"), g25);
  EditDay = MakeEdit("EditDay", QString(), g25);
  LabelDay = MakeLabel("LabelDay", QStringLiteral("Time (days)"), g25);
  LabelAtDay = MakeLabel("LabelAtDay", QStringLiteral("at"), g25);
  EditDayHour = MakeEdit("EditDayHour", QString(), g25);
  EditDayHour->setFixedWidth(40);
  LabelDpDay = MakeLabel("LabelDpDay", QStringLiteral(":"), g25);
  // The hour is typed and the minute picked from a list, with a label holding the colon between
  // them. The month row repeats the arrangement cell for cell, so the two rows line up.
  ComboBoxDayMinute = MakeCombo("ComboBoxDayMinute", MinuteItems(), g25);
  l->addWidget(RadioButtonDay, 2, 0);
  l->addWidget(EditDay, 2, 1);
  l->addWidget(LabelDay, 2, 2);
  l->addWidget(LabelAtDay, 2, 3);
  l->addWidget(EditDayHour, 2, 4);
  l->addWidget(LabelDpDay, 2, 5);
  l->addWidget(ComboBoxDayMinute, 2, 6);

  RadioButtonMonth = MakeRadio("RadioButtonMonth", QStringLiteral("Every"), g25);
  EditMonth = MakeEdit("EditMonth", QString(), g25);
  LabelMonth = MakeLabel("LabelMonth", QStringLiteral("Month-day"), g25);
  LabelAtMonth = MakeLabel("LabelAtMonth", QStringLiteral("at"), g25);
  EditMonthHour = MakeEdit("EditMonthHour", QString(), g25);
  EditMonthHour->setFixedWidth(40);
  LabelDpMonth = MakeLabel("LabelDpMonth", QStringLiteral(":"), g25);
  ComboBoxMonthMinute = MakeCombo("ComboBoxMonthMinute", MinuteItems(), g25);
  l->addWidget(RadioButtonMonth, 3, 0);
  l->addWidget(EditMonth, 3, 1);
  l->addWidget(LabelMonth, 3, 2);
  l->addWidget(LabelAtMonth, 3, 3);
  l->addWidget(EditMonthHour, 3, 4);
  l->addWidget(LabelDpMonth, 3, 5);
  l->addWidget(ComboBoxMonthMinute, 3, 6);
  l->setColumnStretch(7, 1);
  // The schedule rows keep their height while hidden, so hiding them does not move the switch.
  for (QWidget* w : ScheduleRowControls()) {
    QSizePolicy sp = w->sizePolicy();
    sp.setRetainSizeWhenHidden(true);
    w->setSizePolicy(sp);
  }

  // The three intervals exclude one another. Nothing is preselected here; each button has its own
  // handler, which runs when that button is turned on.
  scheduleGroup_ = new QButtonGroup(this);
  for (QRadioButton* r : {RadioButtonHour, RadioButtonDay, RadioButtonMonth})
    scheduleGroup_->addButton(r);

  pg->addWidget(g25, 0, 0);
  FinishPage(pg, 1);
}

void EditorPages::BuildExtTab() {
  QWidget* page = AddPage(ExtTab, "ExtTab", QStringLiteral("External I-O"));

  QGroupBox* g26 = MakeGroup("GroupBox26", QStringLiteral(" I/O card model "), page);
  QGridLayout* l26 = Grid(g26);
  RadioButtonZ4A = MakeRadio("RadioButtonZ4A", QStringLiteral("Relvio Z4A / Z4B [4 out]"), g26);
  RadioButtonZ8A = MakeRadio("RadioButtonZ8A", QStringLiteral("Relvio Z8A [8 out]"), g26);
  l26->addWidget(RadioButtonZ4A, 0, 0);
  l26->addWidget(RadioButtonZ8A, 1, 0);
  // Makes the two card models exclusive. Neither is checked here and both output groups below
  // start unhidden, so the choice of card is left to code that runs after this.
  cardGroup_ = new QButtonGroup(this);
  cardGroup_->addButton(RadioButtonZ4A);
  cardGroup_->addButton(RadioButtonZ8A);

  QGroupBox* g17 = MakeGroup("GroupBox17", QStringLiteral(" Input contact "), page);
  QGridLayout* l17 = Grid(g17);
  l17->addWidget(MakeLabel("LabelInput1", QStringLiteral("Input 3 mode"), g17), 0, 0);
  ComboBoxInput1 = MakeCombo("ComboBoxInput1", InputFunctionItems(), g17);
  l17->addWidget(ComboBoxInput1, 0, 1);
  CheckBoxBatteryOff = MakeCheck("CheckBoxBatteryOff", QStringLiteral("Battery charger off"), g17);
  CheckBoxDisableByp = MakeCheck("CheckBoxDisableByp", QStringLiteral("Disable bypass"), g17);
  l17->addWidget(CheckBoxBatteryOff, 1, 0, 1, 2);
  l17->addWidget(CheckBoxDisableByp, 2, 0, 1, 2);
  l17->addWidget(MakeLabel("LabelInputDelay", QStringLiteral("Delay (ms)"), g17), 3, 0);
  EditInputDelay = MakeEdit("EditInputDelay", QStringLiteral("0"), g17);
  UpDownInputDelay = MakeUpDown("UpDownInputDelay", EditInputDelay, g17);
  l17->addWidget(Pair(EditInputDelay, UpDownInputDelay, g17), 3, 1);

  GroupBoxInputAddVX1VX2 =
      MakeGroup("GroupBoxInputAddVX1VX2", QStringLiteral(" Input contact (on board) "), page);
  QGridLayout* lv = Grid(GroupBoxInputAddVX1VX2);
  lv->addWidget(MakeLabel("Label11", QStringLiteral("1-2 (R.E.P.O.)"), GroupBoxInputAddVX1VX2), 0, 0);
  // A fixed text in a read-only edit: the first contact has one function, while the second can be
  // chosen from the list below. No member keeps this edit, so it is reachable only by its name.
  lv->addWidget(MakeEdit("Edit1", QStringLiteral("R.E.P.O."), GroupBoxInputAddVX1VX2, true), 0, 1);
  lv->addWidget(MakeLabel("Label13", QStringLiteral("2-3 (ON/OFF)"), GroupBoxInputAddVX1VX2), 1, 0);
  ComboBoxREPO = MakeCombo("ComboBoxREPO", RepoFunctionItems(), GroupBoxInputAddVX1VX2);
  lv->addWidget(ComboBoxREPO, 1, 1);
  lv->addWidget(MakeLabel("Label14", QStringLiteral("Delay 2-3 (ms)"), GroupBoxInputAddVX1VX2), 2, 0);
  EditDelayREPO = MakeEdit("EditDelayREPO", QString(), GroupBoxInputAddVX1VX2);
  lv->addWidget(EditDelayREPO, 2, 1);
  GroupBoxInputAddVX1VX2->hide();

  GroupBoxOutputZ4A = MakeGroup("GroupBoxOutputZ4A", QStringLiteral(" Output contact "), page);
  QGridLayout* l4 = Grid(GroupBoxOutputZ4A);
  // A short alias for the parent of the controls that follow; z8 does the same for the
  // eight-output group.
  QWidget* z4 = GroupBoxOutputZ4A;
  l4->addWidget(MakeLabel("LabelOutput3", QStringLiteral("Output 3 mode"), z4), 0, 0);
  // The rows run 3, 1, 2, 4 from top to bottom, so the row number is not the output number. Code
  // should go by the member or the object name.
  ComboBoxOutputMode3 = MakeCombo("ComboBoxOutputMode3", FourOutputItems(false), z4);
  l4->addWidget(ComboBoxOutputMode3, 0, 1);
  l4->addWidget(MakeLabel("LabelOutput1", QStringLiteral("Output 1 mode"), z4), 1, 0);
  ComboBoxOutputMode1 = MakeCombo("ComboBoxOutputMode1", FourOutputItems(false), z4);
  l4->addWidget(ComboBoxOutputMode1, 1, 1);
  l4->addWidget(MakeLabel("LabelOutput2", QStringLiteral("Output 2 mode"), z4), 2, 0);
  // Output 2 passes true where outputs 1 and 3 pass false, so its item list is not assumed to
  // match theirs. An index is therefore not to be carried over from one output to another without
  // checking the lists.
  ComboBoxOutputMode2 = MakeCombo("ComboBoxOutputMode2", FourOutputItems(true), z4);
  l4->addWidget(ComboBoxOutputMode2, 2, 1);
  l4->addWidget(MakeLabel("LabelOutput4", QStringLiteral("Output 4 mode"), z4), 3, 0);
  ComboBoxOutputMode4 = MakeCombo("ComboBoxOutputMode4", FourthOutputItems(), z4);
  ComboBoxOutputMode4VX1VX2 = MakeCombo("ComboBoxOutputMode4VX1VX2", {QStringLiteral("UPS ok")}, z4);
  // MakeCombo leaves a list blank, so its only item is selected here. The list shares a cell with
  // ComboBoxOutputMode4 and stays hidden until the two are swapped.
  ComboBoxOutputMode4VX1VX2->setCurrentIndex(0);
  ComboBoxOutputMode4VX1VX2->hide();
  l4->addWidget(ComboBoxOutputMode4, 3, 1);
  l4->addWidget(ComboBoxOutputMode4VX1VX2, 3, 1);
  l4->setColumnStretch(2, 1);

  GroupBoxOutputZ8A = MakeGroup("GroupBoxOutputZ8A", QStringLiteral(" Output contact "), page);
  QWidget* z8 = GroupBoxOutputZ8A;
  QGridLayout* l8 = Grid(z8);
  l8->setVerticalSpacing(3);
  l8->addWidget(MakeLabel("LabelOut", QStringLiteral("Output mode"), z8), 0, 1);
  l8->addWidget(MakeLabel("LabelLogic", QStringLiteral("Logic"), z8), 0, 2);
  l8->addWidget(MakeLabel("LabelOutDelay", QStringLiteral("Delay (s)"), z8), 0, 3);
  const QStringList functions = EightOutputItems();
  const QStringList logic = {QStringLiteral("Normal OFF"), QStringLiteral("Normal ON")};
  // The arrays are indexed by output number, 1 to 8; element 0 is not filled here and must not be
  // used. The same number is the grid row, since row 0 holds the column headings. For n = 3 the
  // objects are Label3, ComboBoxOut3, ComboBoxLogic3, EditDelay3 and UpDownDelay3. More rows would
  // clash: Label9 is already a label on the Basic page.
  for (int n = 1; n <= 8; ++n) {
    const QByteArray num = QByteArray::number(n);
    l8->addWidget(MakeLabel(QByteArray("Label" + num).constData(), QString::number(n), z8), n, 0);
    // As wide as its longest function ("Deep discharge protection"), like every list.
    ComboBoxOut[n] = MakeCombo(QByteArray("ComboBoxOut" + num).constData(), functions, z8);
    ComboBoxLogic[n] = MakeCombo(QByteArray("ComboBoxLogic" + num).constData(), logic, z8);
    // The member is EditDelayOut[n], but the object name is EditDelay followed by the number.
    // EditDelay without a number is the power-off delay on the Basic page.
    EditDelayOut[n] = MakeEdit(QByteArray("EditDelay" + num).constData(), QStringLiteral("0"), z8);
    EditDelayOut[n]->setFixedWidth(48);
    // Uses explicit bounds, 0 to kRelayDelayMaxSeconds, rather than looking up a field row for the
    // edit. The edit's "0" makes the position start at 0.
    UpDownDelay[n] =
        MakeUpDown(QByteArray("UpDownDelay" + num).constData(), EditDelayOut[n], 0,
                   kRelayDelayMaxSeconds, z8);
    l8->addWidget(ComboBoxOut[n], n, 1);
    l8->addWidget(ComboBoxLogic[n], n, 2);
    l8->addWidget(Pair(EditDelayOut[n], UpDownDelay[n], z8), n, 3);
  }
  l8->setColumnStretch(4, 1);

  // The left column keeps its natural width and the output groups take the rest. The two output
  // groups are stacked in one column, so whichever is hidden gives its place to the other.
  Columns(page, {{g26, g17, GroupBoxInputAddVX1VX2}, {GroupBoxOutputZ4A, GroupBoxOutputZ8A}},
          {0, 1});
}

void EditorPages::BuildServiceTab() {
  QWidget* page = AddPage(ServiceTab, "ServiceTab", QStringLiteral("Service"));
  QGridLayout* pg = PageGrid(page);
  QGroupBox* g22 =
      MakeGroup("GroupBox22", QStringLiteral(" Output nominal power reduction "), page);
  QGridLayout* l = Grid(g22);
  l->addWidget(MakeLabel("LabelServiceNominal", QStringLiteral("Nominal"), g22), 0, 1);
  l->addWidget(MakeLabel("LabelServiceReduced", QStringLiteral("Reduced"), g22), 0, 2);
  l->addWidget(MakeLabel("LabelPowerKVA", QStringLiteral("Power kVA"), g22), 1, 0);
  // The nominal column is read-only throughout. In the reduced column only the kVA and kW values
  // can be typed; the power factor there is read-only too.
  EditPowerKVANominal = MakeEdit("EditPowerKVANominal", QString(), g22, true);
  EditPowerKVAReduced = MakeEdit("EditPowerKVAReduced", QString(), g22);
  l->addWidget(EditPowerKVANominal, 1, 1);
  l->addWidget(EditPowerKVAReduced, 1, 2);
  l->addWidget(MakeLabel("LabelPowerKW", QStringLiteral("Power kW"), g22), 2, 0);
  EditPowerKWNominal = MakeEdit("EditPowerKWNominal", QString(), g22, true);
  EditPowerKWReduced = MakeEdit("EditPowerKWReduced", QString(), g22);
  l->addWidget(EditPowerKWNominal, 2, 1);
  l->addWidget(EditPowerKWReduced, 2, 2);
  l->addWidget(MakeLabel("LabelPowerFactor", QStringLiteral("Power factor"), g22), 3, 0);
  EditPowerFactorNominal = MakeEdit("EditPowerFactorNominal", QString(), g22, true);
  EditPowerFactorReduced = MakeEdit("EditPowerFactorReduced", QString(), g22, true);
  l->addWidget(EditPowerFactorNominal, 3, 1);
  l->addWidget(EditPowerFactorReduced, 3, 2);
  l->setColumnStretch(3, 1);
  pg->addWidget(g22, 0, 0);
  // The group stands in column 0 alone, and the count of 2 gives an empty second column the same
  // stretch, so the group covers about half the width.
  FinishPage(pg, 2);
}

// ---------------------------------------------------------------------------------------------

void EditorPages::ConnectHandlers() {
  // Connects the controls to the rule methods. It must run after all pages are built, because it
  // uses control pointers from the Basic, Advanced, Battery, Battery Test, Bypass and external I/O
  // pages. Run it once: a second run would connect each signal again and call the handlers twice.
  // The four helpers drop the signal's argument, so the handlers take none. toggled reports
  // changes made by code as well as by the user, but not a set to the same state.
  auto onToggle = [this](QCheckBox* box, void (EditorPages::*handler)()) {
    connect(box, &QCheckBox::toggled, this, [this, handler](bool) { (this->*handler)(); });
  };
  // Moving the selection within a set emits toggled twice, off for the old button and on for the
  // new one. Only the "on" is passed, so a single handler runs. Selecting a button from code
  // triggers it as well.
  auto onChecked = [this](QRadioButton* r, void (EditorPages::*handler)()) {
    connect(r, &QRadioButton::toggled, this, [this, handler](bool on) {
      if (on) (this->*handler)();
    });
  };
  // activated is sent only when the user picks an item, even the same one again. Code that sets
  // the index of one of these lists has to call the rule itself if it wants the effect.
  auto onActivated = [this](QComboBox* c, void (EditorPages::*handler)()) {
    connect(c, &QComboBox::activated, this, [this, handler](int) { (this->*handler)(); });
  };
  // textChanged follows each keystroke and also setText when the text really changes. The handlers
  // therefore see half-typed numbers and empty text, and one that rewrites its own edit would be
  // called again.
  auto onText = [this](QLineEdit* e, void (EditorPages::*handler)()) {
    connect(e, &QLineEdit::textChanged, this, [this, handler](const QString&) { (this->*handler)(); });
  };

  onActivated(ComboBoxMode, &EditorPages::ComboBoxModeChange);
  onActivated(ComboBoxBypassMode, &EditorPages::ComboBoxBypassModeChange);
  onActivated(ComboBoxPowerShare, &EditorPages::ComboBoxPowerShareChange);
  onActivated(ComboBoxInternalCharger, &EditorPages::ComboBoxInternalChargerChange);
  onActivated(ComboBoxInternalChargerVX1VX2, &EditorPages::ComboBoxInternalChargerVX1VX2Change);
  onActivated(ComboBoxInput1, &EditorPages::ComboBoxInput1Change);
  // Rows 1 to 4 have handlers for the function, the arrows and leaving the delay edit.
  // RunExitHandler tests the same range, so the two loops have to be changed together. n is
  // captured by value; each connection keeps its own row number.
  for (int n = 1; n <= 4; ++n) {
    connect(ComboBoxOut[n], &QComboBox::activated, this, [this, n](int) { ComboBoxOutChange(n); });
    connect(UpDownDelay[n], &UpDown::clicked, this, [this, n](bool) { UpDownDelayClick(n); });
    EditDelayOut[n]->installEventFilter(this);
  }
  // Like the delay edits, these two are checked when the user leaves them, not at each keystroke.
  // The event filter catches that and RunExitHandler picks the method, so a new edit of this kind
  // needs both a filter here and a branch there.
  EditPowerKVAReduced->installEventFilter(this);
  EditPowerKWReduced->installEventFilter(this);

  onText(EditVoltage, &EditorPages::EditVoltageChange);
  // This edit is read-only, so its handler runs only when code sets a different text.
  onText(EditInternal, &EditorPages::EditInternalChange);
  onText(EditExternal, &EditorPages::EditExternalChange);
  onText(EditAdditionalCharger, &EditorPages::EditAdditionalChargerChange);

  onChecked(RadioButtonNominal, &EditorPages::RadioButtonNominalClick);
  onChecked(RadioButtonNominal208, &EditorPages::RadioButtonNominal208Click);
  onChecked(RadioButtonNominal200, &EditorPages::RadioButtonNominal200Click);
  onChecked(RadioButtonOne, &EditorPages::RadioButtonOneClick);
  onChecked(RadioButtonTwo, &EditorPages::RadioButtonTwoClick);
  onChecked(RadioButtonCyc, &EditorPages::RadioButtonCycClick);
  onChecked(RadioButtonCustom, &EditorPages::RadioButtonCustomClick);
  onChecked(RadioButtonHour, &EditorPages::RadioButtonHourClick);
  onChecked(RadioButtonDay, &EditorPages::RadioButtonDayClick);
  onChecked(RadioButtonMonth, &EditorPages::RadioButtonMonthClick);
  onChecked(RadioButtonZ4A, &EditorPages::RadioButtonZ4AClick);
  onChecked(RadioButtonZ8A, &EditorPages::RadioButtonZ8AClick);

  onToggle(CheckBoxAutorestart, &EditorPages::CheckBoxAutorestartClick);
  onToggle(CheckBoxLoad, &EditorPages::CheckBoxLoadClick);
  onToggle(CheckBoxPower, &EditorPages::CheckBoxPowerClick);
  onToggle(CheckBoxAutonomy, &EditorPages::CheckBoxAutonomyClick);
  onToggle(CheckBoxTimerOn, &EditorPages::CheckBoxTimerOnClick);
  onToggle(CheckBoxTimerOff, &EditorPages::CheckBoxTimerOffClick);
  onToggle(CheckBoxEnableConfig, &EditorPages::CheckBoxEnableConfigClick);
  onToggle(CheckBoxEnableCommand, &EditorPages::CheckBoxEnableCommandClick);
  onToggle(CheckBoxEnableSynch, &EditorPages::CheckBoxEnableSynchClick);
  onToggle(CheckBoxCommon, &EditorPages::CheckBoxCommonClick);
  onToggle(CheckBoxWithout, &EditorPages::CheckBoxWithoutClick);
  onToggle(CheckBoxAutomaticBattery, &EditorPages::CheckBoxAutomaticBatteryClick);
}

// Finds the leave method that belongs to an edit by comparing pointers. It is shared by
// eventFilter and FinishFocusedEdit, so both ways of leaving an edit give the same result. Returns
// false for any other object, which callers may pass freely.
bool EditorPages::RunExitHandler(const QObject* edit) {
  for (int n = 1; n <= 4; ++n)
    if (edit == EditDelayOut[n]) {
      EditDelayExit(n);
      return true;
    }
  if (edit == EditPowerKVAReduced) {
    EditPowerKVAReducedExit();
    return true;
  }
  if (edit == EditPowerKWReduced) {
    EditPowerKWReducedExit();
    return true;
  }
  return false;
}

// Runs the leave rule for the edit that still has the focus, before its values are gathered. A
// menu leaves the focus reason as a popup, which eventFilter ignores, so without this call the
// last typed value would be taken unchecked. The edit keeps the focus, and leaving it later runs
// the same rule again; the rules have to tolerate a second run on the same text.
void EditorPages::FinishFocusedEdit() {
  const QWidget* window = pageControl_->window();
  if (!window) return;
  // The window's own focusWidget() remembers the focused child even while another window is
  // active, where the application-wide one would not name it.
  const QWidget* focused = window->focusWidget();
  // The focus may be outside the pages or nowhere at all; in both cases there is nothing to
  // finish.
  if (focused && pageControl_->isAncestorOf(focused)) RunExitHandler(focused);
}

bool EditorPages::eventFilter(QObject* watched, QEvent* event) {
  // "Exit" handlers: the edit lost the focus to another control of the window. Focus lost
  // because another window became active (a message box) or a menu opened is not leaving the
  // edit; whatever the menu or the tool bar then gathers finishes the edit first
  // (FinishFocusedEdit).
  if (event->type() == QEvent::FocusOut) {
    // The cast is valid because the type was tested just above. Tab and mouse click arrive with
    // their own reasons and run the rule; switching to another window or opening a menu does not.
    const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
    if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
      RunExitHandler(watched);
  }
  // The event is passed on whether or not a rule ran, so the edit still handles its own loss of
  // focus. The filter comes first: the rule has already run when the edit sees the event.
  return QObject::eventFilter(watched, event);
}

}  // namespace marvolen
