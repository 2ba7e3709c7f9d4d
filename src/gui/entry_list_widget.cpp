/*
 * Shows a vector of strings owned elsewhere as a single-selection list with four tool buttons
 * beside it, and edits that vector through the core's list operations. SetEntries attaches the
 * vector and draws it. Refresh redraws after outside changes and keeps the selected row when it
 * still exists. A button click goes to Run, which runs one operation under Guarded, redraws the
 * list and emits Changed only when the operation reported a change.
 */
#include "gui/entry_list_widget.h"

#include <QGridLayout>
#include <QLabel>
#include <QListWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/project/entry_lists.h"
#include "gui/gui_support.h"

namespace kzb::gui {

namespace {

struct ButtonLook {
  const char* icon;
  const char* hint;
};
constexpr std::array<ButtonLook, 4> kButtons = {{{"wildcard", "Select files by wildcard"},
                                                 {"filename", "Select files by filename"},
                                                 {"delete_item", "Delete a item"},
                                                 {"delete_all", "Delete all items"}}};

}  // namespace

EntryListWidget::EntryListWidget(const QString& caption, const QString& accessible_name, const QString& list_name,
                                 const std::array<const char*, 4>& button_names, app::UserInterface& ui,
                                 QWidget* parent)
    : QWidget(parent), ui_(&ui) {
  auto* label = new QLabel(caption, this);
  list_ = new QListWidget(this);
  list_->setObjectName(list_name);
  SetAccessible(list_, accessible_name);
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  label->setBuddy(list_);
  auto* column = new QVBoxLayout;
  column->setSpacing(2);
  // Button i takes its icon and hint from kButtons[i], its object name from button_names[i], and
  // its click runs operation i, so these orders and Run's switch must agree: 0 wildcard, 1
  // filename, 2 delete one, 3 delete all.
  for (std::size_t i = 0; i < buttons_.size(); ++i) {
    auto* button = new QToolButton(this);
    button->setObjectName(button_names[i]);
    button->setIcon(ProgramIcon(kButtons[i].icon));
    button->setIconSize(QSize(18, 18));
    button->setToolTip(kButtons[i].hint);
    // The same four buttons stand beside both lists: the description tells which list they change.
    SetAccessible(button, kButtons[i].hint, accessible_name);
    connect(button, &QToolButton::clicked, this, [this, i] { Run(static_cast<int>(i)); });
    buttons_[i] = button;
    column->addWidget(button);
  }
  column->addStretch();
  auto* grid = new QGridLayout(this);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setHorizontalSpacing(4);
  grid->setVerticalSpacing(2);
  grid->addWidget(label, 0, 0);
  grid->addWidget(list_, 1, 0);
  grid->addLayout(column, 1, 1);
  grid->setRowStretch(1, 1);
}

void EntryListWidget::SetEntries(std::vector<std::string>* entries) {
  entries_ = entries;
  Refresh();
}

void EntryListWidget::Refresh() {
  // Signals are blocked so clearing and refilling emit no selection changes. The row is read
  // before clear() drops it and is restored only if still in range: with row 2 selected and three
  // entries it stays, with two entries it is lost.
  const QSignalBlocker block(list_);
  const int selected = Selected();
  list_->clear();
  if (entries_ == nullptr) return;
  for (const std::string& entry : *entries_) list_->addItem(Q(entry));
  if (selected >= 0 && selected < list_->count()) Select(selected);
}

int EntryListWidget::Selected() const {
  const int row = list_->currentRow();
  // The current row can exist without being selected, so only a row whose item is selected counts.
  if (row < 0 || list_->item(row) == nullptr || !list_->item(row)->isSelected()) return -1;
  return row;
}

void EntryListWidget::Select(int index) {
  if (index < 0 || index >= list_->count()) {
    list_->clearSelection();
    list_->setCurrentRow(-1);
    return;
  }
  list_->setCurrentRow(index);
  list_->item(index)->setSelected(true);
}

void EntryListWidget::Run(int operation) {
  if (entries_ == nullptr) return;
  int selected = Selected();
  bool changed = false;
  // When the command throws, Guarded shows the error; changed then stays false and the list is not
  // redrawn.
  Guarded(*ui_, [&] {
    switch (operation) {
      case 0:
        changed = app::AddFromWildcard(*ui_, *entries_, selected);
        break;
      case 1:
        changed = app::AddFromFiles(*ui_, *entries_);
        break;
      case 2:
        changed = app::DeleteSelectedEntry(*ui_, *entries_, selected);
        break;
      case 3:
        // The clear is counted as a change without looking at any result.
        app::ClearEntries(*entries_, selected);
        changed = true;
        break;
      default:
        break;
    }
  });
  if (!changed) return;
  const QSignalBlocker block(list_);
  list_->clear();
  for (const std::string& entry : *entries_) list_->addItem(Q(entry));
  // Unlike Refresh, this selects whatever row selected holds after the operation; an out-of-range
  // value clears the selection.
  Select(selected);
  emit Changed();
}

}  // namespace kzb::gui
