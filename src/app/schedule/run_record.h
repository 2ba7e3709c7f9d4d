// The run record: what the last backup run of each project did, kept in runs.ini in the data folder.
//
// The scheduler decides from it whether a due time has been served (a daily project that ran at 08:00:20
// today is not due again until tomorrow 08:00, however often the program starts), the panel and
// `kzb projects` show last and next run from it, and the failure and overdue alerts remember in it what
// they last raised, so each is raised once per change of state and not at every tick or start.
//
// The file belongs to this program alone and is written whole: a header section [Runs] with Format=1 and
// Count=<number of project sections>, then one section per project (its trimmed name, found without
// regard to letter case) with the keys below. Times are UTC in ISO 8601 ("2024-03-04T07:00:20Z"). A
// write goes to a temporary file that is flushed and renamed over the old one. Reading is strict: a file
// that is empty, cut short (no final line break, fewer sections than Count, a section without its
// attempt), not UTF-8, or holds a value that does not parse is damaged. LoadRunRecords keeps a damaged
// file under a new name and puts in its place the complete records it still holds, so a cut-short file
// loses at most the records it lost; a project without a record reads as one that never ran.
//
//   LastAttempt   when the last run started (UTC), whoever started it
//   LastScheduled when the scheduler last started a run (UTC); absent when it never did
//   LastResult    succeeded, failed or cancelled
//   LastMessage   the failure's message, on one line
//   LastArchive   the archive the last successful run wrote
//   LastSuccess   when the last successful run started (UTC); absent when none succeeded yet
//   LastVerified  the last verification of the archive, as its check writes it; kept as it stands
//   VerifiedAt    when the project's archives were last checked (UTC); absent when never
//   Alert         the alert last raised for the project: failed, cancelled, overdue, or empty
//   Run           one line per run of the last kRunHistoryDays days, oldest first: its start (UTC), its
//                 duration in seconds, its result, the archive's size in bytes and the archive written
//                 ("2024-03-04T07:00:20Z 125 succeeded 48213 /backups/Docs2.zip"; no archive: nothing
//                 after the size)
//
// The header also holds, one line per project, the first due time of an every-N-minutes project that has
// not run yet: "FirstDue=<UTC time> <project name>". Readers that know neither key pass over both.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/date_time.h"

namespace kzb::app {

inline constexpr char kRunRecordFileName[] = "runs.ini";

enum class RunResult { kNone, kSucceeded, kFailed, kCancelled };
enum class RunAlert { kNone, kFailed, kCancelled, kOverdue };

// How far back a project's run history reaches: runs that started longer ago are dropped when a run is
// added. Two months show the rhythm of a daily or weekly project at sixty or eight bars.
inline constexpr int kRunHistoryDays = 60;
// At most this many runs are kept per project, the newest: an every-minute project would otherwise write
// 86,400 lines; the window draws one bar per run and this many still fit on a screen's width.
inline constexpr std::size_t kRunHistoryMaxRuns = 1000;

// One run in a project's history.
struct RunHistoryEntry {
  std::time_t start = 0;  // UTC seconds
  std::int64_t duration_seconds = 0;
  RunResult result = RunResult::kFailed;
  std::int64_t archive_bytes = 0;  // 0 when the run wrote no archive
  std::string archive;             // the archive the run wrote; empty when none

  bool operator==(const RunHistoryEntry&) const = default;
};

struct RunRecord {
  std::optional<std::time_t> last_attempt;  // UTC seconds; absent: the project never ran
  std::optional<std::time_t> last_success;
  std::optional<std::time_t> last_scheduled;
  RunResult result = RunResult::kNone;
  std::string message;
  std::string archive;
  std::string last_verified;
  std::optional<std::time_t> verified_at;
  RunAlert alert = RunAlert::kNone;
  std::vector<RunHistoryEntry> history;  // oldest first

  // Adds a run to the history and drops the runs that started more than kRunHistoryDays before it, and
  // the oldest beyond kRunHistoryMaxRuns.
  void AddToHistory(const RunHistoryEntry& run);

  // The start of the last run in local time (the application's clock); nullopt when it never ran.
  std::optional<platform::DateTime> LastAttemptLocal() const;
  // Until when the project's due times are served, in local time: the later of the last scheduled start
  // (whatever became of it: a failed scheduled run waits for the next due time) and the last successful
  // start (a backup by hand serves the due times before it; one that failed does not, so the scheduler
  // still runs the project). nullopt when neither happened.
  std::optional<platform::DateTime> ServedUntilLocal() const;
};

// All records of one data folder, in the order they were first written.
class RunRecords {
 public:
  // The record of a project (by trimmed name, without regard to letter case); nullptr when it never ran.
  const RunRecord* Find(std::string_view project) const;
  // Sets the project's record.
  void Put(std::string_view project, const RunRecord& record);
  // The record follows a renamed project; a record already under the new name is replaced.
  void Rename(std::string_view old_name, std::string_view new_name);
  void Erase(std::string_view project);
  const std::vector<std::pair<std::string, RunRecord>>& Entries() const { return entries_; }
  bool Empty() const { return entries_.empty(); }

  // The first due time (UTC) the scheduler set for an every-N-minutes project that has not run yet.
  std::optional<std::time_t> FirstDue(std::string_view project) const;
  // Sets it, or removes it with nullopt.
  void SetFirstDue(std::string_view project, std::optional<std::time_t> due);
  const std::vector<std::pair<std::string, std::time_t>>& FirstDues() const { return first_dues_; }

 private:
  std::vector<std::pair<std::string, RunRecord>> entries_;
  std::vector<std::pair<std::string, std::time_t>> first_dues_;
};

// The file's text, and its strict reading: nullopt (why in *damage) for a file that is damaged.
std::string FormatRunRecords(const RunRecords& records);
std::optional<RunRecords> ParseRunRecords(std::string_view text, std::string* damage);
// The complete records of a damaged file: lines that are not UTF-8 or do not parse are passed over.
RunRecords SalvageRunRecords(std::string_view text);

// What a read found.
struct RunRecordLoad {
  RunRecords records;
  // Non-empty when the file was damaged: what was wrong, where it was set aside (or why it could not
  // be), and how many records were recovered; records then holds those.
  std::string damage;
};

// data_dir with its trailing separator.
std::string RunRecordPath(const std::string& data_dir);
// Reads the records; a missing file gives none. A damaged file is copied to runs.ini.damaged-<UTC time>
// and replaced by the records it still holds (SalvageRunRecords).
RunRecordLoad LoadRunRecords(const std::string& data_dir);
// Replaces the file atomically; throws platform::EFileError when it cannot be written.
void SaveRunRecords(const std::string& data_dir, const RunRecords& records);

// ISO 8601 forms: "2024-03-04T07:00:20Z" for UTC, and local time with its offset from UTC,
// "2024-03-04T08:00:20+01:00".
std::string FormatUtcIso(std::time_t time);
std::optional<std::time_t> ParseUtcIso(std::string_view text);
std::string FormatLocalIso(platform::DateTime local);

const char* RunResultText(RunResult result);

}  // namespace kzb::app
