#include "app/runs/scheduler.h"

#include "app/runs/run_lock.h"
#include "app/schedule/schedule_table.h"
#include "platform/file_system.h"

#include <algorithm>
#include <cmath>

#include "app/common/text_utils.h"

namespace kzb::app {

platform::DateTime NextDueAfter(const ScheduleEntry& entry, platform::DateTime now) {
  double next = entry.next_run.Value() + entry.run_interval;
  if (entry.run_interval > 0 && next <= now.Value()) {
    // Whole intervals, so a daily project keeps its time of day and a weekly one its day.
    next += std::floor((now.Value() - next) / entry.run_interval) * entry.run_interval;
    while (next <= now.Value()) next += entry.run_interval;
  }
  return platform::DateTime(next);
}

Scheduler::Scheduler(Application& app, BackupRun& backup) : app_(&app), backup_(&backup) {}

TickSkip Scheduler::Precheck() const {
  const Application& app = *app_;
  if (ticking_) return TickSkip::kReentered;
  if (!app.Schedule().TimerRunning()) return TickSkip::kTimerStopped;
  if (!app.Settings().scheduling_enabled) return TickSkip::kSchedulingOff;
  if (!app.ViewMode()) return TickSkip::kEditing;  // Save is enabled, Start is not
  if (app.Busy() || backup_->Running()) return TickSkip::kBusy;
  if (backup_->Confirming() || (QuestionOpen && QuestionOpen())) return TickSkip::kQuestionOpen;
  for (const auto& hold_off : hold_offs_) {
    if (hold_off()) return TickSkip::kQuestionOpen;
  }
  if (app.Schedule().Empty()) return TickSkip::kTableEmpty;
  if (HeadlessSchedulerRunning(app.DataDir())) return TickSkip::kOtherScheduler;
  return TickSkip::kNone;
}

TickReport Scheduler::Tick() {
  TickReport report;
  report.skipped = Precheck();
  if (report.skipped != TickSkip::kNone) return report;

  Application& app = *app_;
  // The whole tick holds the run lock, so the projects it loads are not changed by another process's run
  // before they start; each run joins this hold.
  RunLock lock(app.DataDir(), 0);
  if (!lock.Held()) {
    report.skipped = lock.Failure().empty() ? TickSkip::kOtherRun : TickSkip::kLockFailed;
    report.failure = lock.Failure().empty() ? std::string() : lock.RefusalMessage(app.DataDir());
    return report;
  }

  ticking_ = true;
  struct TickGuard {
    bool* flag;
    ~TickGuard() { *flag = false; }
  } guard{&ticking_};

  // Entries are addressed by index: a run neither adds nor removes entries, only a rebuild replaces the
  // table, and a rebuild ends the walk (the size check below).
  for (std::size_t i = 0; i < app.Schedule().Entries().size(); ++i) {
    if (app.Schedule().Entries()[i].next_run >= app.GetClock().Now()) continue;
    if (ShouldStop && ShouldStop()) break;

    ScheduleEntry& entry = app.Schedule().MutableEntries()[i];
    // Another scheduler, or a run started by hand, may have served this due time since the table was
    // built: the record says so, and the entry moves on from that run instead.
    if (FollowLastStart(entry, entry.next_run) && entry.next_run >= app.GetClock().Now()) continue;
    entry.next_run = NextDueAfter(entry, app.GetClock().Now());
    const ScheduleEntry due = entry;

    ScheduledStart start;
    start.project = due.project_name;
    if (!app.SelectProject(due.project_name)) {
      app.Projects().Select(ProjectList::kNoSelection);
      start.found = false;
      report.starts.push_back(start);
      if (OnEnd) OnEnd(start);
      continue;
    }
    if (OnStart) OnStart(due);
    std::string load_error;
    if (!app.LoadSelectedProject(&load_error)) {
      // The conversion message has been shown; like any error that ends the command, it ends the tick.
      start.loaded = false;
      try {
        app.Log().AddLogEntry(kLogBackup, kLogFails, due.project_name,
                              "The scheduled backup did not start: " + load_error);
      } catch (const platform::EFileError& error) {
        app.Ui().ShowError("The activity log could not be written: " + std::string(error.what()));
      }
      start.result.outcome = BackupOutcome::kFailed;
      start.result.message = "The scheduled backup did not start: " + load_error;
      RecordRefusedStart(due.project_name, start.result.message);
      AlertAfterRun(due.project_name, start.result);
      report.starts.push_back(start);
      report.dropped_rest = true;
      if (OnEnd) OnEnd(start);
      break;
    }

    const bool prompt = app.Settings().prompt_before_backup;
    app.Settings().prompt_before_backup = false;
    try {
      start.result = backup_->RunBackup(BackupStart::kScheduled);
    } catch (...) {
      app.Settings().prompt_before_backup = prompt;
      throw;
    }
    app.Settings().prompt_before_backup = prompt;
    AlertAfterRun(due.project_name, start.result);

    report.starts.push_back(start);
    if (OnEnd) OnEnd(start);
    const BackupOutcome outcome = start.result.outcome;
    if (outcome == BackupOutcome::kInvalid || outcome == BackupOutcome::kFailed || outcome == BackupOutcome::kLocked ||
        outcome == BackupOutcome::kNoProject) {
      report.dropped_rest = true;
      break;
    }
  }
  SaveFirstDueTimes();
  CheckOverdue();
  app.RefreshRunStatus();
  return report;
}

bool Scheduler::FollowLastStart(ScheduleEntry& entry, platform::DateTime served_from) {
  const RunRecords records = app_->ReadRunRecords();
  const RunRecord* record = records.Find(entry.project_name);
  auto last_start = record != nullptr ? record->ServedUntilLocal() : std::nullopt;
  if (!last_start || *last_start < served_from) return false;
  // A start too far ahead of the clock says nothing about the due times from now on.
  const platform::DateTime now = app_->GetClock().Now();
  if (last_start->Value() > now.Value() + FutureStartTolerance(entry)) return false;
  ApplyLastStart(entry, *last_start, now);
  return true;
}

void Scheduler::RecordRefusedStart(const std::string& project, const std::string& message) {
  Application& app = *app_;
  try {
    app.UpdateRunRecord(project, [&](RunRecord& record) {
      record.last_attempt = app.GetClock().Now().ToUnixTime();
      RunHistoryEntry run;
      run.start = *record.last_attempt;
      run.result = RunResult::kFailed;
      record.AddToHistory(run);
      record.last_scheduled = record.last_attempt;
      record.result = RunResult::kFailed;
      record.message = message;
    });
  } catch (const platform::EFileError& error) {
    app.Ui().ShowError("The run record could not be written: " + std::string(error.what()));
  }
}

void Scheduler::Raise(const std::string& project, RunAlert alert, AlertKind kind, const std::string& text) {
  Application& app = *app_;
  try {
    app.UpdateRunRecord(project, [alert](RunRecord& record) { record.alert = alert; });
  } catch (const platform::EFileError&) {
    // Without the record the alert may come again at a later tick; better twice than never.
  }
  app.Ui().Alert(kind, project, text);
}

void Scheduler::AlertAfterRun(const std::string& project, const BackupResult& result) {
  const bool failed = result.outcome == BackupOutcome::kFailed || result.outcome == BackupOutcome::kInvalid ||
                      result.outcome == BackupOutcome::kInterrupted;
  if (!failed) return;
  const RunRecords records = app_->ReadRunRecords();
  const RunRecord* record = records.Find(project);
  const RunAlert alert = result.cancelled ? RunAlert::kCancelled : RunAlert::kFailed;
  if (record != nullptr && record->alert == alert) return;
  // The run has logged its outcome; the alert carries it to the user.
  const std::string what = result.cancelled ? "was cancelled" : "failed";
  Raise(project, alert, result.cancelled ? AlertKind::kRunCancelled : AlertKind::kRunFailed,
        "The scheduled backup of project '" + Trim(project) + "' " + what +
            (result.message.empty() ? "" : ": " + result.message));
}

double Scheduler::OverdueAfterDays(const ScheduleEntry& entry) const {
  const int days = app_->Settings().overdue_days;
  if (days > 0) return days;
  return std::max(3.0 * entry.run_interval, 1.0);
}

void Scheduler::SaveFirstDueTimes() {
  Application& app = *app_;
  // Another process's run writes the records too; while it holds the lock the next tick saves these.
  RunLock lock(app.DataDir(), 0);
  if (!lock.Held()) return;
  RunRecords records = app.ReadRunRecords();
  if (!StoreFirstIntervalDueTimes(app.Schedule(), records)) return;
  try {
    SaveRunRecords(app.DataDir(), records);
  } catch (const platform::EFileError& error) {
    // The table goes on in memory; only a scheduler started anew would begin those intervals again.
    app.Ui().ShowError("The next due times of the schedule could not be saved: " + std::string(error.what()));
  }
}

void Scheduler::CheckOverdue() {
  Application& app = *app_;
  const RunRecords records = app.ReadRunRecords();
  const platform::DateTime now = app.GetClock().Now();
  for (const ScheduleEntry& entry : app.Schedule().Entries()) {
    const RunRecord* record = records.Find(entry.project_name);
    if (record == nullptr || !record->last_success || record->alert == RunAlert::kOverdue) continue;
    const platform::DateTime success = platform::DateTime::FromUnixTime(*record->last_success);
    if (now.Value() - success.Value() <= OverdueAfterDays(entry)) continue;
    const std::string text =
        "Project '" + entry.project_name + "' has had no successful backup since " + success.FormatDateTime();
    try {
      app.Log().AddLogEntry(kLogSchedule, kLogOverdue, entry.project_name, text);
    } catch (const platform::EFileError&) {
      // The alert below still reaches the user.
    }
    Raise(entry.project_name, RunAlert::kOverdue, AlertKind::kOverdue, text);
  }
}

bool Scheduler::SetSchedulingEnabled(bool enabled) {
  AppSettings& settings = app_->Settings();
  if (!enabled && !app_->Ui().AskYesNo("Do you want to disable all scheduling?", MessageKind::kWarning)) {
    enabled = true;
  }
  settings.scheduling_enabled = enabled;
  return enabled;
}

std::string Scheduler::SchedulingHint() const {
  return app_->Settings().scheduling_enabled ? kSchedulingEnabledHint : kSchedulingDisabledHint;
}

std::string Scheduler::SchedulingIcon() const {
  return app_->Settings().scheduling_enabled ? kSchedulingEnabledIcon : kSchedulingDisabledIcon;
}

}  // namespace kzb::app
