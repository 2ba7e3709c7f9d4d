// The schedule model: which projects run unattended, and when each is next due.
//
// Every project stores a kind ("BackupMode": 0 daily once at a time, 1 every N minutes, 2 weekly on a
// day at noon, 3 none) and a value text ("StartTime_or_Increase"). RebuildSchedule turns the stored keys
// of every listed project into a ScheduleTable entry with its next due time and interval; a scheduler tick
// later starts every entry whose due time has passed and moves it on by one interval.
//
// With the run record (runs.ini) of a project, its due time is the first one its last run has not
// served: a daily or weekly project's first due time strictly after its last run started (so a restart,
// a Save or a second scheduler never runs it twice for one due time, and a due time missed while nothing
// ran comes due once), an every-N-minutes project's last start plus N minutes. Without a record the due
// time is computed from the stored keys alone: today's time even when it has passed, so a project that
// never ran runs at the first tick.
#pragma once

#include <string>
#include <vector>

#include "app/project/project_list.h"
#include "app/schedule/backup_menu.h"
#include "app/schedule/run_record.h"
#include "platform/date_time.h"
#include "platform/ini_file.h"

namespace kzb::app {

struct ScheduleEntry {
  std::string project_name;     // `ProjectName`, as it stands in the project list
  platform::DateTime next_run;  // `NextRun`: due once now is strictly later; may lie in the past
  double run_interval = 0.0;    // `RunInterval` in days: 1, N / 1440 or 7
  // True for every N minutes: the next run is N minutes after the last start, not on a fixed rhythm.
  bool from_last_start = false;
};

// How far in the future a last start may lie and still be taken as it stands (the clock was put back a
// little, or a run started just before a daylight-saving change): one interval, at most a day. A start
// further ahead would hold the project off until then; it is taken as now instead.
double FutureStartTolerance(const ScheduleEntry& entry);

// The entry's due time after a run that started at last_start: the first due time strictly after it on
// the entry's rhythm (daily and weekly), or last_start + the interval (every N minutes). A last_start
// more than FutureStartTolerance after now counts as now. Returns true when last_start lay after now.
bool ApplyLastStart(ScheduleEntry& entry, platform::DateTime last_start, platform::DateTime now);

class ScheduleTable {
 public:
  const std::vector<ScheduleEntry>& Entries() const { return entries_; }
  std::vector<ScheduleEntry>& MutableEntries() { return entries_; }
  bool Empty() const { return entries_.empty(); }
  // Whether the scheduler's timer runs: true when the last rebuild found a scheduled project.
  bool TimerRunning() const { return timer_running_; }
  void SetTimerRunning(bool running) { timer_running_ = running; }
  void Assign(std::vector<ScheduleEntry> entries) { entries_ = std::move(entries); }

 private:
  std::vector<ScheduleEntry> entries_;
  bool timer_running_ = false;
};

// A stored "BackupMode" that schedules the project. Only 0, 1 and 2 do: a kind outside 0 .. 3 is never
// written by the program and is treated as not scheduled.
bool IsScheduledKind(std::int64_t kind);

// The due time and interval of one project from its stored kind and value, at the moment now.
// Kind 0: today at the time (12:00:00 when the value is not a time), every day, due today even when the
// time has passed. Kind 1: now + N minutes, every N minutes; a value that is not a number of minutes from
// 1 to 1439 gives one hour, for each of the two separately. Kind 2: the next day (today included) whose
// English name equals the value exactly, at 12:00:00, every 7 days; no match gives 8 days after today.
ScheduleEntry ComputeDueTime(const std::string& project_name, std::int64_t kind, const std::string& value,
                             platform::DateTime now);

// Until its first run an every-N-minutes project keeps its first due time in the run records (FirstDue),
// so that a rebuild, or a scheduler started anew for each tick (a cron job running `kzb schedule --once`),
// goes on from it instead of starting the interval again; from its first run on, its run record sets the
// due time. project.ini is never written for it: the key below, which earlier versions kept in the
// project's section, is only read, while the records hold no first due time for the project.
inline constexpr char kIntervalDueKey[] = "Interval Next Run";

// True for the entry of an every-N-minutes schedule (an interval shorter than a day).
bool IsIntervalEntry(const ScheduleEntry& entry);

// Sets in records the first due time of every every-N-minutes entry that has not run yet, and drops those
// of projects that have run or are no longer in the table. True when records changed.
bool StoreFirstIntervalDueTimes(const ScheduleTable& table, RunRecords& records);

// The mark beside a project in the project selector: read from the stored kind at every repaint (the tray
// menu's marks instead follow the last rebuild).
bool ProjectSelectorMark(const platform::IniFile& ini, const std::string& project_name);

// Fills the table from project.ini for every scheduled project in list order and marks their menu entries.
// With records, each project's due time follows its last run (ApplyLastStart).
void ComputeDueTimes(const platform::IniFile& ini, const ProjectList& projects, platform::DateTime now,
                     ScheduleTable& table, BackupMenu& menu, const RunRecords* records = nullptr);

// Stops the timer, clears every menu mark, and when at least one project is scheduled rebuilds the table
// and starts the timer. With none scheduled the old table is left as it was (it is not consulted while
// the timer is stopped).
void RebuildSchedule(const platform::IniFile& ini, const ProjectList& projects, platform::DateTime now,
                     ScheduleTable& table, BackupMenu& menu, const RunRecords* records = nullptr);

// "none", "daily at HH:mm:ss", "every N minutes" or "weekly on Day" for a stored kind and value, as the
// scheduler reads them (so a daily time that does not parse shows as 12:00:00).
std::string DescribeSchedule(std::int64_t kind, const std::string& value);

}  // namespace kzb::app
