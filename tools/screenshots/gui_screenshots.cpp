// Opens the main window, its pages, the wizard's pages, every dialog, the message window, the tray menu
// and the window during a backup on the real display, and saves each as it appears on the screen (a
// PNG per picture in the output folder). Used by scripts/screenshots.sh under Xvfb with a tray host.
#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPixmap>
#include <QProgressBar>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <iostream>

#include "app/common/scripted_user_interface.h"
#include "app/session/preferences.h"
#include "gui/gui_support.h"
#include "gui/main_window.h"
#include "gui/name_dialog.h"
#include "gui/preferences_dialog.h"
#include "gui/program.h"
#include "gui/project_wizard_dialog.h"
#include "gui/restore_page.h"
#include "gui/timed_message_box.h"
#include "gui/wildcard_dialogs.h"

using namespace kzb;

namespace {

// Set once in main, before any picture is taken; Shot builds every file path from it.
QString out_dir;
// Counts the calls to Shot, including those whose save failed; the restore listing menu picture is
// saved without Shot and is not counted.
int shots = 0;

// Spins the event loop for ms milliseconds, each pass handling events for at most 20 ms. This lets
// shows, layouts and repaints queued by show(), clicks and key presses reach the screen before it
// is grabbed.
void Settle(int ms = 350) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 20);
}

// Saves the screen area of a window (with a small margin), or the whole screen.
void Shot(const QString& name, QWidget* widget = nullptr, int margin = 8) {
  Settle();
  QScreen* screen = QGuiApplication::primaryScreen();
  QRect area = screen->geometry();
  if (widget != nullptr) {
    // frameGeometry includes the window's title bar and border. The margin grows each side, so a
    // frame at 100,100 of 400x300 becomes 92,92 of 416x316. The result is then clipped to the
    // screen.
    area = widget->frameGeometry().adjusted(-margin, -margin, margin, margin).intersected(screen->geometry());
  }
  // Window 0 grabs from the screen itself, so the picture shows whatever is on top in that area,
  // not just the widget's own painting.
  const QPixmap picture = screen->grabWindow(0, area.x(), area.y(), area.width(), area.height());
  const QString file = out_dir + "/" + name + ".png";
  // A failed save is reported but still counted and printed.
  if (!picture.save(file)) std::cerr << "cannot write " << file.toStdString() << "\n";
  ++shots;
  std::cout << file.toStdString() << "\n";
}

}  // namespace

int main(int argc, char** argv) {
  // Exactly three arguments are needed; any other count ends with exit code 2 before any window
  // exists.
  if (argc != 4) {
    std::cerr << "usage: gui_screenshots OUTDIR DATA_DIR BIG_SOURCE_FILE\n";
    return 2;
  }
  // The QApplication has to exist before any widget is built, so it comes right after the argument
  // check.
  QApplication application(argc, argv);
  gui::ConfigureApplication();
  out_dir = QString::fromLocal8Bit(argv[1]);
  // The result of mkpath is not checked; a missing folder shows up as a save error for each
  // picture.
  QDir().mkpath(out_dir);
  const std::string data_dir = argv[2];
  const std::string big_file = argv[3];

  gui::MainWindowOptions options;
  options.data_dir = data_dir;
  options.program_path = "/usr/local/bin/kestrova-zip-backup";
  options.autostart_entry = data_dir + "/autostart-preview.desktop";
  gui::MainWindow window(options);
  window.Start();
  window.ShowAtStart();
  // The first show gets a longer wait than the 350 ms default.
  Settle(800);

  // The pages.
  Shot("main-backup", &window);
  QTest::mouseClick(window.ToolButton("SpEdit"), Qt::LeftButton);
  Shot("main-backup-edit", &window);
  // Where the keyboard is: the focus on the schedule's time field, its hour typed over.
  window.activateWindow();
  // Each widget is looked up by name and skipped if absent, and the picture is taken either way.
  if (auto* once = window.findChild<QAbstractButton*>("radioOnce")) once->setChecked(true);
  if (auto* time = window.findChild<QWidget*>("DateTimePicker1")) {
    time->setFocus(Qt::TabFocusReason);
    // Ctrl+A selects the field's text so the typed time replaces it.
    QTest::keyClick(time, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(time, "07:30:00");
  }
  Shot("main-backup-edit-focus", &window);
  QTest::mouseClick(window.ToolButton("SpCancel"), Qt::LeftButton);
  window.Pages()->setCurrentIndex(1);
  Shot("main-restore", &window);
  {
    QTableView* listing = window.Restore()->Listing();
    // The menu is prepared before it is fetched and popped up at a point inside the listing.
    window.Restore()->PrepareMenu();
    QMenu* menu = window.Restore()->ListingMenu();
    menu->popup(listing->viewport()->mapToGlobal(QPoint(60, 40)));
    Settle();
    // This takes the first action's submenu and opens it at the menu's top-right corner.
    QMenu* sort = menu->actions().front()->menu();
    menu->setActiveAction(menu->actions().front());
    sort->popup(menu->geometry().topRight());
    Settle();
    // The two menu rectangles are joined and grown by 8 on each side, like Shot's margin, so that
    // both menus appear in one picture.
    const QRect both = menu->geometry().united(sort->geometry());
    QScreen* screen = QGuiApplication::primaryScreen();
    screen->grabWindow(0, both.x() - 8, both.y() - 8, both.width() + 16, both.height() + 16)
        .save(out_dir + "/restore-listing-menu.png");
    std::cout << (out_dir + "/restore-listing-menu.png").toStdString() << "\n";
    sort->hide();
    menu->hide();
  }
  window.Pages()->setCurrentIndex(2);
  Shot("main-log", &window);
  window.Pages()->setCurrentIndex(0);
  window.ToolbarMenu()->popup(
      window.ToolButton("SpMenu")->mapToGlobal(QPoint(0, window.ToolButton("SpMenu")->height())));
  Shot("toolbar-menu", window.ToolbarMenu(), 8);
  window.ToolbarMenu()->hide();

  // The wizard's six pages, filled as a user would.
  app::ScriptedUserInterface answers;
  {
    app::ProjectWizard wizard = window.App().NewProjectWizard();
    gui::ProjectWizardDialog dialog(wizard, answers);
    dialog.show();
    wizard.SetName("Photos");
    // The pages are counted from 0, and file names from 1, so page 0 is saved as wizard-page-1.
    // Fields are changed before ShowModel so the dialog shows them.
    for (int page = 0; page < 6; ++page) {
      app::ProjectFields& f = wizard.Panel().MutableFields();
      if (page == 1) f.include_entries = {"/home/user/Pictures/*.jpg", "/home/user/Pictures/*.png"};
      if (page == 2) f.exclude_entries = {"/home/user/Pictures/cache/*.*"};
      if (page == 4) f.use_comment = true;
      if (page == 5) wizard.Panel().SetScheduleKind(app::ScheduleKind::kWeekly);
      dialog.ShowModel();
      Shot(QString("wizard-page-%1").arg(page + 1), &dialog);
      // Next is skipped after the last page, so exactly six pictures are taken.
      if (page < 5) wizard.Next();
    }
  }

  // The dialogs.
  {
    gui::NameDialog dialog("Rename Project", "Please enter new project name", "Documents", window.Ui());
    dialog.show();
    Shot("dialog-rename", &dialog);
  }
  {
    // This is built from the same program path and autostart entry given to the main window.
    app::Preferences preferences(window.App(), options.program_path, options.autostart_entry);
    gui::PreferencesDialog dialog(preferences, window.Ui());
    dialog.show();
    Shot("dialog-preferences-general", &dialog);
    dialog.Tabs()->setCurrentIndex(1);
    Shot("dialog-preferences-backup", &dialog);
  }
  // Both wildcard dialogs read this same file under the data folder.
  const std::string ini = data_dir + "/project.ini";
  {
    gui::SelectByWildcardDialog dialog(ini, window.Ui());
    dialog.SetFolder(QDir::homePath());
    dialog.show();
    Shot("dialog-select-by-wildcard", &dialog);
  }
  {
    gui::WildcardEditorDialog dialog(ini, window.Ui());
    dialog.show();
    Shot("dialog-edit-wildcard", &dialog);
  }
  {
    gui::TimedMessageBox box(
        "Backup Files Succeeds!\rProject Name: 'Documents'\rFile Name:    'Documents12.zip'\rFile Size:    '2048Kb'",
        app::MessageKind::kInformation, 30);
    box.show();
    Shot("message-window", &box);
  }
  {
    gui::TimedMessageBox box("Restore files fails!", app::MessageKind::kError, 30);
    box.show();
    Shot("message-window-error", &box);
  }
  {
    QMessageBox question(QMessageBox::Warning, "Warning",
                         "Do you want to restore the file 'Documents3.zip'?\nExtract to:          '/home/user'\n"
                         "Use original folder: 'Yes'\nOverwrite Mode:      'Never'",
                         QMessageBox::Yes | QMessageBox::No);
    question.show();
    Shot("dialog-restore-question", &question);
  }

  // The tray menu with its Backup submenu.
  if (window.Tray() != nullptr) {
    QMenu* menu = window.TrayMenu();
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // sizeHint is used because the menu has no geometry before it is shown. This places its
    // bottom-right corner 40 px inside the screen's.
    menu->popup(
        QPoint(screen.right() - menu->sizeHint().width() - 40, screen.bottom() - menu->sizeHint().height() - 40));
    Settle();
    menu->setActiveAction(window.BackupSubmenu()->menuAction());
    // The submenu's right edge is put at the tray menu's left edge.
    window.BackupSubmenu()->popup(menu->geometry().topLeft() - QPoint(window.BackupSubmenu()->sizeHint().width(), 0));
    Settle();
    // With no widget given, the whole screen is saved, so both menus fit.
    Shot("tray-menu");
    window.BackupSubmenu()->hide();
    menu->hide();
  }

  // The window during a backup of the big file: the picture is taken when the progress passes 30 %.
  {
    // Questions asked during the run are answered from the scripted answers, and the answerer is
    // cleared again afterwards.
    window.Ui().SetAnswerer(&answers);
    window.App().Panel().MutableFields().include_entries = {big_file};
    bool taken = false;
    // The old handler is kept, called by the wrapper and put back after the click.
    auto show = window.Runs().OnProgress;
    window.Runs().OnProgress = [&](int percent) {
      show(percent);
      // taken makes only the first report at or above 30 take a picture. With reports of 12, 31
      // and 45, the picture is taken at 31.
      if (!taken && percent >= 30) {
        taken = true;
        // repaint paints at once, so the progress is drawn before Shot waits and grabs.
        window.repaint();
        Shot("main-during-backup", &window);
      }
    };
    QTest::mouseClick(window.ToolButton("SpStart"), Qt::LeftButton);
    // The wrapper captures locals by reference, so it must not remain installed after this block.
    window.Runs().OnProgress = show;
    window.Ui().SetAnswerer(nullptr);
    Shot("main-after-backup", &window);
  }
  // This count leaves out the restore listing menu picture.
  std::cout << shots << " pictures\n";
  return 0;
}
