/*
 * Builds the Restore tab: an options group bound to the core's restore run, and a files group with
 * the archive folder, the run history chart, the archive listing with its popup menu, and the
 * entries grid of the chosen archive. Every user action writes straight into runs_->Restore() or
 * runs_->Browser(), and most then call Refresh, which reads all state back from the core and
 * repaints each widget. The showing_ flag is set for the whole of Refresh, so the signals its own
 * updates raise are not sent back to the core. The menu is built after both groups, because it
 * connects to the listing and its selection model.
 */
#include "gui/restore_page.h"

#include <QAction>
#include <QActionGroup>
#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QRadioButton>
#include <QTableView>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include "app/restore/zip_file_operations.h"
#include "gui/gui_support.h"
#include "gui/run_history_view.h"
#include "gui/text_grid_model.h"

namespace kzb::gui {

namespace {

// field: the caption of the folder field the button fills, told to assistive technology.
QToolButton* BrowseButton(QWidget* parent, const char* name, const QString& field) {
  auto* button = Named(new QToolButton(parent), name);
  button->setIcon(ProgramIcon("folder"));
  button->setToolTip("Please select directory");
  SetAccessible(button, "Please select directory", field);
  return button;
}

// Makes a read-only grid with no row header and rows one font line plus 4 px high (a 16 px font
// gives 20 px rows); columns can be dragged, and the last one takes the spare width.
QTableView* Grid(QWidget* parent, const char* name, TextGridModel* model) {
  auto* view = Named(new QTableView(parent), name);
  view->setModel(model);
  view->verticalHeader()->hide();
  view->verticalHeader()->setDefaultSectionSize(view->fontMetrics().height() + 4);
  view->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
  view->horizontalHeader()->setStretchLastSection(true);
  view->setEditTriggers(QAbstractItemView::NoEditTriggers);
  view->setWordWrap(false);
  view->setAlternatingRowColors(false);
  return view;
}

}  // namespace

RestorePage::RestorePage(app::Application& app, app::MainRuns& runs, QWidget* parent)
    : QWidget(parent), app_(&app), runs_(&runs) {
  setObjectName("TabRestore");
  const int char_width = fontMetrics().averageCharWidth();
  // Both groups must exist before BuildListingMenu, which connects to listing_ and its selection
  // model.
  QGroupBox* options = BuildOptionsGroup(char_width);
  QGroupBox* files = BuildFilesGroup(char_width);
  BuildListingMenu();

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(options);
  // Stretch 1 gives all spare height to the files group; the options group keeps its natural
  // height.
  layout->addWidget(files, 1);
  // Runs after every label has its buddy, so each control can be named from its label.
  NameControlsFromLabels(this);
  // Fills every widget from the core's current state.
  Refresh();
}

QGroupBox* RestorePage::BuildOptionsGroup(int char_width) {
  app::RestoreRun& restore = runs_->Restore();
  auto* options = Named(new QGroupBox("Options", this), "GroupRestoreOptions");
  auto* dest_label = new QLabel("Extract to:", options);
  dest_dir_ = Named(new QLineEdit(options), "DirectoryRestore");
  dest_label->setBuddy(dest_dir_);
  auto* dest_browse = BrowseButton(options, "DirectoryRestoreBrowse", "Extract to");
  auto* password_label = new QLabel("Input Password ( If has ):", options);
  password_ = Named(new QLineEdit(options), "EditRestorePassword");
  UseStarPasswordCharacter(password_);
  password_label->setBuddy(password_);
  auto* mode_label = new QLabel("Overwrite Mode:", options);
  mode_prompt_ = Named(new QRadioButton("Prompt Before  Overwrite", options), "RadioPrompt");
  mode_always_ = Named(new QRadioButton("Always", options), "RadioAlways");
  mode_never_ = Named(new QRadioButton("Never", options), "RadioNever");
  mode_newer_ = Named(new QRadioButton("If Newer", options), "RadioNewer");
  mode_older_ = Named(new QRadioButton("If Older", options), "RadioOlder");
  auto* modes = new QButtonGroup(options);
  const std::pair<QRadioButton*, zip::TUZOverwriteMode> mode_buttons[] = {
      {mode_prompt_, zip::TUZOverwriteMode::Prompt},
      {mode_always_, zip::TUZOverwriteMode::Always},
      {mode_never_, zip::TUZOverwriteMode::Never},
      {mode_newer_, zip::TUZOverwriteMode::ifNewer},
      {mode_older_, zip::TUZOverwriteMode::ifOlder}};
  for (const auto& [radio, mode] : mode_buttons) {
    modes->addButton(radio);
    // mode is copied into the capture because a structured binding cannot be captured directly.
    // Only a button turning on writes a mode, so a switch writes once and not also for the button
    // turning off.
    connect(radio, &QRadioButton::toggled, this, [this, mode = mode](bool on) {
      if (on && !showing_) runs_->Restore().SetOverwriteMode(mode);
    });
  }
  use_folders_ = Named(new QCheckBox("Use Original Folder Names", options), "CheckBoxUseFolder");
  // Both initial values are set before their change handlers are connected, so loading them writes
  // nothing back.
  dest_dir_->setText(Q(restore.DestDir()));
  use_folders_->setChecked(restore.UseFolderNames());
  connect(dest_dir_, &QLineEdit::textChanged, this,
          [this](const QString& text) { runs_->Restore().SetDestDir(S(text)); });
  connect(dest_browse, &QToolButton::clicked, this, &RestorePage::ChooseDestination);
  // The password goes to the core on each keystroke; Refresh never reads it back.
  connect(password_, &QLineEdit::textChanged, this,
          [this](const QString& text) { runs_->Restore().SetPassword(S(text)); });
  connect(use_folders_, &QCheckBox::toggled, this, [this](bool on) { runs_->Restore().SetUseFolderNames(on); });

  auto* dest_row = new QHBoxLayout;
  dest_row->addWidget(dest_dir_, 1);
  dest_row->addWidget(dest_browse);
  auto* mode_row = new QHBoxLayout;
  for (QRadioButton* r : {mode_prompt_, mode_always_, mode_never_, mode_newer_, mode_older_}) mode_row->addWidget(r);
  mode_row->addStretch();
  // Row 0 holds destination and password side by side, row 1 the modes across columns 1 to 3, row
  // 2 the checkbox across all four columns.
  auto* options_grid = new QGridLayout(options);
  options_grid->addWidget(dest_label, 0, 0);
  options_grid->addLayout(dest_row, 0, 1);
  options_grid->addWidget(password_label, 0, 2);
  options_grid->addWidget(password_, 0, 3);
  options_grid->addWidget(mode_label, 1, 0);
  options_grid->addLayout(mode_row, 1, 1, 1, 3);
  options_grid->addWidget(use_folders_, 2, 0, 1, 4);
  // Column 1 (the destination) takes twice the spare width that column 3 (the password) takes.
  options_grid->setColumnStretch(1, 2);
  options_grid->setColumnStretch(3, 1);
  dest_dir_->setMinimumWidth(char_width * 36);
  return options;
}

QGroupBox* RestorePage::BuildFilesGroup(int char_width) {
  auto* files = Named(new QGroupBox("Files", this), "GroupFiles");
  auto* folder_label = new QLabel("Zip folder:", files);
  folder_ = Named(new QLineEdit(files), "DirectoryView");
  // The folder changes only through its browse button (ChooseArchiveFolder), and Refresh shows the
  // browser's folder.
  folder_->setReadOnly(true);
  folder_label->setBuddy(folder_);
  auto* folder_browse = BrowseButton(files, "DirectoryViewBrowse", "Zip folder");
  connect(folder_browse, &QToolButton::clicked, this, &RestorePage::ChooseArchiveFolder);

  // The project's runs above the archives they wrote; a click on a run selects its archive below.
  auto* history_label = new QLabel("Run history:", files);
  history_ = new RunHistoryView(files);
  history_->setToolTip("Click a run to select its archive");
  history_label->setBuddy(history_);
  connect(history_, &RunHistoryView::BarActivated, this, &RestorePage::HistoryBarActivated);

  auto* listing_label = new QLabel("Zip file list:", files);
  listing_model_ = new TextGridModel({"Filename", "Size(KB)", "Date"}, this);
  listing_ = Grid(files, "StringGridZipfilename", listing_model_);
  listing_->setSelectionBehavior(QAbstractItemView::SelectRows);
  // A contiguous selection matches the browser's model of a selection as one top-to-bottom block.
  listing_->setSelectionMode(QAbstractItemView::ContiguousSelection);
  listing_->setToolTip("Right-click it to open menu\nDouble-click it to open file\nShift+click to select multi-file");
  // Right-clicks raise customContextMenuRequested, which BuildListingMenu connects to show the
  // menu.
  listing_->setContextMenuPolicy(Qt::CustomContextMenu);
  listing_->setMinimumSize(char_width * 60, fontMetrics().height() * 10);
  listing_->setColumnWidth(0, char_width * 34);
  // The size column is as wide as its header text plus three average characters.
  listing_->setColumnWidth(1, fontMetrics().horizontalAdvance("Size(KB)") + char_width * 3);
  listing_label->setBuddy(listing_);
  SetAccessible(listing_, "Zip file list", listing_->toolTip());
  zip_number_ = Named(new QLabel("(Total 0 files)", files), "LabelZipNumber");

  auto* entries_label = new QLabel("Zip file details:", files);
  entries_model_ = new TextGridModel({"Filename", "Size(B)", "Path"}, this);
  entries_ = Grid(files, "StringGrid1", entries_model_);
  entries_->setSelectionBehavior(QAbstractItemView::SelectItems);
  entries_->setSelectionMode(QAbstractItemView::SingleSelection);
  entries_->setMinimumSize(char_width * 60, fontMetrics().height() * 8);
  entries_->setColumnWidth(0, char_width * 34);
  // Wide enough for a ten-digit byte count plus two characters.
  entries_->setColumnWidth(1, fontMetrics().horizontalAdvance("0000000000") + char_width * 2);
  entries_label->setBuddy(entries_);
  SetAccessible(entries_, "Zip file details");
  file_number_ = Named(new QLabel("(Total 0 files)", files), "LabelfileNumber");

  auto* folder_row = new QHBoxLayout;
  folder_row->addWidget(folder_label);
  folder_row->addWidget(folder_, 1);
  folder_row->addWidget(folder_browse);
  auto* listing_head = new QHBoxLayout;
  listing_head->addWidget(listing_label);
  listing_head->addStretch();
  listing_head->addWidget(zip_number_);
  auto* entries_head = new QHBoxLayout;
  entries_head->addWidget(entries_label);
  entries_head->addStretch();
  entries_head->addWidget(file_number_);
  auto* files_layout = new QVBoxLayout(files);
  files_layout->addLayout(folder_row);
  // The history beside the listing: it costs the page no height.
  auto* history_column = new QVBoxLayout;
  history_column->addWidget(history_label);
  history_column->addWidget(history_, 1);
  auto* listing_column = new QVBoxLayout;
  listing_column->addLayout(listing_head);
  listing_column->addWidget(listing_, 1);
  auto* listing_row = new QHBoxLayout;
  // The listing takes 3 parts of the row's width and the history 2.
  listing_row->addLayout(listing_column, 3);
  listing_row->addLayout(history_column, 2);
  // The listing row gets 3 parts of the spare height and the entries grid 2.
  files_layout->addLayout(listing_row, 3);
  files_layout->addLayout(entries_head);
  files_layout->addWidget(entries_, 2);
  return files;
}

void RestorePage::HistoryBarActivated(int index) {
  // An empty name means the run has no archive to restore, and the click does nothing.
  const std::string archive = history_->History().ArchiveToRestore(static_cast<std::size_t>(index));
  if (archive.empty()) return;
  // Guarded runs the selection through the application's UI; Refresh then shows the new selection
  // and its entries.
  Guarded(app_->Ui(), [&] { runs_->Browser().SelectArchive(archive); });
  Refresh();
}

// The listing's menu: sort order, open, copy and delete.
void RestorePage::BuildListingMenu() {
  // The sort actions sit in two exclusive groups, so at most one field and one direction are
  // checked. Whatever was clicked, Refresh then sets the checks from the settings.
  menu_ = Named(new QMenu(this), "PopupMenuString");
  QMenu* sort = menu_->addMenu("Files Sort");
  sort->setObjectName("Sort1");
  auto* fields = new QActionGroup(this);
  auto* directions = new QActionGroup(this);
  // Captures sort by reference, which is safe because the lambda is only called within this
  // function; the slot inside it captures item by value.
  auto sort_item = [&](QActionGroup* group, const char* text, app::SortMenuItem item) {
    QAction* action = sort->addAction(text);
    action->setCheckable(true);
    group->addAction(action);
    connect(action, &QAction::triggered, this, [this, item] {
      Guarded(app_->Ui(), [&] { runs_->Browser().PopupmenuAscClick(item); });
      Refresh();
    });
    return action;
  };
  by_name_ = sort_item(fields, "By name", app::SortMenuItem::kByName);
  by_size_ = sort_item(fields, "By size", app::SortMenuItem::kBySize);
  by_date_ = sort_item(fields, "By date", app::SortMenuItem::kByDate);
  sort->addSeparator();
  ascending_ = sort_item(directions, "Ascending", app::SortMenuItem::kAscending);
  descending_ = sort_item(directions, "Descending", app::SortMenuItem::kDescending);
  // Kept so PrepareMenu can hide it along with the file commands; verify_ stays visible.
  separator_ = menu_->addSeparator();
  open_ = menu_->addAction("Open Zip File");
  open_->setObjectName("OpenZipFile1");
  copy_ = menu_->addAction("Copy the Zip File to...");
  copy_->setObjectName("MenuCopy");
  delete_ = menu_->addAction("Delete Zip Files Selected");
  delete_->setObjectName("menuDelete");
  menu_->addSeparator();
  verify_ = menu_->addAction("Verify the Project's Backups");
  verify_->setObjectName("menuVerify");
  connect(verify_, &QAction::triggered, this, [this] {
    Guarded(app_->Ui(), [&] { runs_->VerifySelectedProject(); });
    Refresh();
  });
  connect(open_, &QAction::triggered, this, &RestorePage::OpenCurrent);
  connect(copy_, &QAction::triggered, this, &RestorePage::CopyCurrent);
  connect(delete_, &QAction::triggered, this, &RestorePage::DeleteSelected);
  // pos is in viewport coordinates, so it is mapped from the viewport. PrepareMenu runs first so
  // the item visibility fits the current browser state.
  connect(listing_, &QTableView::customContextMenuRequested, this, [this](const QPoint& pos) {
    PrepareMenu();
    menu_->popup(listing_->viewport()->mapToGlobal(pos));
  });
  // Opens the browser's current archive, not the clicked index.
  connect(listing_, &QTableView::doubleClicked, this, [this] { OpenCurrent(); });
  // Both signals go to one handler; it returns early when the browser already holds the same
  // single row.
  connect(listing_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          &RestorePage::ListingSelectionChanged);
  connect(listing_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          &RestorePage::ListingSelectionChanged);
}

void RestorePage::Refresh() {
  // While set, the radio toggles and selection signals raised below are ignored.
  showing_ = true;
  // Left empty when no project is selected, so the chart shows its no-runs text.
  app::RunHistory history;
  if (app_->Projects().HasSelection()) {
    history =
        app::RunHistory(app_->ReadRunRecords(), app_->Projects().SelectedName(), app_->GetClock().Now().ToUnixTime());
  }
  history_->SetHistory(std::move(history));
  const app::ArchiveBrowser& browser = runs_->Browser();
  // Set only on a change, to avoid needless textChanged signals.
  if (folder_->text() != Q(browser.Folder())) folder_->setText(Q(browser.Folder()));
  QVector<QStringList> rows;
  rows.reserve(static_cast<int>(browser.Rows().size()));
  for (const app::ArchiveRow& row : browser.Rows()) rows.push_back({Q(row.name), Q(row.size_kb), Q(row.date)});
  // Each Refresh replaces all rows of both models.
  listing_model_->SetRows(std::move(rows));
  QVector<QStringList> entries;
  entries.reserve(static_cast<int>(browser.Entries().size()));
  for (const app::EntryRow& row : browser.Entries())
    entries.push_back({Q(row.name), Q(row.compressed_size), Q(row.path)});
  entries_model_->SetRows(std::move(entries));
  // The entries may now belong to another archive, so the view goes back to the top.
  entries_->scrollToTop();
  // An empty label from the browser is shown as the zero total.
  zip_number_->setText(
      Q(browser.ZipNumberLabel().empty() ? app::ArchiveBrowser::TotalLabel(0) : browser.ZipNumberLabel()));
  file_number_->setText(
      Q(browser.FileNumberLabel().empty() ? app::ArchiveBrowser::TotalLabel(0) : browser.FileNumberLabel()));
  // Must follow SetRows so the selection indices refer to the new rows.
  ShowSelection();

  const app::AppSettings& s = app_->Settings();
  by_name_->setChecked(s.sort_field == app::SortField::kName);
  by_size_->setChecked(s.sort_field == app::SortField::kSize);
  by_date_->setChecked(s.sort_field == app::SortField::kDate);
  ascending_->setChecked(!s.sort_descending);
  descending_->setChecked(s.sort_descending);

  const app::RestoreRun& restore = runs_->Restore();
  // Compared first, then set with signals blocked, so textChanged does not call SetDestDir with
  // the value just read from it.
  if (dest_dir_->text() != Q(restore.DestDir())) {
    const QSignalBlocker block(dest_dir_);
    dest_dir_->setText(Q(restore.DestDir()));
  }
  // The toggled signals these raise are dropped by the showing_ check in the radio handlers.
  mode_prompt_->setChecked(restore.OverwriteMode() == zip::TUZOverwriteMode::Prompt);
  mode_always_->setChecked(restore.OverwriteMode() == zip::TUZOverwriteMode::Always);
  mode_never_->setChecked(restore.OverwriteMode() == zip::TUZOverwriteMode::Never);
  mode_newer_->setChecked(restore.OverwriteMode() == zip::TUZOverwriteMode::ifNewer);
  mode_older_->setChecked(restore.OverwriteMode() == zip::TUZOverwriteMode::ifOlder);
  showing_ = false;
}

void RestorePage::ShowSelection() {
  const app::ArchiveBrowser& browser = runs_->Browser();
  QItemSelectionModel* selection = listing_->selectionModel();
  // Signals are blocked so this selection from code does not reach ListingSelectionChanged; that
  // is why the viewport is repainted by hand.
  const QSignalBlocker block(selection);
  selection->clearSelection();
  if (browser.CurrentRow() < 0) {
    listing_->viewport()->update();
    return;
  }
  // Selects the browser's block across all columns. For example, top 2, bottom 4 and current 4
  // select rows 2 to 4 and put the current index on (4, 0).
  const QItemSelection rows(listing_model_->index(browser.SelectionTop(), 0),
                            listing_model_->index(browser.SelectionBottom(), listing_model_->columnCount() - 1));
  selection->select(rows, QItemSelectionModel::Select);
  // NoUpdate moves the current index without changing the selection just made.
  selection->setCurrentIndex(listing_model_->index(browser.CurrentRow(), 0), QItemSelectionModel::NoUpdate);
  listing_->scrollTo(listing_model_->index(browser.CurrentRow(), 0));
  listing_->viewport()->update();
}

void RestorePage::ListingSelectionChanged() {
  // Ignores changes made by Refresh, and any change while the browser has no rows.
  if (showing_) return;
  app::ArchiveBrowser& browser = runs_->Browser();
  if (browser.Rows().empty()) return;
  const QModelIndex current = listing_->selectionModel()->currentIndex();
  const QModelIndexList rows = listing_->selectionModel()->selectedRows();
  if (!current.isValid() || rows.isEmpty()) return;
  // The selected rows come in no set order, so the block's top and bottom are their minimum and
  // maximum.
  int top = rows.front().row();
  int bottom = top;
  for (const QModelIndex& index : rows) {
    top = std::min(top, index.row());
    bottom = std::max(bottom, index.row());
  }
  const int row = current.row();
  if (top == bottom) {
    // This skips a repeat when both connected signals fire for the same single-row click.
    if (row == browser.CurrentRow() && browser.SelectionTop() == browser.SelectionBottom()) return;
    Guarded(app_->Ui(), [&] { browser.SelectRow(row); });
  } else {
    // Shift+click: the block from the anchor to the clicked row, whose entries are shown.
    if (row == bottom) {
      // The anchor is the end away from the current row. With rows 2 to 5 selected, a current row
      // of 5 gives SelectRange(2, 5), and a current row of 2 gives SelectRange(5, 2).
      browser.SelectRange(top, bottom);
    } else {
      browser.SelectRange(bottom, top);
    }
    Guarded(app_->Ui(), [&] { browser.ShowArchiveEntries(browser.CurrentName()); });
  }
  Refresh();
}

void RestorePage::PrepareMenu() {
  // The file commands and their separator show only when the browser reports file items as
  // visible.
  const bool visible = runs_->Browser().FileItemsVisible();
  separator_->setVisible(visible);
  open_->setVisible(visible);
  copy_->setVisible(visible);
  delete_->setVisible(visible);
}

void RestorePage::OpenCurrent() {
  app::ArchiveBrowser& browser = runs_->Browser();
  const std::string name = browser.CurrentName();
  // With no current archive the command does nothing.
  if (name.empty()) return;
  // Hands the archive's local file URL to the desktop opener.
  DesktopOpener()(QUrl::fromLocalFile(Q(browser.ArchivePath(name))));
  Refresh();
}

void RestorePage::CopyCurrent() {
  // CopyZipFile and DeleteSelectedZipFiles receive the browser and the UI and do their own user
  // interaction; Refresh then shows the result.
  Guarded(app_->Ui(), [this] { app::CopyZipFile(runs_->Browser(), app_->Ui()); });
  Refresh();
}

void RestorePage::DeleteSelected() {
  Guarded(app_->Ui(), [this] { app::DeleteSelectedZipFiles(runs_->Browser(), app_->Ui()); });
  Refresh();
}

void RestorePage::ChooseArchiveFolder() {
  // ChooseFolder starts at the browser's folder and overwrites folder only when it returns true;
  // otherwise nothing is set.
  std::string folder = runs_->Browser().Folder();
  Guarded(app_->Ui(), [&] {
    if (app_->Ui().ChooseFolder("Please select directory", folder)) runs_->Browser().SetFolder(folder);
  });
  Refresh();
}

void RestorePage::ChooseDestination() {
  // Starts from the text in the field. After a choice, Refresh writes the new destination back
  // into the field with its signals blocked.
  std::string folder = S(dest_dir_->text());
  Guarded(app_->Ui(), [&] {
    if (app_->Ui().ChooseFolder("Please select directory", folder)) runs_->Restore().SetDestDir(folder);
  });
  Refresh();
}

}  // namespace kzb::gui
