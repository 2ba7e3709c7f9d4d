/*
 * Builds the main window's widgets and connects every click, menu entry and timer tick to the core
 * through Command. Command raises command_depth_ around the work, then RefreshAll pulls everything
 * back from app_ and runs_, and SyncTimer matches the scheduler timer to the schedule. While
 * RefreshAll or AddProject set widgets from code, syncing_ and signal blockers keep those changes
 * from being read back as user clicks. command_depth_, modal_depth_ and close_pending_ decide when
 * a scheduler tick may run and when a requested close may finish; during a run, PumpEvents lets
 * the window repaint and respond while ApplyStates disables what must not be clicked.
 */
#include "gui/main_window.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QScreen>
#include <QShortcut>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <QWindow>

#include "app/common/data_dir.h"
#include "app/common/text_utils.h"
#include "app/project/app_settings.h"
#include "app/session/preferences.h"
#include "app/session/window_rules.h"
#include "gui/backup_page.h"
#include "gui/gui_support.h"
#include "gui/log_page.h"
#include "gui/preferences_dialog.h"
#include "gui/project_wizard_dialog.h"
#include "gui/restore_page.h"
#include "platform/path.h"
#include "zip/reader/vcl_unzip.h"
#include "zip/writer/vcl_zip.h"

namespace kzb::gui {

namespace {

constexpr int kMainWindowHelp = 1;
constexpr int kBackupPageHelp = 41;
constexpr int kRestorePageHelp = 6;
constexpr char kTrayHint[] = "Kestrova ZIP Backup. Right-click to backup";

QFrame* Separator(QWidget* parent) {
  auto* line = new QFrame(parent);
  line->setFrameShape(QFrame::VLine);
  line->setFrameShadow(QFrame::Sunken);
  return line;
}

// A project name as a menu caption: shown as it is, an ampersand is no accelerator mark.
QString Literal(const std::string& name) {
  // An ampersand is doubled so the menu shows it; "A&B" becomes "A&&B" and is shown as "A&B".
  return Q(name).replace('&', "&&");
}

}  // namespace

// The initialisers read options_, not the moved-from parameter; this works because options_ is
// declared first, and ui_ and clock_ are declared before app_, which holds references to both.
MainWindow::MainWindow(MainWindowOptions options)
    : QWidget(nullptr, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                           Qt::WindowCloseButtonHint),
      options_(std::move(options)),
      ui_(platform::IncludeTrailingSeparator(options_.data_dir) + app::kProjectFileName),
      notifier_(QString::fromStdString(options_.notification_bus)),
      secrets_(platform::OpenSystemSecretStore()),
      app_(options_.data_dir, ui_, clock_),
      runs_(app_) {
  app_.SetSecretStore(secrets_.get());
  setObjectName("TFormMain");
  setWindowTitle(MainWindowCaption());
  setWindowIcon(ProgramIcon("app"));
  ui_.SetParentWindow(this);
  ui_.SetNotifier(&notifier_);
  // Dialogs opened through ui_ are counted here, so QuestionOpen below also sees dialogs that are
  // not Qt modal widgets.
  ui_.OnModal = [this](bool open) { modal_depth_ += open ? 1 : -1; };

  QWidget* toolbar = BuildToolbar();
  pages_ = new QTabWidget(this);
  pages_->setObjectName("PageControl1");
  backup_page_ = new BackupPage(app_, pages_);
  restore_page_ = new RestorePage(app_, runs_, pages_);
  log_page_ = new LogPage(app_, pages_);
  pages_->addTab(backup_page_, "Backup ");
  pages_->addTab(restore_page_, "Restore");
  pages_->addTab(log_page_, "Log");
  connect(pages_, &QTabWidget::currentChanged, this, [this](int index) {
    // RefreshAll and AddProject set the tab from the core's state; without this guard each of
    // those would come back as a user page change and run a nested command.
    if (syncing_) return;
    // The tab index is cast to app::MainPage, so the tabs must be added in the enum's order;
    // RefreshAll casts the other way.
    Command([this, index] { runs_.ActivatePage(static_cast<app::MainPage>(index)); });
  });
  progress_ = new QProgressBar(this);
  progress_->setObjectName("ProgressBar1");
  progress_->setRange(0, 100);
  progress_->setValue(0);
  progress_->setTextVisible(false);
  progress_->setFixedHeight(fontMetrics().height());
  SetAccessible(progress_, "Progress", "How far the backup or restore has come");

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(6, 4, 6, 6);
  layout->setSpacing(4);
  layout->addWidget(toolbar);
  layout->addWidget(pages_, 1);
  layout->addWidget(progress_);
  // The window takes the size its contents ask for and cannot be resized by the user.
  layout->setSizeConstraint(QLayout::SetFixedSize);

  timer_ = new QTimer(this);
  timer_->setObjectName("Timer1");
  // The timer is only set up here; SyncTimer starts and stops it according to the schedule.
  timer_->setInterval(app::kSchedulerPeriodMs);
  connect(timer_, &QTimer::timeout, this, &MainWindow::TimerTick);

  // The runs report progress and let the window work while they run.
  runs_.OnProgress = [this](int percent) {
    progress_->setValue(percent);
    PumpEvents();
  };
  // Both zip engines call back while they work; the window then paints and answers through
  // PumpEvents.
  runs_.Backup().Writer().OnProcessMessages = [this](zip::TVCLUnZip&) { PumpEvents(); };
  runs_.Reader().OnProcessMessages = [this](zip::TVCLUnZip&) { PumpEvents(); };
  // Ticks stand aside while any dialog of the window is open: a scheduled run would otherwise load
  // another project into the window under it.
  runs_.Scheduler().QuestionOpen = [this] { return modal_depth_ > 0 || QApplication::activeModalWidget() != nullptr; };
  // F1: the help topic of the page shown (the main window's own topic on the Log page).
  auto* help = new QShortcut(QKeySequence::HelpContents, this);
  connect(help, &QShortcut::activated, this, [this] {
    const int page = pages_->currentIndex();
    // Page 0 is Backup, 1 is Restore, and any other index uses the main window's topic.
    OpenHelpTopic(page == 0 ? kBackupPageHelp : page == 1 ? kRestorePageHelp : kMainWindowHelp);
  });
  // The throttle in PumpEvents measures from here until the first event pump.
  pump_clock_.start();
  if (options_.use_tray) BuildTray();
}

// The run callbacks capture this; they are cleared so nothing calls back into the window's widgets
// while it is torn down.
MainWindow::~MainWindow() {
  runs_.OnProgress = nullptr;
  runs_.Backup().Writer().OnProcessMessages = nullptr;
  runs_.Reader().OnProcessMessages = nullptr;
  // An override cursor set by ApplyStates stays in effect for the whole application until it is
  // restored.
  if (wait_cursor_) QApplication::restoreOverrideCursor();
}

QWidget* MainWindow::BuildToolbar() {
  auto* bar = new QFrame(this);
  bar->setObjectName("PanelToolbar");
  bar->setFrameShape(QFrame::StyledPanel);
  auto* row = new QHBoxLayout(bar);
  row->setContentsMargins(4, 2, 4, 2);
  row->setSpacing(2);
  auto* label = new QLabel("Project:", bar);
  combo_ = new QComboBox(bar);
  combo_->setObjectName("comboProject");
  combo_->setMinimumWidth(fontMetrics().averageCharWidth() * 28);
  combo_->setMaxVisibleItems(20);
  combo_->setIconSize(QSize(16, 16));
  label->setBuddy(combo_);
  SetAccessible(combo_, "Project", "The project shown on the Backup page");
  // QComboBox::activated fires only on a user choice, so the refill and setCurrentIndex in
  // RefreshProjects do not select a project again.
  connect(combo_, &QComboBox::activated, this, [this](int index) {
    Command([this, index] {
      app_.Projects().Select(index);
      app_.LoadSelectedProject();
    });
  });
  row->addWidget(label);
  row->addWidget(combo_);

  // Each button is found later by its object name (ToolButton, ApplyStates), so the names here
  // must match the table in ApplyStates.
  auto button = [&](const char* name, const char* icon, const char* hint, auto handler) {
    auto* b = new QToolButton(bar);
    b->setObjectName(name);
    b->setIcon(ProgramIcon(icon));
    b->setIconSize(QSize(24, 24));
    b->setToolTip(hint);
    // Hints such as "Cancel " carry a trailing space; the accessible name gets the trimmed text.
    SetAccessible(b, QString(hint).trimmed());
    b->setAutoRaise(true);
    connect(b, &QToolButton::clicked, this, handler);
    row->addWidget(b);
    return b;
  };
  row->addWidget(Separator(bar));
  button("SpNew", "new", "Add Project", [this] { AddProject(); });
  button("SpEdit", "edit", "Edit Project", [this] { EditProject(); });
  // A true second argument makes SyncTimer give the timer a fresh period after the command.
  button("SpSave", "save", "Save Project", [this] { Command([this] { app_.SaveProject(); }, true); });
  button("SpCancel", "cancel", "Cancel ", [this] { Command([this] { app_.CancelEdit(); }); });
  row->addWidget(Separator(bar));
  button("SpRename", "rename", "Rename Project", [this] { Command([this] { app_.RenameProject(); }, true); });
  button("spCopy", "copy", "Copy Project", [this] { Command([this] { app_.CopyProject(); }, true); });
  button("SpDelete", "delete", "Delete Project", [this] { Command([this] { app_.DeleteProject(); }, true); });
  row->addWidget(Separator(bar));

  toolbar_menu_ = new QMenu(this);
  toolbar_menu_->setObjectName("PopupMenu1");
  preferences_action_ = toolbar_menu_->addAction("Preferences...", this, [this] { OpenPreferences(); });
  preferences_action_->setObjectName("menuPreferences");
  toolbar_menu_->addSeparator();
  toolbar_menu_->addAction("Visits Website...", this, [] { DesktopOpener()(QUrl::fromLocalFile(HelpStartPage())); })
      ->setObjectName("VisitsWebsite1");
  toolbar_menu_->addAction("Help...", this, [] { DesktopOpener()(QUrl::fromLocalFile(HelpStartPage())); })
      ->setObjectName("Help2");
  toolbar_menu_->addAction("About...", this, [this] { About(); })->setObjectName("About1");
  // The Menu button's click does nothing; InstantPopup opens toolbar_menu_ as soon as it is
  // pressed.
  QToolButton* menu = button("SpMenu", "menu", "Menu", [] {});
  menu->setMenu(toolbar_menu_);
  menu->setPopupMode(QToolButton::InstantPopup);
  enable_ = button("spEnable", "forauto", "Enable Scheduling", [] {});
  enable_->setCheckable(true);
  // This starting state is only temporary; ShowSchedulingState sets the button from the settings
  // with its signals blocked.
  enable_->setChecked(true);
  // The button's state, however it changed (a click, the keyboard, assistive technology), is the setting.
  connect(enable_, &QToolButton::toggled, this, [this](bool checked) { EnableSchedulingToggled(checked); });
  row->addWidget(Separator(bar));
  button("SpStart", "start_backup", "Start Backup", [this] { Command([this] { runs_.Backup().RunBackup(); }); });
  button("SpRestore", "start_restore", "Start Restore",
         [this] { Command([this] { runs_.Restore().SpRestoreClick(); }); });
  row->addStretch(1);
  // Exit goes through close(), so closeEvent can still hold it back during a run or a command.
  button("SpExit", "exit", "Exit", [this] { close(); });
  return bar;
}

void MainWindow::BuildTray() {
  tray_ = new QSystemTrayIcon(ProgramIcon("app"), this);
  tray_->setObjectName("RxTrayIcon1");
  tray_->setToolTip(kTrayHint);
  tray_menu_ = new QMenu(this);
  tray_menu_->setObjectName("PopupMenu2");
  tray_menu_->addAction("Open Main Window", this, [this] { BringToFront(); })->setObjectName("OpenMainWindow1");
  tray_menu_->addSeparator();
  backup_menu_ = tray_menu_->addMenu("Backup");
  backup_menu_->setObjectName("menuBackup");
  tray_menu_->addSeparator();
  tray_menu_->addAction("E&xit", this, [this] { close(); })->setObjectName("Exit1");
  tray_->setContextMenu(tray_menu_);
  connect(tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
    // Only a plain click brings the window up; the right-click menu is handled by setContextMenu.
    if (reason == QSystemTrayIcon::Trigger) BringToFront();
  });
  ui_.SetTray(tray_);
  tray_->show();
}

bool MainWindow::TrayAvailable() const {
  // tray_ is a QPointer and becomes null if the icon is deleted; the icon must also be shown and a
  // system tray must exist.
  return tray_ != nullptr && tray_->isVisible() && QSystemTrayIcon::isSystemTrayAvailable();
}

QToolButton* MainWindow::ToolButton(const char* name) const {
  // Returns null when no child carries the name; ApplyStates checks for that.
  return findChild<QToolButton*>(name);
}

void MainWindow::Start() {
  // app_.Start counts as a command, so closeEvent and TimerTick hold off, but unlike Command this
  // path does not act on close_pending_.
  ++command_depth_;
  Guarded(ui_, [this] { app_.Start(); });
  --command_depth_;
  RefreshAll();
  SyncTimer(true);
}

void MainWindow::ShowAtStart() {
  // The size is settled first so frameGeometry gives the final size that the position is computed
  // from.
  adjustSize();
  QScreen* screen = QGuiApplication::primaryScreen();
  if (screen != nullptr) {
    const QRect area = screen->geometry();
    const app::WindowPosition p =
        app::MainWindowPosition(area.width(), area.height(), frameGeometry().width(), frameGeometry().height());
    // The offsets are relative to the screen, so they are added to its top-left corner for screens
    // that do not start at the origin.
    move(area.left() + p.left, area.top() + p.top);
  }
  if (app_.Settings().start_minimized) {
    showMinimized();
  } else {
    show();
  }
}

void MainWindow::BringToFront() {
  // showNormal restores a minimised window and one that was hidden to the tray.
  if (isMinimized() || !isVisible()) {
    showNormal();
  } else {
    show();
  }
  raise();
  activateWindow();
  // A dialog that is already open is raised over the window, so it is not left behind it.
  if (QWidget* modal = QApplication::activeModalWidget()) {
    modal->raise();
    modal->activateWindow();
  }
}

void MainWindow::Command(const std::function<void()>& command, bool restarts_timer) {
  // The depth counts nesting: a command can open a dialog whose own clicks run further commands,
  // and only the outermost one, back at zero, acts on a pending close.
  ++command_depth_;
  Guarded(ui_, command);
  --command_depth_;
  RefreshAll();
  SyncTimer(restarts_timer);
  if (command_depth_ == 0 && close_pending_ && !app_.Busy()) {
    close_pending_ = false;
    // The close is queued, so it runs after this command's stack has unwound rather than inside
    // it.
    QTimer::singleShot(0, this, &QWidget::close);
  }
}

void MainWindow::RefreshAll() {
  syncing_ = true;
  RefreshProjects();
  backup_page_->Load();
  restore_page_->Refresh();
  log_page_->Refresh();
  RefreshTrayMenu();
  ShowSchedulingState();
  // The tab shown comes from the core's active page; syncing_ keeps this from being reported back
  // as a user page change.
  pages_->setCurrentIndex(static_cast<int>(app_.ActivePage()));
  progress_->setValue(runs_.Progress());
  // Enabled states are applied last, after every widget shows the new state.
  ApplyStates();
  syncing_ = false;
}

void MainWindow::RefreshProjects() {
  // Clearing, adding items and setting the selection would otherwise emit signals back into the
  // window.
  const QSignalBlocker block(combo_);
  const app::ProjectList& projects = app_.Projects();
  const std::vector<app::BackupMenuEntry>& marks = app_.Menu().Entries();
  const QIcon mark = ProgramIcon("schedule_mark");
  // The list is rebuilt only when the names differ in count or text; with the same names only the
  // marks and the selection change.
  bool same = combo_->count() == projects.Size();
  for (int i = 0; same && i < projects.Size(); ++i) same = combo_->itemText(i) == Q(projects.At(i));
  if (!same) {
    combo_->clear();
    for (int i = 0; i < projects.Size(); ++i) combo_->addItem(Q(projects.At(i)));
  }
  // The mark beside each scheduled project, as the stored kinds were at the last schedule rebuild.
  for (int i = 0; i < projects.Size(); ++i) {
    // The mark list can be shorter than the project list; with 3 projects and 2 entries the third
    // project gets no mark.
    const bool marked = static_cast<std::size_t>(i) < marks.size() && marks[static_cast<std::size_t>(i)].marked;
    combo_->setItemIcon(i, marked ? mark : QIcon());
  }
  combo_->setCurrentIndex(projects.Selected());
}

void MainWindow::RefreshTrayMenu() {
  // backup_menu_ exists only when BuildTray ran.
  if (backup_menu_ == nullptr) return;
  const app::CommandStates states = app::ComputeCommandStates(app_);
  const std::vector<app::BackupMenuEntry>& entries = app_.Menu().Entries();
  // Actions are recreated only when the count changes; their captions, data and icons are set
  // again below on every refresh.
  if (backup_menu_->actions().size() != static_cast<int>(entries.size())) {
    backup_menu_->clear();
    for (std::size_t i = 0; i < entries.size(); ++i) {
      QAction* action = backup_menu_->addAction(QString());
      connect(action, &QAction::triggered, this, [this, action] {
        // The caption is read from the action's data at click time, so a reused action runs the
        // entry it currently shows.
        const std::string caption = S(action->data().toString());
        Command([this, caption] { runs_.BackupMenuItemClick(caption); });
      });
    }
  }
  const QList<QAction*> actions = backup_menu_->actions();
  const QIcon mark = ProgramIcon("schedule_mark");
  for (std::size_t i = 0; i < entries.size(); ++i) {
    QAction* action = actions[static_cast<int>(i)];
    // The text is escaped for display, while the data keeps the raw caption that
    // BackupMenuItemClick receives.
    action->setText(Literal(entries[i].caption));
    action->setData(Q(entries[i].caption));
    action->setIcon(entries[i].marked ? mark : QIcon());
    action->setIconVisibleInMenu(true);
    // An entry is enabled only if it is enabled itself and the tray backup entries are allowed as
    // a whole.
    action->setEnabled(entries[i].enabled && states.tray_backup_entries);
  }
}

void MainWindow::ShowSchedulingState() {
  const bool enabled = app_.Settings().scheduling_enabled;
  {
    // Blocked so setting the button from the settings does not call EnableSchedulingToggled again.
    const QSignalBlocker block(enable_);
    enable_->setChecked(enabled);
  }
  enable_->setToolTip(Q(runs_.Scheduler().SchedulingHint()));
  enable_->setAccessibleDescription(enable_->toolTip());
  const QIcon icon = ProgramIcon(runs_.Scheduler().SchedulingIcon().c_str());
  enable_->setIcon(icon);
  // The window and tray icons follow the scheduling icon, so the scheduling state shows there too.
  setWindowIcon(icon);
  if (tray_ != nullptr) tray_->setIcon(icon);
}

void MainWindow::ApplyStates() {
  const app::CommandStates s = app::ComputeCommandStates(app_);
  combo_->setEnabled(s.project_selector);
  const std::pair<const char*, bool> buttons[] = {
      {"SpNew", s.add},       {"SpEdit", s.edit},          {"SpSave", s.save},
      {"SpCancel", s.cancel}, {"SpRename", s.rename},      {"spCopy", s.copy},
      {"SpDelete", s.remove}, {"SpStart", s.start_backup}, {"SpRestore", s.start_restore}};
  for (const auto& [name, enabled] : buttons) {
    if (QToolButton* b = ToolButton(name)) b->setEnabled(enabled);
  }
  preferences_action_->setEnabled(s.preferences);
  pages_->setEnabled(s.pages);
  backup_page_->SetGroupsEnabled(s.project_groups);
  if (backup_menu_ != nullptr) {
    for (QAction* action : backup_menu_->actions()) action->setEnabled(s.tray_backup_entries);
  }
  // Set and restore only on a change, because override cursors stack and each set needs exactly
  // one restore.
  if (s.wait_cursor != wait_cursor_) {
    if (s.wait_cursor) {
      QApplication::setOverrideCursor(Qt::WaitCursor);
    } else {
      QApplication::restoreOverrideCursor();
    }
    wait_cursor_ = s.wait_cursor;
  }
  // busy_shown_ tells PumpEvents whether the busy state has already been applied for this run.
  busy_shown_ = app_.Busy();
}

void MainWindow::SyncTimer(bool restart) {
  const bool running = app_.Schedule().TimerRunning();
  if (!running) {
    timer_->stop();
  } else if (restart || !timer_->isActive()) {
    timer_->start();  // a fresh period after every rebuild
  }
}

void MainWindow::PumpEvents() {
  // Events are pumped only during a run; otherwise the normal event loop is already running.
  if (!app_.Busy()) return;
  if (!busy_shown_) {
    // The first call of a run shows its busy state before any click can reach the window.
    ApplyStates();
    RefreshTrayMenu();
  }
  // With calls 10 ms and 20 ms after the last pump, both return here; the call at 25 ms or later
  // processes events.
  if (pump_clock_.elapsed() < kPumpIntervalMs) return;
  pump_clock_.restart();
  // Clicks that reach the window now find the run's controls disabled, and a close is deferred
  // because app_.Busy() is true.
  QCoreApplication::processEvents(QEventLoop::AllEvents);
}

int MainWindow::RunDialog(QDialog& dialog) {
  // A runner takes over the dialog entirely, so modal_depth_ is not raised for it.
  if (DialogRunner) return DialogRunner(dialog);
  // While exec blocks, QuestionOpen sees the count and scheduled runs stand aside.
  ++modal_depth_;
  const int result = dialog.exec();
  --modal_depth_;
  return result;
}

void MainWindow::AddProject() {
  Command(
      [this] {
        app_.SetActivePage(app::MainPage::kBackup);
        // The tab is switched from code inside a command; syncing_ keeps the tab-change handler
        // from queueing a second command.
        syncing_ = true;
        pages_->setCurrentIndex(0);
        syncing_ = false;
        app::ProjectWizard wizard = app_.NewProjectWizard();
        ProjectWizardDialog dialog(wizard, ui_, this);
        // The project is added only when the dialog was accepted and the wizard reports it
        // finished.
        if (RunDialog(dialog) == QDialog::Accepted && wizard.Finished()) app_.ProjectAdded();
      },
      true);
}

void MainWindow::EditProject() {
  bool editing = false;
  // editing is set inside the command, which runs before Command returns; it stays false unless
  // EditProject returned true.
  Command([this, &editing] { editing = app_.EditProject(); });
  // Focus moves only after Command's RefreshAll, so the page is already loaded and enabled.
  if (editing) backup_page_->FocusIncludeList();
}

void MainWindow::OpenPreferences() {
  Command([this] {
    app::Preferences preferences(
        app_, options_.program_path,
        options_.autostart_entry.empty() ? app::AutostartEntryPath() : options_.autostart_entry);
    PreferencesDialog dialog(preferences, ui_, this);
    RunDialog(dialog);
  });
}

void MainWindow::EnableSchedulingToggled(bool down) {
  Command([this, down] { runs_.Scheduler().SetSchedulingEnabled(down); });
}

void MainWindow::About() {
  Command([this] { ui_.ShowMessage(S(MainWindowCaption()), app::MessageKind::kCustom); });
}

void MainWindow::TimerTick() {
  // A skipped tick is not queued; the next try comes a full interval later.
  if (command_depth_ > 0) return;  // a click's command is still on the stack (a dialog of it is open)
  Command([this] { runs_.Scheduler().Tick(); });
}

void MainWindow::closeEvent(QCloseEvent* event) {
  if (app_.Busy() || command_depth_ > 0) {
    // Closing now would pull the state from under the running command; the close follows its end.
    close_pending_ = true;
    event->ignore();
    return;
  }
  // A second close after the settings were saved is accepted without saving again.
  if (closed_) {
    event->accept();
    return;
  }
  // The timer stops first, so no tick can start while the settings are being saved or afterwards.
  timer_->stop();
  Guarded(ui_, [this] { app_.SaveSettings(); });
  closed_ = true;
  if (tray_ != nullptr) tray_->hide();
  event->accept();
  emit Closed();
}

void MainWindow::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // Only a change of window state that leaves the window minimised is handled here.
  if (event->type() != QEvent::WindowStateChange || !isMinimized()) return;
  if (app::HideToTrayOnMinimize(app_.Settings(), TrayAvailable())) {
    // The hide is queued until the minimise has finished; the check runs again in case the window
    // was restored in the meantime.
    QTimer::singleShot(0, this, [this] {
      if (isMinimized()) hide();
    });
  }
}

}  // namespace kzb::gui
