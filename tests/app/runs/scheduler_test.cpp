/*
 * Drives the scheduler's tick and checks which due entries start, in what order, how each next due
 * time moves, and why a tick is skipped (scheduling off, busy, editing, an open question, locks,
 * reentry, no timer). The fixture's hand-moved clock sets "now", and a program restart is imitated
 * by building a new Application and MainRuns on the same data folder. RunRecordScheduleTest plays
 * step sequences that show the run records carrying each project's last start across restarts,
 * Saves, damaged files and clock changes. The later tests cover a second scheduler on the same
 * folder, failure and overdue alerts, the panel's run texts, and records following a rename or
 * delete.
 */
#include "app/runs/scheduler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "app/common/data_dir.h"
#include "app/runs/run_lock.h"
#include "app/runs/runs_fixture.h"
#include "app/schedule/run_record.h"
#include "zip/writer/vcl_zip.h"

namespace kzb::app::runs_test {
namespace {

// 2024-03-04 is a Monday; the fixture's clock starts at 10:00:00 that day.
class SchedulerTest : public RunsTest {
 protected:
  // A daily project: mode 0 with the time of day as schedule value; with the clock at 10:00 its
  // first due time is 08:00 the same day, so it is already due.
  static ProjectSetup Daily(const std::string& name, const std::string& time = "08:00:00") {
    ProjectSetup setup;
    setup.name = name;
    setup.prefix = name;
    setup.mode = 0;
    setup.schedule_value = time;
    return setup;
  }
  // An every-N-minutes project: mode 1 with the interval as text; its first due time is the start
  // time plus N (10:00 plus 5 gives 10:05).
  static ProjectSetup EveryMinutes(const std::string& name, int minutes) {
    ProjectSetup setup;
    setup.name = name;
    setup.prefix = name;
    setup.mode = 1;
    setup.schedule_value = std::to_string(minutes);
    return setup;
  }
  // Read through runs_ on each call, so it follows the new MainRuns after a restart instead of
  // holding the old scheduler.
  class Scheduler& Sched() {
    return runs_->Scheduler();
  }
  // Reads app_ on each call for the same reason; at() throws if the index has no entry.
  DateTime NextRun(std::size_t index) const { return app_->Schedule().Entries().at(index).next_run; }
  // Compares raw values with a small tolerance, and prints both times in readable form when they
  // differ.
  static void ExpectTime(DateTime actual, const char* expected) {
    EXPECT_NEAR(actual.Value(), At(expected).Value(), 1e-6) << actual.FormatDateTime() << " vs " << expected;
  }
  // The project names of the starts in the order the tick made them.
  static std::vector<std::string> Started(const TickReport& report) {
    std::vector<std::string> names;
    for (const ScheduledStart& start : report.starts) names.push_back(start.project);
    return names;
  }
};

// Due at 08:00, ticked at 10:00:30: the backup runs and the next due time is 08:00 the next day,
// not 24 hours after 10:00:30. Docs2.zip comes from prefix Docs, number suffix, last value 1 plus
// step 1.
TEST_F(SchedulerTest, DueEntryRunsAndMovesOnByOneIntervalFromItsDueTime) {
  Start({Daily("Docs")});
  ExpectTime(NextRun(0), "2024-03-04 08:00:00");
  clock_.Set(At("2024-03-04 10:00:30"));

  TickReport report = Sched().Tick();

  ASSERT_EQ(Started(report), std::vector<std::string>{"Docs"});
  EXPECT_EQ(report.starts[0].result.outcome, BackupOutcome::kSucceeded);
  EXPECT_TRUE(platform::FileExists(DestDir() + "Docs2.zip"));
  ExpectTime(NextRun(0), "2024-03-05 08:00:00");
  // A second tick at the same moment finds nothing due.
  EXPECT_TRUE(Sched().Tick().starts.empty());
}

// A scheduler started anew for every tick (cron running `kzb schedule --once`) goes on from the first due
// time an every-N-minutes project had before it ever ran, and then from its last start, instead of starting
// its interval again at each start.
TEST_F(SchedulerTest, IntervalDueTimeOutlivesTheSchedulerThatSetIt) {
  Start({EveryMinutes("Docs", 5)});
  ExpectTime(NextRun(0), "2024-03-04 10:05:00");
  // At 10:00 the 10:05 due time is still ahead.
  EXPECT_TRUE(Sched().Tick().starts.empty());
  struct Step {
    const char* now;
    bool runs;
    const char* next;
  } steps[] = {
      {"2024-03-04 10:03:00", false, "2024-03-04 10:05:00"},
      {"2024-03-04 10:05:30", true, "2024-03-04 10:10:00"},
      {"2024-03-04 10:08:00", false, "2024-03-04 10:10:30"},  // five minutes after the run started
      {"2024-03-04 10:31:00", true, "2024-03-04 10:35:30"},   // several intervals behind: once
  };
  // Each step imitates a fresh `kzb schedule --once` process: new objects, one tick, then the due
  // time they leave.
  for (const Step& step : steps) {
    SCOPED_TRACE(step.now);
    clock_.Set(At(step.now));
    // runs_ goes first because it was built on the old Application, which is replaced on the next
    // line.
    runs_.reset();
    app_ = std::make_unique<Application>(DataDir(), ui_, clock_);
    runs_ = std::make_unique<MainRuns>(*app_);
    app_->Start();
    EXPECT_EQ(Started(Sched().Tick()).size(), step.runs ? 1u : 0u);
    ExpectTime(NextRun(0), step.next);
  }
}

// The first due time of a project that has not run yet lives in the run records: the scheduler never
// writes project.ini for it. One an earlier version kept there ("Interval Next Run") is taken over once.
TEST_F(SchedulerTest, FirstIntervalDueTimeIsKeptInTheRunRecordsNotInProjectIni) {
  Start({EveryMinutes("Docs", 5), EveryMinutes("Mail", 5)});
  // Sections are written in project order, so the appended line lands in Mail's section, the last
  // one; only Mail carries the old key.
  test::WriteFileText(IniPath(),
                      test::ReadFileText(IniPath()) + std::string(kIntervalDueKey) + "=2024-03-04 10:02:00\n");
  // The snapshot includes the old key; the later comparisons show that neither adopting it nor
  // ticking rewrites project.ini.
  const std::string ini_before = test::ReadFileText(IniPath());
  auto restart = [this](const char* now) {
    clock_.Set(At(now));
    runs_.reset();
    app_ = std::make_unique<Application>(DataDir(), ui_, clock_);
    runs_ = std::make_unique<MainRuns>(*app_);
    app_->Start();
  };
  auto first_due = [this](const char* project) {
    // FirstDue yields an optional Unix time; "none" stands for no entry.
    const auto due = app_->ReadRunRecords().FirstDue(project);
    return due ? DateTime::FromUnixTime(*due).FormatDateTime() : std::string("none");
  };
  restart("2024-03-04 10:00:00");
  EXPECT_TRUE(Sched().Tick().starts.empty());
  EXPECT_EQ(first_due("Docs"), "2024-03-04 10:05:00");
  // Mail's 10:02 came from the old project.ini key; Docs got start time plus five minutes.
  EXPECT_EQ(first_due("Mail"), "2024-03-04 10:02:00");
  EXPECT_EQ(test::ReadFileText(IniPath()), ini_before);

  // A scheduler started anew goes on from the records.
  restart("2024-03-04 10:01:00");
  // Restarted at 10:01, Docs keeps 10:05 from the records instead of 10:06, which counting from
  // the new start would give.
  ExpectTime(NextRun(0), "2024-03-04 10:05:00");
  ExpectTime(NextRun(1), "2024-03-04 10:02:00");
  EXPECT_TRUE(Sched().Tick().starts.empty());
  EXPECT_EQ(test::ReadFileText(IniPath()), ini_before);

  // Once a project has run, its record sets the due time and its first due time is dropped.
  restart("2024-03-04 10:03:00");
  // At 10:03 only Mail, due at 10:02, is past due; running it drops its first due time while Docs
  // keeps its own.
  EXPECT_EQ(Started(Sched().Tick()), std::vector<std::string>{"Mail"});
  EXPECT_EQ(first_due("Mail"), "none");
  EXPECT_EQ(first_due("Docs"), "2024-03-04 10:05:00");
}

TEST_F(SchedulerTest, AnEntryIsDueOnlyOnceNowIsStrictlyLater) {
  Start({EveryMinutes("Docs", 5)});
  ExpectTime(NextRun(0), "2024-03-04 10:05:00");
  // Exactly at the due time: not yet due.
  clock_.Set(NextRun(0));
  EXPECT_TRUE(Sched().Tick().starts.empty());
  clock_.Set(At("2024-03-04 10:05:01"));
  EXPECT_EQ(Sched().Tick().starts.size(), 1u);
  // The next due time is the old one plus five minutes, not 10:05:01 plus five.
  ExpectTime(NextRun(0), "2024-03-04 10:10:00");
}

TEST_F(SchedulerTest, WhileSchedulingIsOffDueTimesStandStillThenAnOverdueEntryRunsOnce) {
  // Scheduling starts off through the common setting.
  Application& app = Start({Daily("Docs")}, "Enable schedule=0\n");
  clock_.Set(At("2024-03-05 09:00:00"));  // due since yesterday 08:00 and again since today 08:00
  TickReport off = Sched().Tick();
  EXPECT_EQ(off.skipped, TickSkip::kSchedulingOff);
  // The skipped tick leaves the due time where it was, two due times back.
  ExpectTime(NextRun(0), "2024-03-04 08:00:00");

  // The return value is the resulting state: true here, and in the next test true when turning off
  // is declined and false when it is accepted.
  EXPECT_TRUE(Sched().SetSchedulingEnabled(true));
  EXPECT_TRUE(ui_.Questions().empty());  // turning it on asks nothing
  EXPECT_EQ(Sched().Tick().starts.size(), 1u);
  // One run only, and the next due time is the first 08:00 after 2024-03-05 09:00.
  ExpectTime(NextRun(0), "2024-03-06 08:00:00");
  EXPECT_TRUE(Sched().Tick().starts.empty());
  // The next number shown is 3, so exactly one archive (number 2) was made.
  EXPECT_EQ(app.Panel().Fields().next_number, 3);
}

// The computer slept (or was off) past several due times: each project runs once when the ticks resume,
// and its next due time is the first one after that moment on its old rhythm.
TEST_F(SchedulerTest, AfterSleepEachOverdueProjectRunsOnceAndKeepsItsRhythm) {
  struct Case {
    ProjectSetup project;
    const char* wake;
    const char* next;
  };
  // Every5 was due at 10:05; 13:05:00 is the first time after 13:02:10 on the 10:05 five-minute
  // rhythm. A daily project woken at 07:00 keeps that day's 08:00; woken at 09:00 it moves to the
  // next day.
  const Case cases[] = {
      {EveryMinutes("Every5", 5), "2024-03-04 13:02:10", "2024-03-04 13:05:00"},
      {Daily("Daily"), "2024-03-08 07:00:00", "2024-03-08 08:00:00"},
      {Daily("Daily"), "2024-03-08 09:00:00", "2024-03-09 08:00:00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.project.name) + " waking at " + c.wake);
    // Each case starts at 10:00 on the Monday; runs_ is dropped first because Start replaces app_
    // while the old MainRuns still refers to it.
    clock_.Set(At("2024-03-04 10:00:00"));
    runs_.reset();
    Start({c.project});
    clock_.Set(At(c.wake));
    EXPECT_EQ(Sched().Tick().starts.size(), 1u);
    ExpectTime(NextRun(0), c.next);
    EXPECT_TRUE(Sched().Tick().starts.empty());
  }
}

TEST_F(SchedulerTest, TheSwitchAsksBeforeTurningSchedulingOff) {
  Application& app = Start({Daily("Docs")});
  EXPECT_EQ(Sched().SchedulingHint(), "Enabled Scheduling");
  ui_.QueueYesNo(false);
  EXPECT_TRUE(Sched().SetSchedulingEnabled(false));
  // Turning off asks first; answering no keeps scheduling on.
  EXPECT_EQ(ui_.Questions(), std::vector<std::string>{"Do you want to disable all scheduling?"});
  EXPECT_TRUE(app.Settings().scheduling_enabled);
  EXPECT_EQ(Sched().SchedulingIcon(), "forauto");

  ui_.QueueYesNo(true);
  EXPECT_FALSE(Sched().SetSchedulingEnabled(false));
  EXPECT_EQ(Sched().SchedulingHint(), "Disabled Scheduling");
  EXPECT_EQ(Sched().SchedulingIcon(), "fornormal");
  // The switch neither stops the timer nor rebuilds the table.
  EXPECT_TRUE(app.Schedule().TimerRunning());
  ExpectTime(NextRun(0), "2024-03-04 08:00:00");
}

TEST_F(SchedulerTest, ProjectsDueAtTheSameTickRunOneAfterTheOther) {
  // Alpha is due at 08:00 and Beta at 09:00; both are past at 10:00, so one tick starts both in
  // table order.
  Application& app = Start({Daily("Alpha"), Daily("Beta", "09:00:00")});
  bool alpha_done_when_beta_started = false;
  // The hook runs as each entry starts; if Alpha's archive exists when Beta starts, Alpha finished
  // first.
  Sched().OnStart = [&](const ScheduleEntry& entry) {
    if (entry.project_name == "Beta") alpha_done_when_beta_started = platform::FileExists(DestDir() + "Alpha2.zip");
  };
  TickReport report = Sched().Tick();
  EXPECT_EQ(Started(report), (std::vector<std::string>{"Alpha", "Beta"}));
  EXPECT_TRUE(alpha_done_when_beta_started);
  // After the tick the last project run stays selected and loaded in the panel.
  EXPECT_EQ(app.Projects().SelectedName(), "Beta");
  EXPECT_EQ(app.Panel().Fields().prefix, "Beta");
}

TEST_F(SchedulerTest, TickDuringAManualRunDoesNothingAndTheDueProjectRunsAfterIt) {
  ProjectSetup manual;
  manual.name = "Manual";
  manual.prefix = "Manual";
  // Manual comes first, so it is the selected project; it keeps the default mode 3, which has no
  // schedule entry, so entry 0 is Docs.
  Application& app = Start({manual, Daily("Docs")});
  ASSERT_EQ(app.Projects().SelectedName(), "Manual");
  TickReport during;
  bool ticked = false;
  // The tick is fired once, at the first progress above zero, while the manual backup is in the
  // middle of its work.
  runs_->OnProgress = [&](int percent) {
    if (percent > 0 && !ticked) {
      ticked = true;
      during = Sched().Tick();
    }
  };
  ASSERT_EQ(Backup().RunBackup().outcome, BackupOutcome::kSucceeded);
  ASSERT_TRUE(ticked);
  EXPECT_EQ(during.skipped, TickSkip::kBusy);
  ExpectTime(NextRun(0), "2024-03-04 08:00:00");
  runs_->OnProgress = nullptr;
  // With the hook cleared, the next tick runs the due project the busy tick left alone.
  EXPECT_EQ(Started(Sched().Tick()), std::vector<std::string>{"Docs"});
}

TEST_F(SchedulerTest, NothingRunsWhileAProjectIsEdited) {
  Application& app = Start({Daily("Docs")});
  // While a project is open for editing, ticks are refused; cancelling the edit lets the next one
  // run.
  ASSERT_TRUE(app.EditProject());
  EXPECT_EQ(Sched().Tick().skipped, TickSkip::kEditing);
  ExpectTime(NextRun(0), "2024-03-04 08:00:00");
  app.CancelEdit();
  EXPECT_EQ(Sched().Tick().starts.size(), 1u);
}

TEST_F(SchedulerTest, ScheduledRunsNeverAskAndKeepThePromptSetting) {
  ProjectSetup broken = Daily("Zed");
  // An empty prefix fails the project check; Zed is the last entry, so no later entry is left to
  // drop.
  broken.prefix = "";  // refused by the project check
  Application& app = Start({Daily("Docs"), broken}, "PromptBeforeBackup=1\n");

  TickReport report = Sched().Tick();

  // The prompt setting is on, but no question was asked and the setting was not changed; the
  // refusal shows only as a modal message.
  EXPECT_TRUE(ui_.Questions().empty());
  EXPECT_TRUE(app.Settings().prompt_before_backup);
  ASSERT_EQ(Started(report), (std::vector<std::string>{"Docs", "Zed"}));
  EXPECT_EQ(report.starts[0].result.outcome, BackupOutcome::kSucceeded);
  EXPECT_EQ(report.starts[1].result.outcome, BackupOutcome::kInvalid);
  EXPECT_EQ(ui_.ModalTexts(), std::vector<std::string>{"Please enter the prefix of backup filename"});
}

TEST_F(SchedulerTest, ARefusedRunDropsTheRestOfTheTick) {
  ProjectSetup broken = Daily("Alpha");
  // An empty include list makes Section fall back to the source tree, so the project is only
  // emptied later by writing a zero count into the file.
  broken.include = {};
  Application& app = Start({broken, Daily("Beta")});
  // Alpha's include list is emptied in the file, so it is refused when it is loaded and checked.
  app.ProjectFile().WriteInteger("Alpha", "Backup Directory Count", 0);

  TickReport report = Sched().Tick();

  EXPECT_EQ(Started(report), std::vector<std::string>{"Alpha"});
  EXPECT_TRUE(report.dropped_rest);
  EXPECT_EQ(ui_.ModalTexts(), std::vector<std::string>{"Please select files to backup"});
  // Nobody watched the refusal: the log tells.
  EXPECT_EQ(LogLines(), std::vector<std::string>{
                            "Backup|Fails|Alpha|The scheduled backup did not start: Please select files to backup"});
  // The refused project's due time still moves on a day; Beta keeps its old due time and runs on
  // the next tick.
  ExpectTime(NextRun(0), "2024-03-05 08:00:00");
  ExpectTime(NextRun(1), "2024-03-04 08:00:00");
  EXPECT_EQ(Started(Sched().Tick()), std::vector<std::string>{"Beta"});
}

TEST_F(SchedulerTest, NoTickWhileAConfirmationQuestionIsOpen) {
  ProjectSetup manual;
  manual.name = "Manual";
  manual.prefix = "Manual";
  // Manual is selected and the prompt is on, so the manual backup asks first; the hook ticks while
  // that question is open.
  Start({manual, Daily("Docs")}, "PromptBeforeBackup=1\n");
  TickReport during;
  ui_.during_question = [&]() { during = Sched().Tick(); };
  ui_.QueueYesNo(false);
  EXPECT_EQ(Backup().RunBackup().outcome, BackupOutcome::kDeclined);
  EXPECT_EQ(during.skipped, TickSkip::kQuestionOpen);
  ExpectTime(NextRun(0), "2024-03-04 08:00:00");
}

TEST_F(SchedulerTest, NoTickWhileTheRestoreQuestionIsOpen) {
  Start({Daily("Docs")});
  // An empty file is enough to reach the restore question, which the hook ticks through before it
  // is declined.
  test::WriteFileText(DestDir() + "x.zip", "");
  TickReport during;
  ui_.during_question = [&]() { during = Sched().Tick(); };
  ui_.QueueYesNo(false);
  EXPECT_EQ(runs_->Restore().RestoreArchive(DestDir() + "x.zip").outcome, RestoreOutcome::kDeclined);
  EXPECT_EQ(during.skipped, TickSkip::kQuestionOpen);
  ExpectTime(NextRun(0), "2024-03-04 08:00:00");
}

TEST_F(SchedulerTest, AnEntryWhoseProjectIsGoneIsSkipped) {
  Application& app = Start({Daily("Alpha"), Daily("Beta")});
  // Only the in-memory table is changed: entry 0 now names a project that does not exist.
  app.Schedule().MutableEntries()[0].project_name = "Gone";
  TickReport report = Sched().Tick();
  ASSERT_EQ(report.starts.size(), 2u);
  EXPECT_FALSE(report.starts[0].found);
  EXPECT_EQ(report.starts[1].project, "Beta");
  EXPECT_EQ(report.starts[1].result.outcome, BackupOutcome::kSucceeded);
  // The missing project's entry is reported as not found, yet its due time still moves on.
  ExpectTime(NextRun(0), "2024-03-05 08:00:00");
}

TEST_F(SchedulerTest, AnInterruptedRunLetsTheTickGoOnAndAFailedOneEndsIt) {
  // An archive already under Alpha's next name makes Alpha's run end as interrupted, and the tick
  // goes on to Beta.
  test::WriteFileText(DestDir() + "Alpha2.zip", "exists");
  Start({Daily("Alpha"), Daily("Beta")});
  TickReport report = Sched().Tick();
  ASSERT_EQ(Started(report), (std::vector<std::string>{"Alpha", "Beta"}));
  EXPECT_EQ(report.starts[0].result.outcome, BackupOutcome::kInterrupted);
  EXPECT_EQ(report.starts[1].result.outcome, BackupOutcome::kSucceeded);

  clock_.Set(At("2024-03-05 10:00:00"));
  EXPECT_TRUE(platform::DeleteFile(DestDir() + "Alpha2.zip"));
  // 200000 random bytes against a 30000-byte output limit make the next archive run out of room.
  test::WriteFileBytes(SourceDir() + "big.bin", test::RandomBytes(200000, 3));
  Backup().Writer().SetOutputDeviceLimit(30000);
  report = Sched().Tick();
  EXPECT_EQ(Started(report), std::vector<std::string>{"Alpha"});
  EXPECT_EQ(report.starts[0].result.outcome, BackupOutcome::kFailed);
  // The log still names Alpha2.zip, so the interrupted run did not use up the number; rfind from
  // position 0 is a starts-with test.
  EXPECT_EQ(LogLines().back().rfind("Backup|Fails|Alpha|" + DestDir() + "Alpha2.zip  Not enough room", 0), 0u)
      << LogLines().back();
  EXPECT_TRUE(report.dropped_rest);
  // The failure ends the tick, so Beta, due at 08:00 that day, is left for a later tick.
  ExpectTime(NextRun(1), "2024-03-05 08:00:00");  // Beta waits for the next tick
}

TEST_F(SchedulerTest, AProjectThatCannotBeLoadedIsLogged) {
  Application& app = Start({Daily("Alpha")});
  // Month 13 cannot be parsed, so the project fails to load; the modal message shown is reused
  // word for word in the log.
  app.ProjectFile().WriteString("Alpha", "NewDateTime", "2024-13-01 10:00:00");
  TickReport report = Sched().Tick();
  ASSERT_EQ(report.starts.size(), 1u);
  EXPECT_FALSE(report.starts[0].loaded);
  ASSERT_EQ(ui_.ModalTexts().size(), 1u);
  EXPECT_EQ(LogLines(),
            std::vector<std::string>{"Backup|Fails|Alpha|The scheduled backup did not start: " + ui_.ModalTexts()[0]});
}

// A run lock that cannot be taken at all holds the ticks off like another process's run, and says why.
TEST_F(SchedulerTest, ARunLockThatCannotBeOpenedIsReported) {
  Start({Daily("Docs")});
  // A folder where the run lock file should be makes opening the lock fail.
  ASSERT_TRUE(platform::ForceDirectories(BackupRunLockPath(DataDir())));
  TickReport report = Sched().Tick();
  EXPECT_EQ(report.skipped, TickSkip::kLockFailed);
#ifndef _WIN32  // Windows words it differently from version to version
  // The failure text carries the system's own error wording.
  EXPECT_NE(report.failure.find("Is a directory"), std::string::npos) << report.failure;
#endif
  ExpectTime(NextRun(0), "2024-03-04 08:00:00");
}

TEST_F(SchedulerTest, TicksStandAsideForOtherProcesses) {
  Start({Daily("Docs")});
  {
    // Each lock lives in its own block, so the child process lets go before the next check.
    OtherProcessLock scheduler(SchedulerLockPath(DataDir()));
    ASSERT_TRUE(scheduler.Held());
    EXPECT_EQ(Sched().Tick().skipped, TickSkip::kOtherScheduler);
  }
  {
    OtherProcessLock run(BackupRunLockPath(DataDir()));
    ASSERT_TRUE(run.Held());
    EXPECT_EQ(Sched().Tick().skipped, TickSkip::kOtherRun);
  }
  // Neither skipped tick moved the due time, and with both locks gone the tick runs.
  ExpectTime(NextRun(0), "2024-03-04 08:00:00");
  EXPECT_EQ(Sched().Tick().starts.size(), 1u);
}

TEST_F(SchedulerTest, ATickInsideATickAndAStopRequestStartNothing) {
  Start({Daily("Alpha"), Daily("Beta")});
  TickReport nested;
  bool stop = false;
  // The nested tick happens while Alpha is starting; OnEnd asks to stop after Alpha, so ShouldStop
  // holds Beta back.
  Sched().OnStart = [&](const ScheduleEntry&) { nested = Sched().Tick(); };
  Sched().OnEnd = [&](const ScheduledStart&) { stop = true; };
  Sched().ShouldStop = [&]() { return stop; };
  TickReport report = Sched().Tick();
  EXPECT_EQ(nested.skipped, TickSkip::kReentered);
  EXPECT_EQ(Started(report), std::vector<std::string>{"Alpha"});
  ExpectTime(NextRun(1), "2024-03-04 08:00:00");
}

TEST_F(SchedulerTest, NoScheduledProjectMeansTheTimerIsStopped) {
  // A single project with the default mode 3 is not scheduled, so there is no running timer.
  Start({ProjectSetup{}});
  EXPECT_EQ(Sched().Tick().skipped, TickSkip::kTimerStopped);
}

// The run record carries each project's last start across restarts of the program, Saves and clock
// changes: a due time runs once, a missed one runs once at the next start, every N minutes counts from
// the last start. Each case is a sequence of steps, each followed by one tick that starts `runs` backups.
class RunRecordScheduleTest : public SchedulerTest {
 protected:
  enum class Act {
    kTick,     // the clock moves to `at`
    kRestart,  // the program starts again at `at` (project.ini as the last one left it)
    kSave,     // at `at` the project is edited to the daily time `time` and saved
    kDamage,   // runs.ini is cut short, then the program starts again at `at`
  };
  // `runs` is how many backups the tick after the act must start; `time` is used only by kSave.
  struct Step {
    Act act;
    const char* at;
    int runs;
    const char* time = nullptr;
  };
  struct Case {
    const char* name;
    ProjectSetup project;
    std::vector<Step> steps;
  };

  Application& Restart() {
    runs_.reset();
    app_ = std::make_unique<Application>(DataDir(), ui_, clock_);
    runs_ = std::make_unique<MainRuns>(*app_);
    app_->Start();
    return *app_;
  }

  // Each case starts from an empty record file, an empty destination (an archive left under the
  // next name would end a run as interrupted) and a clock at 06:00, before the daily 08:00.
  void Play(const Case& c) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(platform::ForceDirectories(DataDir()));
    (void)platform::DeleteFile(DataDir() + kRunRecordFileName);
    std::filesystem::remove_all(DestDir());
    ASSERT_TRUE(platform::ForceDirectories(DestDir()));
    clock_.Set(At("2024-03-04 06:00:00"));
    Start({c.project});
    for (const Step& step : c.steps) {
      SCOPED_TRACE(std::string("step at ") + step.at);
      clock_.Set(At(step.at));
      if (step.act == Act::kRestart) Restart();
      if (step.act == Act::kDamage) {
        const std::string path = DataDir() + kRunRecordFileName;
        const std::string text = test::ReadFileText(path);
        // Dropping the last five characters cuts the record file short.
        test::WriteFileText(path, text.substr(0, text.size() - 5));
        Restart();
      }
      if (step.act == Act::kSave) {
        ASSERT_TRUE(app_->EditProject());
        app_->Panel().MutableFields().schedule_time = DateTime::ParseTime(step.time);
        ASSERT_TRUE(app_->SaveProject());
      }
      // Every act is followed by one tick, and every start must succeed.
      const TickReport report = Sched().Tick();
      EXPECT_EQ(static_cast<int>(report.starts.size()), step.runs);
      for (const ScheduledStart& start : report.starts) {
        EXPECT_EQ(start.result.outcome, BackupOutcome::kSucceeded) << start.result.message;
      }
    }
  }
};

TEST_F(RunRecordScheduleTest, EachDueTimeRunsOnceAcrossRestartsSavesAndClockChanges) {
  // A sample trace: every 30 minutes, the run at 10:30:30 sets the next due time to 11:00:30, so a
  // restart at 11:00:20 starts nothing and one at 11:00:40 starts one. In "clock back three days"
  // the last start lies days ahead of the clock, yet 2024-03-02 08:00 still runs.
  const Case cases[] = {
      {"start after the due time, and again",
       Daily("Docs"),
       {{Act::kRestart, "2024-03-04 10:00:30", 1},
        {Act::kRestart, "2024-03-04 10:01:00", 0},
        {Act::kTick, "2024-03-04 10:01:30", 0},
        {Act::kRestart, "2024-03-05 07:59:00", 0},
        {Act::kTick, "2024-03-05 08:00:30", 1},
        {Act::kRestart, "2024-03-05 08:01:00", 0}}},
      {"missed two days",
       Daily("Docs"),
       {{Act::kRestart, "2024-03-04 10:00:30", 1},
        {Act::kRestart, "2024-03-07 09:00:00", 1},
        {Act::kTick, "2024-03-07 09:00:30", 0},
        {Act::kRestart, "2024-03-07 09:01:00", 0},
        {Act::kTick, "2024-03-08 08:00:30", 1}}},
      {"weekly, started twice on its day after noon",
       [] {
         // 2024-03-04 and 2024-03-11 are Mondays and 2024-03-10 a Sunday, so only the two Monday
         // steps start a backup, and only once on the first Monday.
         ProjectSetup weekly = Daily("Docs");
         weekly.mode = 2;
         weekly.schedule_value = "Monday";
         return weekly;
       }(),
       {{Act::kRestart, "2024-03-04 13:00:00", 1},
        {Act::kRestart, "2024-03-04 14:00:00", 0},
        {Act::kRestart, "2024-03-10 12:30:00", 0},
        {Act::kRestart, "2024-03-11 12:00:30", 1}}},
      {"every 30 minutes across restarts",
       EveryMinutes("Docs", 30),
       {{Act::kRestart, "2024-03-04 10:00:00", 0},
        {Act::kTick, "2024-03-04 10:30:30", 1},
        {Act::kRestart, "2024-03-04 10:45:00", 0},
        {Act::kRestart, "2024-03-04 11:00:20", 0},
        {Act::kRestart, "2024-03-04 11:00:40", 1},
        {Act::kRestart, "2024-03-04 11:01:00", 0}}},
      {"save after editing",
       Daily("Docs"),
       {{Act::kRestart, "2024-03-04 10:00:30", 1},
        {Act::kSave, "2024-03-04 10:10:00", 0, "08:00:00"},
        {Act::kSave, "2024-03-04 10:11:00", 0, "09:30:00"},
        {Act::kSave, "2024-03-04 10:12:00", 0, "11:00:00"},
        {Act::kTick, "2024-03-04 11:00:30", 1},
        {Act::kSave, "2024-03-04 11:10:00", 0, "10:55:00"}}},
      {"damaged record",
       Daily("Docs"),
       {{Act::kRestart, "2024-03-04 10:00:30", 1},
        {Act::kDamage, "2024-03-04 10:10:00", 0},
        {Act::kRestart, "2024-03-04 10:11:00", 0},
        {Act::kTick, "2024-03-05 08:00:30", 1}}},
      {"clock forward a day, then back an hour",
       Daily("Docs"),
       {{Act::kRestart, "2024-03-04 10:00:30", 1},
        {Act::kTick, "2024-03-05 10:00:30", 1},
        {Act::kTick, "2024-03-05 10:01:00", 0},
        {Act::kTick, "2024-03-05 09:01:00", 0},
        {Act::kRestart, "2024-03-05 09:02:00", 0},
        {Act::kTick, "2024-03-06 08:00:30", 1}}},
      {"clock back three days",
       Daily("Docs"),
       {{Act::kRestart, "2024-03-04 10:00:30", 1},
        {Act::kRestart, "2024-03-01 10:00:00", 0},
        {Act::kTick, "2024-03-01 11:00:00", 0},
        {Act::kTick, "2024-03-02 08:00:30", 1}}},
  };
  for (const Case& c : cases) Play(c);
}

TEST_F(RunRecordScheduleTest, ADamagedRecordIsLoggedAndKeptAside) {
  Start({Daily("Docs"), Daily("Mail", "09:00:00")});
  // Both projects were due before 10:00, so both ran and both have records.
  EXPECT_EQ(Sched().Tick().starts.size(), 2u);
  const std::string path = DataDir() + kRunRecordFileName;
  const std::string text = test::ReadFileText(path);
  // The second record loses its last lines: the first survives, the second reads as never run.
  test::WriteFileText(path, text.substr(0, text.find("[Mail]") + 30));
  clock_.Set(At("2024-03-04 10:30:00"));
  Restart();
  // Only Mail is started again, read as never run; Docs's record still marks its due time as
  // served.
  EXPECT_EQ(Started(Sched().Tick()), std::vector<std::string>{"Mail"});
  std::vector<std::string> log = LogLines();
  const auto damaged = std::find_if(log.begin(), log.end(), [](const std::string& line) {
    return line.starts_with("Schedule|Fails||The run records") && line.find("cut short") != std::string::npos;
  });
  EXPECT_NE(damaged, log.end());
  int aside = 0;
  for (const auto& item : std::filesystem::directory_iterator(DataDir())) {
    // Each file whose name starts with the kept-aside prefix adds one.
    aside += item.path().filename().string().starts_with("runs.ini.damaged-");
  }
  EXPECT_EQ(aside, 1);

  // An empty file and a record holding a byte that is not valid text are each written, then the
  // program restarts and ticks a minute later.
  for (const std::string& content :
       {std::string(), std::string("[Runs]\nFormat=1\nCount=1\n[Docs]\nLastAttempt=\xff\n")}) {
    test::WriteFileText(path, content);
    clock_.AdvanceMinutes(1);
    Restart();
    (void)Sched().Tick();  // nothing crashes; the file is readable again afterwards
    std::string why;
    EXPECT_TRUE(ParseRunRecords(test::ReadFileText(path), &why)) << why;
  }
}

// The window and `kzb schedule` on one data folder: the second scheduler sees the first one's run.
TEST_F(RunRecordScheduleTest, ASecondSchedulerSeesTheFirstOnesRun) {
  Start({Daily("Docs")});
  // A second application on the same data folder, like the window and `kzb schedule` side by side.
  Application other(DataDir(), ui_, clock_);
  MainRuns other_runs(other);
  other.Start();
  clock_.Set(At("2024-03-04 10:00:30"));
  EXPECT_EQ(other_runs.Scheduler().Tick().starts.size(), 1u);
  EXPECT_TRUE(Sched().Tick().starts.empty());
  // The fixture's own scheduler never ran Docs, yet its due time moved to the next day from the
  // other one's record.
  ExpectTime(NextRun(0), "2024-03-05 08:00:00");
}

// A failed scheduled run and an overdue project each raise one alert per change of state.
TEST_F(RunRecordScheduleTest, FailuresAndOverdueProjectsAlertOncePerChange) {
  ProjectSetup docs = Daily("Docs");
  // A save folder that does not exist makes every scheduled run fail until it is created.
  docs.save_path = DestDir() + "missing/";
  Start({docs});
  auto kinds = [this] {
    std::vector<AlertKind> kinds;
    for (const auto& alert : ui_.Alerts()) kinds.push_back(alert.kind);
    return kinds;
  };
  clock_.Set(At("2024-03-04 10:00:30"));
  EXPECT_EQ(Sched().Tick().starts.size(), 1u);
  EXPECT_EQ(kinds(), std::vector<AlertKind>{AlertKind::kRunFailed});
  clock_.Set(At("2024-03-05 08:00:30"));
  EXPECT_EQ(Sched().Tick().starts.size(), 1u);  // fails again: no new alert
  EXPECT_EQ(kinds(), std::vector<AlertKind>{AlertKind::kRunFailed});

  ASSERT_TRUE(platform::ForceDirectories(DestDir() + "missing/"));
  clock_.Set(At("2024-03-06 08:00:30"));
  EXPECT_EQ(Sched().Tick().starts.size(), 1u);
  // Checking that something was removed makes sure the folder is really gone before the next three
  // failures.
  ASSERT_GT(std::filesystem::remove_all(DestDir() + "missing/"), 0u);
  for (const char* at : {"2024-03-07 08:00:30", "2024-03-08 08:00:30", "2024-03-09 08:00:30"}) {
    clock_.Set(At(at));
    EXPECT_EQ(Sched().Tick().starts.size(), 1u);
  }
  // Failed again after a success; more than three days without a success: overdue, once.
  EXPECT_EQ(kinds(), (std::vector<AlertKind>{AlertKind::kRunFailed, AlertKind::kRunFailed}));
  // The last success was 2024-03-06 08:00:30; the 2024-03-09 08:00:30 tick was exactly three days
  // later, and 09:00 is past that, so the overdue alert comes now.
  clock_.Set(At("2024-03-09 09:00:00"));
  (void)Sched().Tick();
  EXPECT_EQ(kinds(), (std::vector<AlertKind>{AlertKind::kRunFailed, AlertKind::kRunFailed, AlertKind::kOverdue}));
  clock_.Set(At("2024-03-09 09:30:00"));
  (void)Sched().Tick();
  // A further tick with nothing changed adds no alert.
  EXPECT_EQ(ui_.Alerts().size(), 3u);
  std::vector<std::string> log = LogLines();
  EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const std::string& line) {
    return line.starts_with(
        "Schedule|Overdue|Docs|Project 'Docs' has had no successful backup since 2024-03-06 08:00:30");
  }));
}

// The panel shows the selected project's last and next run.
TEST_F(RunRecordScheduleTest, ThePanelShowsLastAndNextRun) {
  Application& app = Start({Daily("Docs")});
  EXPECT_EQ(app.Panel().Runs().LastRunText(), "never");
  // Before any run the due time 08:00 lies behind the clock, so it is marked as due.
  EXPECT_EQ(app.Panel().Runs().NextRunText(clock_.Now()), "2024-03-04 08:00:00 (due)");
  clock_.Set(At("2024-03-04 10:00:30"));
  (void)Sched().Tick();
  EXPECT_EQ(app_->Panel().Runs().LastRunText(), "2024-03-04 10:00:30, succeeded");
  EXPECT_EQ(app_->Panel().Runs().NextRunText(clock_.Now()), "2024-03-05 08:00:00");
  EXPECT_EQ(app_->Panel().Runs().archive, DestDir() + "Docs2.zip");
}

// Renaming a project carries its record along; deleting it removes the record.
TEST_F(RunRecordScheduleTest, RenameAndDeleteCarryTheRecord) {
  Application& app = Start({Daily("Docs"), Daily("Mail")});
  clock_.Set(At("2024-03-04 10:00:30"));
  EXPECT_EQ(Sched().Tick().starts.size(), 2u);
  ASSERT_TRUE(app.SelectProject("Docs"));
  ASSERT_TRUE(app.LoadSelectedProject());
  ui_.QueueText("Papers");
  ASSERT_TRUE(app.RenameProject());
  // Records are read back from the data folder, not from the running application.
  RunRecords records = LoadRunRecords(DataDir()).records;
  EXPECT_EQ(records.Find("Docs"), nullptr);
  ASSERT_NE(records.Find("Papers"), nullptr);
  // The renamed project is not due again for the due time its old name served.
  EXPECT_TRUE(Sched().Tick().starts.empty());
  ui_.QueueYesNo(true);
  // The queued yes answers the delete question; Mail's record is left alone.
  ASSERT_TRUE(app.DeleteProject());
  records = LoadRunRecords(DataDir()).records;
  EXPECT_EQ(records.Find("Papers"), nullptr);
  EXPECT_NE(records.Find("Mail"), nullptr);
}

}  // namespace
}  // namespace kzb::app::runs_test
