/*
 * Holds two dialogs over a project file's wildcard masks. WildcardEditorDialog edits the mask list
 * through editor_, which is built on the project's INI file. Each button calls one editor
 * operation and then Refresh, which rebuilds the list widget from the editor, and Ok closes the
 * dialog only after the save succeeds. SelectByWildcardDialog picks a folder, through a drive
 * combo and a directory tree, and a mask from the project's drop-down list. folder_ holds the
 * chosen path, and because the file system model loads in the background, the tree is moved onto
 * that path each time a directory finishes loading. Its edit button opens the editor and reloads
 * the masks once the editor is accepted.
 */
#include "gui/wildcard_dialogs.h"

#include <QComboBox>
#include <QDir>
#include <QFileSystemModel>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QShortcut>
#include <QStorageInfo>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

#include "gui/gui_support.h"

namespace kzb::gui {

namespace {

// Help topic ids for OpenHelpTopic; each dialog's help key uses its own id, and the editor's Help
// button uses the same one.
constexpr int kEditWildcardHelp = 801;
constexpr int kSelectByWildcardHelp = 302;

// The hint serves as both the tooltip and the accessible name. Every button gets a 20×20 px icon.
QToolButton* ImageButton(QWidget* parent, const char* name, const char* icon, const QString& hint) {
  auto* button = new QToolButton(parent);
  button->setObjectName(name);
  button->setIcon(ProgramIcon(icon));
  button->setIconSize(QSize(20, 20));
  button->setToolTip(hint);
  SetAccessible(button, hint);
  button->setAutoRaise(false);
  return button;
}

void AddHelpKey(QDialog* dialog, int context) {
  // HelpContents is the platform's standard help key. The shortcut belongs to the dialog, so it
  // works while the dialog is the active window.
  auto* f1 = new QShortcut(QKeySequence::HelpContents, dialog);
  QObject::connect(f1, &QShortcut::activated, dialog, [context] { OpenHelpTopic(context); });
}

}  // namespace

// --- Edit Wildcard ------------------------------------------------------------------------------------

WildcardEditorDialog::WildcardEditorDialog(const std::string& project_file, app::UserInterface& ui, QWidget* parent)
    : QDialog(parent), ui_(&ui), editor_(platform::IniFile(project_file), ui) {
  setObjectName("TFormWildcard");
  setWindowTitle("Edit Wildcard");
  // Only a title and close button; together with the SetFixedSize constraint below, the dialog
  // cannot be resized.
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
  AddHelpKey(this, kEditWildcardHelp);

  auto* list_label = new QLabel("Wildcard list:", this);
  list_ = new QListWidget(this);
  list_->setObjectName("ListBox1");
  list_->setMinimumSize(list_label->fontMetrics().averageCharWidth() * 36, list_label->fontMetrics().height() * 10);
  list_label->setBuddy(list_);
  auto* edit_label = new QLabel("Add wildcard:", this);
  edit_ = new QLineEdit(this);
  edit_->setObjectName("Edit1");
  edit_->setToolTip("Please enter a new  wildcard");
  edit_label->setBuddy(edit_);

  auto* add = ImageButton(this, "SpNew", "add", "Add wildcard");
  auto* remove = ImageButton(this, "Button4", "delete_item", "Delete a item");
  auto* clear = ImageButton(this, "SpeedButton1", "delete_all", "Delete all items");
  auto* up = ImageButton(this, "SpeedButton3", "up", "Up a item");
  auto* down = ImageButton(this, "SpeedButton2", "down", "Down a item");
  auto* help = new QPushButton("Help", this);
  help->setObjectName("Button1");
  // None of the buttons is auto-default, so Enter in the edit field goes to returnPressed, which
  // adds a mask, rather than pressing Ok.
  help->setAutoDefault(false);
  auto* ok = new QPushButton("&Ok", this);
  ok->setObjectName("btnOk");
  ok->setAutoDefault(false);
  auto* cancel = new QPushButton("Can&cel", this);
  cancel->setObjectName("Button3");
  cancel->setAutoDefault(false);

  // User row changes go to the editor; Refresh blocks these signals while it rebuilds the list.
  connect(list_, &QListWidget::currentRowChanged, this, [this](int row) { editor_.Select(row); });
  connect(add, &QToolButton::clicked, this, &WildcardEditorDialog::AddClicked);
  connect(edit_, &QLineEdit::returnPressed, this, &WildcardEditorDialog::AddClicked);
  connect(remove, &QToolButton::clicked, this, [this] {
    // Only deletion runs under Guarded here; clearing and moving call the editor directly.
    Guarded(*ui_, [this] { editor_.DeleteSelected(); });
    Refresh();
  });
  connect(clear, &QToolButton::clicked, this, [this] {
    editor_.Clear();
    Refresh();
  });
  connect(up, &QToolButton::clicked, this, [this] {
    editor_.MoveUp();
    Refresh();
  });
  connect(down, &QToolButton::clicked, this, [this] {
    editor_.MoveDown();
    Refresh();
  });
  connect(help, &QPushButton::clicked, this, [] { OpenHelpTopic(kEditWildcardHelp); });
  connect(ok, &QPushButton::clicked, this, [this] {
    // accept() runs only when Guarded returns true, so otherwise the dialog stays open.
    if (Guarded(*ui_, [this] { editor_.Save(); })) accept();
  });
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

  auto* side = new QVBoxLayout;
  side->addWidget(remove);
  side->addWidget(clear);
  side->addSpacing(8);
  side->addWidget(up);
  side->addWidget(down);
  side->addStretch();
  auto* edit_row = new QHBoxLayout;
  edit_row->addWidget(edit_, 1);
  edit_row->addWidget(add);
  auto* grid = new QGridLayout;
  grid->addWidget(list_label, 0, 0);
  grid->addWidget(list_, 1, 0);
  grid->addLayout(side, 1, 1);
  grid->addWidget(edit_label, 2, 0);
  grid->addLayout(edit_row, 3, 0);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(help);
  buttons->addStretch();
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(grid);
  layout->addSpacing(6);
  layout->addLayout(buttons);
  layout->setSizeConstraint(QLayout::SetFixedSize);
  NameControlsFromLabels(this);
  Refresh();
}

void WildcardEditorDialog::showEvent(QShowEvent* event) {
  // Centered after the base show event so the fixed size is already known.
  QDialog::showEvent(event);
  CenterOnScreen(this);
}

void WildcardEditorDialog::AddClicked() {
  // The text is passed as typed, even when empty, and the field is cleared either way.
  editor_.Add(S(edit_->text()));
  edit_->clear();
  Refresh();
}

void WildcardEditorDialog::Refresh() {
  // Signals are blocked so clearing and refilling the list does not call editor_.Select.
  const QSignalBlocker block(list_);
  list_->clear();
  for (const std::string& mask : editor_.Masks()) list_->addItem(Q(mask));
  // A selection of -1 leaves no current row, and clearSelection also removes any highlight.
  list_->setCurrentRow(editor_.Selected());
  if (editor_.Selected() < 0) list_->clearSelection();
}

// --- Select files by wildcard -------------------------------------------------------------------------

QStringList SelectByWildcardDialog::BrowsableDrives() {
  // Starts with the root and the home folder, then adds each mounted volume that is valid, ready,
  // not one of the listed pseudo file system types and not under the four system prefixes.
  // Duplicates are skipped, so order is first seen.
  QStringList drives = {"/", QDir::homePath()};
  for (const QStorageInfo& volume : QStorageInfo::mountedVolumes()) {
    if (!volume.isValid() || !volume.isReady()) continue;
    const QByteArray type = volume.fileSystemType();
    static const QList<QByteArray> kPseudo = {
        "proc",     "sysfs",      "tmpfs",     "devtmpfs",    "devpts", "cgroup", "cgroup2",  "overlay",
        "squashfs", "securityfs", "debugfs",   "tracefs",     "mqueue", "pstore", "bpf",      "autofs",
        "fusectl",  "configfs",   "hugetlbfs", "binfmt_misc", "nsfs",   "ramfs",  "efivarfs", "rpc_pipefs"};
    if (kPseudo.contains(type)) continue;
    const QString root = volume.rootPath();
    if (root.startsWith("/proc") || root.startsWith("/sys") || root.startsWith("/dev") || root.startsWith("/run")) {
      continue;
    }
    if (!drives.contains(root)) drives.append(root);
  }
  return drives;
}

SelectByWildcardDialog::SelectByWildcardDialog(const std::string& project_file, app::UserInterface& ui, QWidget* parent)
    : QDialog(parent), project_file_(project_file), ui_(&ui) {
  setObjectName("TFormselectbyfilter");
  setWindowTitle("Select files by wildcard");
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
  AddHelpKey(this, kSelectByWildcardHelp);
  const int char_width = fontMetrics().averageCharWidth();
  const int line = fontMetrics().height();

  auto* drive_label = new QLabel("Drives:", this);
  drive_combo_ = new QComboBox(this);
  drive_combo_->setObjectName("DriveComboBox1");
  drive_combo_->addItems(BrowsableDrives());
  drive_label->setBuddy(drive_combo_);

  auto* dir_label = new QLabel("Directories:", this);
  folder_model_ = new QFileSystemModel(this);
  // Directories only, without "." and "..". Setting the root path to "/" starts the model's
  // background loading.
  folder_model_->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot);
  folder_model_->setRootPath("/");
  folder_view_ = new QTreeView(this);
  folder_view_->setObjectName("DirectoryListBox1");
  folder_view_->setModel(folder_model_);
  // Only the name column stays visible.
  for (int column = 1; column < folder_model_->columnCount(); ++column) folder_view_->hideColumn(column);
  folder_view_->setHeaderHidden(true);
  folder_view_->setMinimumSize(char_width * 44, line * 14);
  dir_label->setBuddy(folder_view_);

  auto* folder_caption = new QLabel("Folder name:", this);
  folder_label_ = new QLabel(this);
  folder_label_->setObjectName("labelFolder");
  // Plain text, so a path is never read as rich text.
  folder_label_->setTextFormat(Qt::PlainText);
  folder_label_->setWordWrap(true);
  folder_label_->setMinimumWidth(char_width * 44);

  auto* mask_label = new QLabel("Wildcard:", this);
  mask_combo_ = new QComboBox(this);
  mask_combo_->setObjectName("ComboBox1");
  mask_combo_->setEditable(true);
  // The combo is editable, but typed text is not added to the list; Mask() returns whatever is
  // shown.
  mask_combo_->setInsertPolicy(QComboBox::NoInsert);
  mask_label->setBuddy(mask_combo_);
  auto* edit_masks = ImageButton(this, "SpeedButton1", "edit_wildcard", "Edit Wildcard");

  auto* ok = new QPushButton("&Ok", this);
  ok->setObjectName("Button1");
  ok->setDefault(true);
  auto* cancel = new QPushButton("Can&cel", this);
  cancel->setObjectName("Button2");
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(edit_masks, &QToolButton::clicked, this, &SelectByWildcardDialog::EditMasks);
  // activated fires only on user choice, so SetFolder's own setCurrentIndex does not call back
  // here.
  connect(drive_combo_, &QComboBox::activated, this, &SelectByWildcardDialog::DriveChosen);
  // Each finished directory retries showing folder_, until the tree can reach it.
  connect(folder_model_, &QFileSystemModel::directoryLoaded, this, [this] { ShowCurrentFolder(); });
  // Tree moves by the user update folder_ and its label; ShowCurrentFolder blocks these signals
  // when it moves the tree itself.
  connect(folder_view_->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this](const QModelIndex& current) {
            if (current.isValid()) {
              folder_ = QDir::toNativeSeparators(folder_model_->filePath(current));
              folder_label_->setText(folder_);
            }
          });

  auto* mask_row = new QHBoxLayout;
  mask_row->addWidget(mask_combo_, 1);
  mask_row->addWidget(edit_masks);
  auto* grid = new QGridLayout;
  grid->addWidget(drive_label, 0, 0);
  grid->addWidget(drive_combo_, 1, 0);
  grid->addWidget(dir_label, 2, 0);
  grid->addWidget(folder_view_, 3, 0);
  grid->addWidget(folder_caption, 4, 0);
  grid->addWidget(folder_label_, 5, 0);
  grid->addWidget(mask_label, 6, 0);
  grid->addLayout(mask_row, 7, 0);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(grid);
  layout->addSpacing(6);
  layout->addLayout(buttons);
  layout->setSizeConstraint(QLayout::SetFixedSize);
  NameControlsFromLabels(this);

  FillMasks();
  // The drive combo was filled above, which SetFolder needs to pick a drive.
  SetFolder(QDir::currentPath());
}

void SelectByWildcardDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  CenterOnScreen(this);
}

QString SelectByWildcardDialog::Mask() const {
  return mask_combo_->currentText();
}

void SelectByWildcardDialog::SetFolder(const QString& folder) {
  const QString native = QDir::toNativeSeparators(QDir::cleanPath(folder));
  // The drive is the longest mount point the folder lies in.
  int best = 0;
  for (int i = 0; i < drive_combo_->count(); ++i) {
    const QString drive = drive_combo_->itemText(i);
    const QString prefix = drive.endsWith('/') ? drive : drive + "/";
    // The longest matching drive wins. With drives "/", "/home/u" and "/mnt/data", the folder
    // "/mnt/data/x" matches "/" and "/mnt/data", and index 2 is chosen. When nothing matches,
    // index 0 stays.
    if ((native == drive || native.startsWith(prefix)) && drive.size() > drive_combo_->itemText(best).size()) {
      best = i;
    }
  }
  // Setting the index from code does not emit activated, so DriveChosen is not called again.
  drive_combo_->setCurrentIndex(best);
  folder_ = native;
  folder_label_->setText(folder_);
  // If the model has not loaded this path yet, the index is invalid and directoryLoaded retries
  // later.
  ShowCurrentFolder();
}

void SelectByWildcardDialog::ShowCurrentFolder() {
  // The model reads folders in the background: the current one is shown once its parent is loaded.
  const QModelIndex index = folder_model_->index(folder_);
  if (!index.isValid()) return;
  const QSignalBlocker block(folder_view_->selectionModel());
  folder_view_->setCurrentIndex(index);
  folder_view_->scrollTo(index, QAbstractItemView::PositionAtCenter);
}

void SelectByWildcardDialog::DriveChosen(int index) {
  // The drive's root becomes the current folder.
  SetFolder(drive_combo_->itemText(index));
}

void SelectByWildcardDialog::FillMasks() {
  // Reads the list from the INI file on each call, so masks saved by the editor appear. A selected
  // index of 0 or more picks a list entry; otherwise the stored text is shown.
  app::MaskDropDown drop_down = app::LoadMaskDropDown(platform::IniFile(project_file_));
  mask_combo_->clear();
  for (const std::string& mask : drop_down.masks) mask_combo_->addItem(Q(mask));
  if (drop_down.selected >= 0) {
    mask_combo_->setCurrentIndex(drop_down.selected);
  } else {
    mask_combo_->setEditText(Q(drop_down.text));
  }
}

void SelectByWildcardDialog::EditMasks() {
  // The modal editor lives only for this call; the masks are reloaded only when it is accepted,
  // that is, after its save.
  WildcardEditorDialog editor(project_file_, *ui_, this);
  if (editor.exec() == QDialog::Accepted) FillMasks();
}

}  // namespace kzb::gui
