/*
 * Drives the main window through the WindowTest fixture: each test opens it on a list of project
 * setups, clicks toolbar buttons and menu actions, and checks widget states, the INI file, the log
 * grid and what the fixture's ui_ records of messages, questions and modal texts. Answers to
 * prompts are queued on ui_ before the click that asks for them, and the results are read right
 * after that click. Scheduled runs are driven either by shortening the scheduler timer's interval
 * and waiting, or by calling the scheduler's Tick by hand.
 */
#include "gui/main_window.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDate>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QRadioButton>
#include <QSpinBox>
#include <QTimer>
#include <filesystem>

#include "gui/backup_page.h"
#include "gui/entry_list_widget.h"
#include "gui/log_page.h"
#include "gui/text_grid_model.h"
#include "gui/window_fixture.h"

namespace kzb::gui {
namespace {

using app::runs_test::ProjectSetup;

// The default ProjectSetup is the project Docs with prefix Docs, whose next archive is number 2,
// as the selector and file-name checks below show.
TEST_F(WindowTest, CaptionsHintsAndViewMode) {
  MainWindow& w = Open({ProjectSetup{}});
  EXPECT_EQ(w.windowTitle(), "Kestrova ZIP Backup  V1.08");
  EXPECT_EQ(w.Pages()->tabText(0), "Backup ");
  EXPECT_EQ(w.Pages()->tabText(1), "Restore");
  EXPECT_EQ(w.Pages()->tabText(2), "Log");
  // Each name is passed to Button exactly as written, mixed case included (spCopy, spEnable beside
  // SpNew), and some tool tips keep a trailing space, so both sides must match character for
  // character.
  const std::pair<const char*, const char*> hints[] = {{"SpNew", "Add Project"},           {"SpEdit", "Edit Project"},
                                                       {"SpSave", "Save Project"},         {"SpCancel", "Cancel "},
                                                       {"SpRename", "Rename Project"},     {"spCopy", "Copy Project"},
                                                       {"SpDelete", "Delete Project"},     {"SpMenu", "Menu"},
                                                       {"spEnable", "Enabled Scheduling"}, {"SpStart", "Start Backup"},
                                                       {"SpRestore", "Start Restore"},     {"SpExit", "Exit"}};
  for (const auto& [name, hint] : hints) EXPECT_EQ(Button(name)->toolTip(), hint) << name;
  // Outside edit mode Save and Cancel are off and the Source group is locked, while Start stays
  // available.
  EXPECT_FALSE(Button("SpSave")->isEnabled());
  EXPECT_FALSE(Button("SpCancel")->isEnabled());
  EXPECT_TRUE(Button("SpStart")->isEnabled());
  EXPECT_FALSE(Child<QWidget>("GroupSource")->isEnabled());
  EXPECT_EQ(w.ProjectSelector()->currentText(), "Docs");
  EXPECT_EQ(Child<QLineEdit>("EditFilename")->text().toStdString(), DestDir() + "Docs2.zip");
  QStringList menu;
  // Separators are recorded as "-", so the expected list pins both the order of the actions and
  // where the separators fall.
  for (QAction* a : w.ToolbarMenu()->actions()) menu << (a->isSeparator() ? "-" : a->text());
  EXPECT_EQ(menu, (QStringList{"Preferences...", "-", "Visits Website...", "Help...", "About..."}));
  QStringList tray;
  for (QAction* a : w.TrayMenu()->actions()) tray << (a->isSeparator() ? "-" : a->text());
  EXPECT_EQ(tray, (QStringList{"Open Main Window", "-", "Backup", "-", "E&xit"}));
  EXPECT_EQ(w.Tray()->toolTip(), "Kestrova ZIP Backup. Right-click to backup");
}

TEST_F(WindowTest, EditModeLocksTheCommandsAndCancelRestoresTheStoredValues) {
  ProjectSetup docs;
  // A wildcard entry and a plain file entry, so the include list has at least two rows when edit
  // mode selects the first.
  docs.include = {SourceDir() + "*.txt", SourceDir() + "a.txt"};
  MainWindow& w = Open({docs});
  Click("SpEdit");
  EXPECT_TRUE(Button("SpSave")->isEnabled());
  EXPECT_TRUE(Button("SpCancel")->isEnabled());
  // Edit mode disables every command that could change or leave the project being edited; Copy is
  // the one project command left on.
  for (const char* name : {"SpNew", "SpEdit", "SpRename", "SpDelete", "SpStart", "SpRestore"}) {
    EXPECT_FALSE(Button(name)->isEnabled()) << name;
  }
  EXPECT_TRUE(Button("spCopy")->isEnabled());
  EXPECT_FALSE(w.ProjectSelector()->isEnabled());
  EXPECT_FALSE(w.PreferencesAction()->isEnabled());
  EXPECT_TRUE(Child<QWidget>("GroupDes")->isEnabled());
  EXPECT_EQ(w.Backup()->IncludeList()->Selected(), 0);  // the include list's first entry

  auto* prefix = Child<QLineEdit>("EditPrefix");
  prefix->selectAll();
  QTest::keyClicks(prefix, "Other");
  // The file name follows the prefix as it is typed: prefix Other gives Other2.zip, with the
  // archive number unchanged.
  EXPECT_EQ(Child<QLineEdit>("EditFilename")->text().toStdString(), DestDir() + "Other2.zip");
  Toggle(Child<QCheckBox>("CheckBoxPassword"));
  EXPECT_TRUE(Child<QLineEdit>("EditPassword")->isEnabled());

  // Cancel puts back the stored prefix and password state and leaves edit mode, so Start is on and
  // the Source group locked again.
  Click("SpCancel");
  EXPECT_EQ(prefix->text(), "Docs");
  EXPECT_FALSE(Child<QLineEdit>("EditPassword")->isEnabled());
  EXPECT_TRUE(Button("SpStart")->isEnabled());
  EXPECT_FALSE(Child<QWidget>("GroupSource")->isEnabled());
}

TEST_F(WindowTest, SaveWritesTheProjectAndMarksTheScheduledProject) {
  MainWindow& w = Open({ProjectSetup{}});
  EXPECT_FALSE(w.SchedulerTimer()->isActive());
  Click("SpEdit");
  // radioOnce enables the date-time picker and disables the weekly choice; saving it stores
  // BackupMode 0 with the default start time 12:00:00.
  Toggle(Child<QRadioButton>("radioOnce"));
  EXPECT_TRUE(Child<QWidget>("DateTimePicker1")->isEnabled());
  EXPECT_FALSE(Child<QWidget>("cbWeekly")->isEnabled());
  Click("SpSave");
  EXPECT_TRUE(Button("SpStart")->isEnabled());
  EXPECT_EQ(Ini().ReadInteger("Docs", "BackupMode", -1), 0);
  EXPECT_EQ(Ini().ReadString("Docs", "StartTime_or_Increase", ""), "12:00:00");
  // The timer was idle while no project was scheduled; saving a scheduled project starts it and
  // gives the project an icon in both the selector and the tray.
  EXPECT_TRUE(w.SchedulerTimer()->isActive());
  EXPECT_FALSE(w.ProjectSelector()->itemIcon(0).isNull());
  EXPECT_FALSE(TrayEntry(0)->icon().isNull());
}

TEST_F(WindowTest, EncryptionChoiceBesideThePasswordIsSaved) {
  ProjectSetup docs;
  docs.password = "secret";
  Open({docs});
  auto* aes = Child<QRadioButton>("RadioAes256");
  auto* traditional = Child<QRadioButton>("RadioZipCrypto");
  EXPECT_TRUE(traditional->isChecked());  // a project saved before the choice existed
  Click("SpEdit");
  EXPECT_TRUE(aes->isEnabled());
  Toggle(aes);
  Click("SpSave");
  // AES-256 is stored as Encryption "1".
  EXPECT_EQ(Ini().ReadString("Docs", "Encryption", ""), "1");
  Click("SpEdit");
  Toggle(Child<QCheckBox>("CheckBoxPassword"));  // no password: the choice is locked
  EXPECT_FALSE(aes->isEnabled());
  EXPECT_FALSE(traditional->isEnabled());
  Click("SpCancel");
  // Cancel restores the saved choice, AES, even though unchecking the password in between locked
  // both radios.
  EXPECT_TRUE(aes->isChecked());
}

TEST_F(WindowTest, RenameCopyAndDeleteThroughTheirDialogs) {
  ProjectSetup mail;
  mail.name = "Mail";
  MainWindow& w = Open({ProjectSetup{}, mail});
  // The queued name, padded and in another case, still collides with the existing project Mail, so
  // the rename is refused with a modal text.
  ui_.QueueText(" mail ");
  Click("SpRename");
  EXPECT_EQ(ui_.ModalTexts(), std::vector<std::string>{"Project Name exists,Rename fail!"});
  ui_.QueueText("Docs & Co");
  Click("SpRename");
  EXPECT_EQ(w.ProjectSelector()->currentText(), "Docs & Co");
  EXPECT_TRUE(Ini().SectionExists("Docs & Co"));
  EXPECT_FALSE(Ini().SectionExists("Docs"));
  EXPECT_EQ(TrayEntry(0)->text(), "Docs && Co");  // shown as it is, no accelerator
  // The action's data keeps the name with its single ampersand; only the shown text doubles it.
  EXPECT_EQ(TrayEntry(0)->data().toString(), "Docs & Co");

  ui_.QueueText("Copy of Docs & Co");
  Click("spCopy");
  // The copy prompt proposed "Copy of" followed by the current name, the same text as the queued
  // answer.
  EXPECT_EQ(ui_.TextProposals().back(), "Copy of Docs & Co");
  EXPECT_EQ(w.ProjectSelector()->count(), 3);
  EXPECT_EQ(w.ProjectSelector()->currentText(), "Copy of Docs & Co");
  // The tray's Backup submenu holds one action per project, three after the copy.
  EXPECT_EQ(w.BackupSubmenu()->actions().size(), 3);

  ui_.QueueYesNo(true);
  Click("SpDelete");
  // Delete asks about the current project, which is the copy just made, and the queued yes removes
  // it from the selector and the INI.
  EXPECT_EQ(ui_.Questions().back(), "Do you want to delete 'Copy of Docs & Co' project?");
  EXPECT_EQ(w.ProjectSelector()->count(), 2);
  EXPECT_FALSE(Ini().SectionExists("Copy of Docs & Co"));
}

TEST_F(WindowTest, BackupFromTheToolbarEndsWithTheTimedMessageAndALogRow) {
  MainWindow& w = Open({ProjectSetup{}});
  Click("SpStart");
  ASSERT_FALSE(ui_.Messages().empty());
  const auto& message = ui_.Messages().back();
  // A successful backup shows an information message for 4 seconds whose text starts with the
  // outcome, a carriage return, then the project name.
  EXPECT_EQ(message.seconds, 4);
  EXPECT_EQ(message.kind, app::MessageKind::kInformation);
  EXPECT_EQ(message.text.rfind("Backup Files Succeeds!\rProject Name: 'Docs'", 0), 0u) << message.text;
  EXPECT_TRUE(platform::FileExists(DestDir() + "Docs2.zip"));
  EXPECT_EQ(w.Log()->Model()->Text(0, 1), "Backup");
  EXPECT_EQ(w.Log()->Model()->Text(0, 2), "Succeeds");
  EXPECT_EQ(w.Log()->Model()->Text(0, 3), "Docs");
  // After the run the file-name field moves on to the next number, Docs3.zip, and the progress bar
  // is back at 0.
  EXPECT_EQ(Child<QLineEdit>("EditFilename")->text().toStdString(), DestDir() + "Docs3.zip");
  EXPECT_EQ(w.Progress()->value(), 0);
}

TEST_F(WindowTest, TrayBackupShowsTheBusyStateWhileItRuns) {
  // A 3 MiB file of random bytes (seed 7) makes the run long enough for progress to reach 10
  // percent while it is still going.
  test::WriteFileBytes(SourceDir() + "big.bin", test::RandomBytes(3 << 20, 7));
  ProjectSetup mail;
  mail.name = "Mail";
  mail.prefix = "Mail";
  MainWindow& w = Open({ProjectSetup{}, mail});
  // Each flag starts at the value the test expects not to see, so a probe that never ran fails the
  // checks below.
  struct Seen {
    bool probed = false, pages = true, start = true, entries = true, wait_cursor = false, select = true;
  } seen;
  // The window's own progress handler is kept and called first, so the progress bar still updates
  // while the probe runs.
  auto show_progress = w.Runs().OnProgress;
  w.Runs().OnProgress = [&](int percent) {
    show_progress(percent);
    // Only the first call at 10 percent or more probes, so the busy state is read once, in the
    // middle of the run.
    if (seen.probed || percent < 10) return;
    seen.probed = true;
    seen.pages = w.Pages()->isEnabled();
    seen.start = Button("SpStart")->isEnabled();
    seen.select = w.ProjectSelector()->isEnabled();
    seen.entries = TrayEntry(0)->isEnabled() || TrayEntry(1)->isEnabled();
    seen.wait_cursor =
        QApplication::overrideCursor() != nullptr && QApplication::overrideCursor()->shape() == Qt::WaitCursor;
    w.close();  // waits for the run's end
  };
  bool closed = false;
  QObject::connect(&w, &MainWindow::Closed, [&closed] { closed = true; });
  // Entry 1 is Mail's backup entry; running it leaves Mail selected, as the checks after the run
  // show.
  TrayEntry(1)->trigger();
  ASSERT_TRUE(seen.probed);
  EXPECT_FALSE(seen.pages);
  EXPECT_FALSE(seen.start);
  EXPECT_FALSE(seen.select);
  EXPECT_FALSE(seen.entries);
  EXPECT_TRUE(seen.wait_cursor);
  EXPECT_FALSE(closed);  // not in the middle of the run
  EXPECT_TRUE(platform::FileExists(DestDir() + "Mail2.zip"));
  EXPECT_EQ(w.ProjectSelector()->currentText(), "Mail");
  EXPECT_TRUE(w.Pages()->isEnabled());
  EXPECT_TRUE(TrayEntry(0)->isEnabled());
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  QTRY_VERIFY(closed);  // the close asked for during the run follows it
  // The close saves the project last used, Mail, as the last project.
  EXPECT_EQ(Ini().ReadString("Common", "Last Project", ""), "Mail");
}

TEST_F(WindowTest, AHiddenWindowAlsoShowsTheOutcomeInTheTray) {
  MainWindow& w = Open({ProjectSetup{}});
  // The tray check needs a visible tray icon, which the offscreen platform lacks, so there the
  // test is skipped.
  if (!w.Tray()->isVisible()) GTEST_SKIP() << "no tray icon on this platform";
  w.hide();
  TrayEntry(0)->trigger();
  // The tray notification is the message kind, a newline, then the message text.
  EXPECT_TRUE(w.Ui().LastNotification().startsWith("Information\nBackup Files Succeeds!"))
      << w.Ui().LastNotification().toStdString();
  EXPECT_EQ(ui_.Messages().back().seconds, 4);  // the message window as well
  EXPECT_FALSE(w.isVisible());

  bool closed = false;
  QObject::connect(&w, &MainWindow::Closed, [&closed] { closed = true; });
  w.TrayMenu()->actions().back()->trigger();  // "E&xit" from the tray
  EXPECT_TRUE(closed);
  // Exiting from the tray saves the current project, Docs, as the last project.
  EXPECT_EQ(Ini().ReadString("Common", "Last Project", ""), "Docs");
}

TEST_F(WindowTest, ListButtonsBuildEntriesWithOneSeparator) {
  MainWindow& w = Open({ProjectSetup{}});
  Click("SpEdit");
  EntryListWidget* include = w.Backup()->IncludeList();
  const int before = include->List()->count();
  ui_.QueueWildcard("/", " *.ini ");
  QTest::mouseClick(Child<QToolButton>("Button1"), Qt::LeftButton);
  ASSERT_EQ(include->List()->count(), before + 1);
  EXPECT_EQ(include->List()->item(before)->text(), "/*.ini");
  // The new entry becomes the selected one.
  EXPECT_EQ(include->Selected(), before);
  ui_.QueueWildcard("/srv/work", "");
  QTest::mouseClick(Child<QToolButton>("Button1"), Qt::LeftButton);
  EXPECT_EQ(include->List()->item(before + 1)->text(), "/srv/work/");

  EntryListWidget* exclude = w.Backup()->ExcludeList();
  // The same file picked twice gives two exclude entries.
  ui_.QueueFiles({"/a/x.tmp", "/a/x.tmp"});
  QTest::mouseClick(Child<QToolButton>("Button3"), Qt::LeftButton);
  EXPECT_EQ(exclude->List()->count(), 2);
  QTest::mouseClick(Child<QToolButton>("Button5"), Qt::LeftButton);  // none selected
  EXPECT_EQ(ui_.ModalTexts().back(), "Please select a item by clicking");
  // SpeedButton2 empties the whole exclude list at once.
  QTest::mouseClick(Child<QToolButton>("SpeedButton2"), Qt::LeftButton);
  EXPECT_EQ(exclude->List()->count(), 0);
  Click("SpSave");
  // The key number equals the entry's index in the list: /srv/work/ sits at index before + 1 and
  // is stored under Backup plus that number.
  EXPECT_EQ(Ini().ReadString("Docs", "Backup" + std::to_string(before + 1), ""), "/srv/work/");
}

TEST_F(WindowTest, SchedulingSwitchAsksBeforeTurningOff) {
  MainWindow& w = Open({ProjectSetup{}});
  QToolButton* enable = Button("spEnable");
  EXPECT_TRUE(enable->isChecked());
  // Refusing the question leaves scheduling on and the tool tip unchanged.
  ui_.QueueYesNo(false);
  QTest::mouseClick(enable, Qt::LeftButton);
  EXPECT_EQ(ui_.Questions().back(), "Do you want to disable all scheduling?");
  EXPECT_TRUE(enable->isChecked());
  EXPECT_EQ(enable->toolTip(), "Enabled Scheduling");
  ui_.QueueYesNo(true);
  QTest::mouseClick(enable, Qt::LeftButton);
  EXPECT_FALSE(enable->isChecked());
  EXPECT_EQ(enable->toolTip(), "Disabled Scheduling");
  // With scheduling off the scheduler reports a non-empty hint.
  EXPECT_FALSE(w.Runs().Scheduler().SchedulingHint().empty());
  QTest::mouseClick(enable, Qt::LeftButton);  // turning on asks nothing
  EXPECT_TRUE(enable->isChecked());
  // Only the two turn-off attempts asked; turning back on added no question.
  EXPECT_EQ(ui_.Questions().size(), 2u);
}

TEST_F(WindowTest, TheTimerTickRunsADueProjectWithoutAsking) {
  ProjectSetup docs;
  docs.mode = 0;
  docs.schedule_value = "00:00:00";  // due since midnight
  // Even with PromptBeforeBackup=1 in the settings, the run started by the timer asks no question.
  MainWindow& w = Open({docs}, "PromptBeforeBackup=1\n");
  ASSERT_TRUE(w.SchedulerTimer()->isActive());
  // A 10 ms interval lets the tick come within QTRY_COMPARE's wait; start() restarts the timer
  // with it.
  w.SchedulerTimer()->setInterval(10);
  w.SchedulerTimer()->start();
  QTRY_COMPARE(w.Log()->Model()->Text(0, 2), QString("Succeeds"));
  EXPECT_TRUE(ui_.Questions().empty());
}

// The Schedule group shows the selected project's last and next run; a failed scheduled run raises one
// alert, which the window would show as the tray's message.
TEST_F(WindowTest, TheScheduleGroupShowsLastAndNextRunAndAFailureAlertsOnce) {
  ProjectSetup docs;
  docs.mode = 0;
  docs.schedule_value = "00:00:00";  // due since midnight
  // Broken copies Docs's due schedule but saves to a folder that does not exist, so its scheduled
  // run fails.
  ProjectSetup broken = docs;
  broken.name = "Broken";
  broken.prefix = "Broken";
  broken.save_path = dir_ / "vanished/";
  MainWindow& w = Open({docs, broken});
  auto* last = Child<QLabel>("labelLastRun");
  auto* next = Child<QLabel>("labelNextRun");
  EXPECT_EQ(last->text(), QString("never"));
  // Before any run: the last run is "never" and the next is midnight, marked as due.
  EXPECT_TRUE(next->text().endsWith(" 00:00:00 (due)")) << next->text().toStdString();

  w.SchedulerTimer()->setInterval(10);
  w.SchedulerTimer()->start();
  QTRY_VERIFY(last->text().endsWith(", succeeded"));
  // The timer is stopped once Docs has run, so no further ticks happen except the ones the test
  // calls by hand.
  w.SchedulerTimer()->stop();
  EXPECT_EQ(w.ProjectSelector()->currentText(), QString("Docs"));
  const QString tomorrow = QDate::currentDate().addDays(1).toString("yyyy-MM-dd");
  // After the run the next one moves to tomorrow's 00:00:00, without the due mark.
  EXPECT_EQ(next->text(), tomorrow + " 00:00:00");
  ASSERT_EQ(w.Ui().AlertCount(), 1);
  EXPECT_TRUE(w.Ui().LastAlert().startsWith("The scheduled backup of project 'Broken' failed"))
      << w.Ui().LastAlert().toStdString();
  // Two more ticks find the same failure and raise no second alert.
  for (int i = 0; i < 2; ++i) (void)w.Runs().Scheduler().Tick();
  EXPECT_EQ(w.Ui().AlertCount(), 1);
}

TEST_F(WindowTest, WithoutATrayMinimiseKeepsTheWindowReachable) {
  MainWindow& w = Open({ProjectSetup{}});
  ASSERT_FALSE(w.TrayAvailable());  // the offscreen platform has no tray
  w.showMinimized();
  // The short wait lets the minimise be processed before visibility is checked.
  QTest::qWait(50);
  EXPECT_TRUE(w.isVisible());
  // BringToFront undoes the minimise, so the window stays reachable without a tray.
  w.BringToFront();
  EXPECT_FALSE(w.isMinimized());
}

TEST_F(WindowTest, ABrokenProjectIsReportedAndTheWindowKeepsWorking) {
  ProjectSetup broken;
  broken.name = "Broken";
  // A threshold that is not a date makes loading Broken fail, and the first modal text names the
  // bad value.
  broken.threshold = "not a date";
  ProjectSetup gone;
  gone.save_path = dir_ / "vanished/";
  MainWindow& w = Open({broken, gone});
  ASSERT_FALSE(ui_.ModalTexts().empty());
  EXPECT_NE(ui_.ModalTexts().front().find("not a date"), std::string::npos);
  w.ProjectSelector()->setCurrentIndex(1);
  // The activation is emitted by hand, as a user's choice would be, after which the current
  // project is Docs.
  emit w.ProjectSelector()->activated(1);
  EXPECT_EQ(w.ProjectSelector()->currentText(), "Docs");
  ui_.ClearRecords();
  Click("SpStart");  // the destination folder does not exist
  // The failure gives exactly one modal text, naming the missing folder, and leaves the window
  // enabled.
  ASSERT_EQ(ui_.ModalTexts().size(), 1u);
  EXPECT_NE(ui_.ModalTexts()[0].find("vanished"), std::string::npos);
  EXPECT_TRUE(Button("SpStart")->isEnabled());
  EXPECT_TRUE(w.Pages()->isEnabled());
  // The failed run is in the activity log, with the error.
  EXPECT_EQ(w.Log()->Model()->Text(0, 1), "Backup");
  EXPECT_EQ(w.Log()->Model()->Text(0, 2), "Fails");
  // Column 4 of the log holds the error text.
  EXPECT_TRUE(w.Log()->Model()->Text(0, 4).contains("vanished")) << w.Log()->Model()->Text(0, 4).toStdString();
}

TEST_F(WindowTest, HelpAndAbout) {
  MainWindow& w = Open({ProjectSetup{}});
  for (QAction* a : w.ToolbarMenu()->actions()) {
    // Help and Visits Website each record an opened path; About shows a message instead, so two
    // paths are recorded.
    if (a->text() == "Help..." || a->text() == "Visits Website...") a->trigger();
    if (a->text() == "About...") a->trigger();
  }
  ASSERT_EQ(opened_.size(), 2u);
  EXPECT_NE(opened_[0].find("index.html"), std::string::npos);
  EXPECT_TRUE(std::filesystem::exists(opened_[0])) << opened_[0];  // shipped beside the program
  w.Pages()->setCurrentIndex(1);
  w.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
  // With the Restore tab current, the help key opens that tab's page, 6.html, as the third path.
  QTest::keySequence(&w, QKeySequence::HelpContents);
  ASSERT_EQ(opened_.size(), 3u);
  EXPECT_EQ(std::filesystem::path(opened_[2]).filename(), "6.html");
  EXPECT_TRUE(std::filesystem::exists(opened_[2]));
  // About's message is the window title, shown as a custom message.
  EXPECT_EQ(ui_.Messages().back().text, "Kestrova ZIP Backup  V1.08");
  EXPECT_EQ(ui_.Messages().back().kind, app::MessageKind::kCustom);
}

}  // namespace
}  // namespace kzb::gui
