// Due-time computation. A rebuild computes each due time from the stored keys and then, when the project
// has a run record, moves it to the first due time its last run has not served (schedule_table.h). Times
// are local wall-clock day counts; no time-zone or daylight-saving correction is applied.
#include "app/schedule/schedule_table.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "app/common/text_utils.h"
#include "app/project/project_fields.h"

namespace kzb::app {

namespace {

constexpr double kOneHour = 1.0 / 24.0;
constexpr double kMinutesPerDay = 1440.0;

platform::DateTime Noon(platform::DateTime day) {
  return platform::DateTime(day.DatePart().Value() + 0.5);
}

// Minutes of an every-N-minutes value when they make a span of less than a day, else nullopt. A zero or
// negative span would make the project due at every tick, so it is refused like a full day.
std::optional<std::int64_t> MinutesOf(const std::string& value) {
  auto minutes = ParseDecimal(Trim(value));
  if (!minutes || *minutes < 1 || *minutes >= 1440) return std::nullopt;
  return minutes;
}

// Today at the time of day the value names. The value must be a time by itself: an empty value names no
// time (it falls back to noon, as the schedule editor shows it) rather than today's midnight.
std::optional<platform::DateTime> TodayAt(platform::DateTime now, const std::string& value) {
  try {
    platform::DateTime time = platform::DateTime::ParseTime(value);
    return platform::DateTime(now.DatePart().Value() + time.TimePart().Value());
  } catch (const platform::EConvertError&) {
    return std::nullopt;
  }
}

}  // namespace

bool IsScheduledKind(std::int64_t kind) {
  return kind >= 0 && kind <= 2;
}

ScheduleEntry ComputeDueTime(const std::string& project_name, std::int64_t kind, const std::string& value,
                             platform::DateTime now) {
  ScheduleEntry entry;
  entry.project_name = project_name;
  switch (kind) {
    case 0: {
      auto at = TodayAt(now, value);
      entry.next_run = at ? *at : Noon(now);
      entry.run_interval = 1.0;
      break;
    }
    case 1: {
      auto minutes = MinutesOf(value);
      double span = minutes ? static_cast<double>(*minutes) / kMinutesPerDay : kOneHour;
      entry.next_run = platform::DateTime(now.Value() + span);
      entry.run_interval = span;
      entry.from_last_start = true;
      break;
    }
    case 2: {
      int days = 8;
      for (int i = 0; i <= 7; ++i) {
        int weekday = now.AddDays(i).DayOfWeek();  // 1 = Sunday
        if (kWeekdayNames[static_cast<std::size_t>(weekday - 1)] == value) {
          days = i;
          break;
        }
      }
      entry.next_run = Noon(now.AddDays(days));
      entry.run_interval = 7.0;
      break;
    }
    default:
      break;
  }
  return entry;
}

double FutureStartTolerance(const ScheduleEntry& entry) {
  return std::min(entry.run_interval, 1.0);
}

bool ApplyLastStart(ScheduleEntry& entry, platform::DateTime last_start, platform::DateTime now) {
  const bool in_future = last_start > now;
  double start = last_start.Value();
  if (start > now.Value() + FutureStartTolerance(entry)) start = now.Value();
  const double interval = entry.run_interval;
  if (interval <= 0) return in_future;
  if (entry.from_last_start) {
    entry.next_run = platform::DateTime(start + interval);
    return in_future;
  }
  // The rhythm is every due time next_run + k * interval, k of any sign.
  double next = entry.next_run.Value();
  next += std::floor((start - next) / interval) * interval;
  while (next <= start) next += interval;
  while (next - interval > start) next -= interval;
  entry.next_run = platform::DateTime(next);
  return in_future;
}

bool IsIntervalEntry(const ScheduleEntry& entry) {
  return entry.run_interval > 0.0 && entry.run_interval < 1.0;
}

bool StoreFirstIntervalDueTimes(const ScheduleTable& table, RunRecords& records) {
  std::vector<std::pair<std::string, std::time_t>> dues;
  for (const ScheduleEntry& entry : table.Entries()) {
    if (!IsIntervalEntry(entry)) continue;
    const RunRecord* record = records.Find(entry.project_name);
    if (record != nullptr && record->ServedUntilLocal()) continue;  // its record sets the due time
    dues.emplace_back(entry.project_name, entry.next_run.ToUnixTime());
  }
  bool changed = false;
  const std::vector<std::pair<std::string, std::time_t>> stored = records.FirstDues();
  for (const auto& first_due : stored) {
    const std::string& name = first_due.first;
    if (std::none_of(dues.begin(), dues.end(), [&](const auto& d) { return SameTextNoCase(d.first, name); })) {
      records.SetFirstDue(name, std::nullopt);
      changed = true;
    }
  }
  for (const auto& [name, due] : dues) {
    if (records.FirstDue(name) == due) continue;
    records.SetFirstDue(name, due);
    changed = true;
  }
  return changed;
}

namespace {

// The first due time of a project that has not run: the records' own, else one an earlier version kept in
// project.ini; nullopt when neither holds one (the interval starts now).
std::optional<platform::DateTime> FirstIntervalDue(const platform::IniFile& ini, const std::string& name,
                                                   const RunRecords* records) {
  if (records != nullptr) {
    if (auto due = records->FirstDue(name)) return platform::DateTime::FromUnixTime(*due);
  }
  try {
    return platform::DateTime::ParseDateTime(ini.ReadString(name, kIntervalDueKey, ""));
  } catch (const platform::EConvertError&) {
    return std::nullopt;  // none stored, or not a date
  }
}

}  // namespace

bool ProjectSelectorMark(const platform::IniFile& ini, const std::string& project_name) {
  return IsScheduledKind(ini.ReadInteger(project_name, "BackupMode", 3));
}

void ComputeDueTimes(const platform::IniFile& ini, const ProjectList& projects, platform::DateTime now,
                     ScheduleTable& table, BackupMenu& menu, const RunRecords* records) {
  std::vector<ScheduleEntry> entries;
  for (int i = 0; i < projects.Size(); ++i) {
    const std::string& name = projects.At(i);
    std::int64_t kind = ini.ReadInteger(name, "BackupMode", 3);
    if (!IsScheduledKind(kind)) continue;
    menu.SetMark(i, true);
    ScheduleEntry entry = ComputeDueTime(name, kind, ini.ReadString(name, "StartTime_or_Increase", ""), now);
    const RunRecord* record = records != nullptr ? records->Find(name) : nullptr;
    std::optional<platform::DateTime> served;
    if (record != nullptr) served = record->ServedUntilLocal();
    if (served) {
      ApplyLastStart(entry, *served, now);
    } else if (IsIntervalEntry(entry)) {
      // Not run yet: the first due time set by an earlier scheduler, unless the interval has been shortened.
      if (auto first = FirstIntervalDue(ini, name, records)) {
        if (first->Value() <= entry.next_run.Value()) entry.next_run = *first;
      }
    }
    entries.push_back(std::move(entry));
  }
  table.Assign(std::move(entries));
}

void RebuildSchedule(const platform::IniFile& ini, const ProjectList& projects, platform::DateTime now,
                     ScheduleTable& table, BackupMenu& menu, const RunRecords* records) {
  table.SetTimerRunning(false);
  menu.ClearMarks();
  int scheduled = 0;
  for (const std::string& name : projects.Names()) {
    if (IsScheduledKind(ini.ReadInteger(name, "BackupMode", 3))) ++scheduled;
  }
  if (scheduled == 0) return;
  ComputeDueTimes(ini, projects, now, table, menu, records);
  table.SetTimerRunning(true);
}

std::string DescribeSchedule(std::int64_t kind, const std::string& value) {
  switch (kind) {
    case 0: {
      std::string time = "12:00:00";
      try {
        time = platform::DateTime::ParseTime(value).FormatTime();
      } catch (const platform::EConvertError&) {
      }
      return "daily at " + time;
    }
    case 1: {
      auto minutes = MinutesOf(value);
      return "every " + std::to_string(minutes ? *minutes : 60) + " minutes";
    }
    case 2:
      if (WeekdayIndexExact(value)) return "weekly on " + value;
      return "weekly on '" + value + "' (matches no day)";
    default:
      return "none";
  }
}

}  // namespace kzb::app
