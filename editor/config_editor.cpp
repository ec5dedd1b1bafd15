#include "editor/config_editor.h"

#include <QTabWidget>
#include <QWidget>

namespace marvolen {

// Early skeleton: the pages exist so the main window can be linked and shown; their controls,
// show, gather and rules follow.
struct ConfigEditor::Impl {
  QTabWidget* pageControl = nullptr;
  EditorHost host;
};

ConfigEditor::ConfigEditor(QTabWidget* pageControl, const EditorHost& host, QObject* parent)
    : QObject(parent), d(std::make_unique<Impl>()) {
  d->pageControl = pageControl;
  d->host = host;
  static const char* const kPages[][2] = {
      {"BasicTab", "Basic"},       {"AdvancedTab", "Advanced"}, {"BypassTab", "Bypass"},
      {"BatteryTab", "Battery"},   {"BattTestTab", "Battery Test"},
      {"ExtTab", "External I-O"},  {"ServiceTab", "Service"}};
  for (const auto& p : kPages) {
    auto* page = new QWidget(pageControl);
    page->setObjectName(QString::fromLatin1(p[0]));
    pageControl->addTab(page, QString::fromLatin1(p[1]));
  }
  pageControl->setTabVisible(pageControl->count() - 1, false);
}

ConfigEditor::~ConfigEditor() = default;

void ConfigEditor::ShowRecords() {}
void ConfigEditor::GatherRecords() {}
void ConfigEditor::FillUpsVariantLists() {}
void ConfigEditor::FillCpsVariantLists() {}
void ConfigEditor::ApplyAccessLevel(int) {}
void ConfigEditor::ApplyDecimalSeparator(QChar) {}
bool ConfigEditor::ValidateCurrentPage() { return true; }
QTabWidget* ConfigEditor::PageControl() const { return d->pageControl; }

}  // namespace marvolen
