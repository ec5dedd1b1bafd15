/*
 * Forwards the editor's calls to its pages, which do the work of showing, gathering and checking.
 * The records, context and prompt are reached through copied pointers, so they must outlive the
 * editor.
 */
#include "editor/config_editor.h"

#include <QTabWidget>

#include "editor/editor_pages.h"
#include "editor/page_validation.h"

namespace marvolen {

struct ConfigEditor::Impl {
  std::unique_ptr<EditorPages> pages;
  EditorHost host;
};

ConfigEditor::ConfigEditor(QTabWidget* pageControl, const EditorHost& host, QObject* parent)
    : QObject(parent), d(std::make_unique<Impl>()) {
  d->host = host;
  d->pages = std::make_unique<EditorPages>(pageControl, host.records, host.context, host.prompt);
}

// Defined here because unique_ptr can delete Impl and EditorPages only where both are complete
// types.
ConfigEditor::~ConfigEditor() = default;

void ConfigEditor::ShowRecords() { d->pages->ShowRecords(); }
bool ConfigEditor::GatherRecords() { return d->pages->GatherRecords(); }
void ConfigEditor::FillUpsVariantLists() {
  d->pages->FillUpsVariantLists();
  // Emitted after the lists are filled, so a directly connected slot already finds the new ones.
  emit ProductKindChanged(ProductUps);
}
void ConfigEditor::FillCpsVariantLists() {
  d->pages->FillCpsVariantLists();
  emit ProductKindChanged(ProductCps);
}
void ConfigEditor::ApplyAccessLevel(int level) { d->pages->ApplyAccessLevel(level); }
void ConfigEditor::ApplyDecimalSeparator(QChar separator) {
  d->pages->ApplyDecimalSeparator(separator);
}

bool ConfigEditor::ValidateCurrentPage() {
  // If any of the three is null, the check is skipped and the page passes.
  if (!d->host.records || !d->host.context || !d->host.prompt) return true;
  return ValidateShowingPage(*d->pages, *d->host.records, *d->host.context, *d->host.prompt);
}

QTabWidget* ConfigEditor::PageControl() const { return d->pages->PageControl(); }
EditorPages& ConfigEditor::Pages() { return *d->pages; }

}  // namespace marvolen
