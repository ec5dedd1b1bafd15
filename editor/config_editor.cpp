#include "editor/config_editor.h"

#include <QTabWidget>

#include "editor/editor_pages.h"

namespace marvolen {

struct ConfigEditor::Impl {
  std::unique_ptr<EditorPages> pages;
};

ConfigEditor::ConfigEditor(QTabWidget* pageControl, const EditorHost& host, QObject* parent)
    : QObject(parent), d(std::make_unique<Impl>()) {
  d->pages = std::make_unique<EditorPages>(pageControl, host.records, host.context, host.prompt,
                                           host.window);
}

ConfigEditor::~ConfigEditor() = default;

void ConfigEditor::ShowRecords() { d->pages->ShowRecords(); }
bool ConfigEditor::GatherRecords() { return d->pages->GatherRecords(); }
void ConfigEditor::FillUpsVariantLists() { d->pages->FillUpsVariantLists(); }
void ConfigEditor::FillCpsVariantLists() { d->pages->FillCpsVariantLists(); }
void ConfigEditor::ApplyAccessLevel(int level) { d->pages->ApplyAccessLevel(level); }
void ConfigEditor::ApplyDecimalSeparator(QChar separator) {
  d->pages->ApplyDecimalSeparator(separator);
}

// The page checks are added by the validation work; until then every page passes.
bool ConfigEditor::ValidateCurrentPage() { return true; }

QTabWidget* ConfigEditor::PageControl() const { return d->pages->PageControl(); }
EditorPages& ConfigEditor::Pages() { return *d->pages; }

}  // namespace marvolen
