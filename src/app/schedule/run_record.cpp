/*
 * Turns a data folder's run records into runs.ini text and back, and holds them in RunRecords: two
 * lists of name and value pairs, matched by trimmed name without regard to letter case.
 * FormatRunRecords writes the header, the FirstDue lines and one section per record that has a
 * LastAttempt. ReadRecordLines reads that text either strictly or, when salvaging, passing over
 * what it cannot use. LoadRunRecords chains the two: a strict read first, and on failure a salvage
 * whose result replaces the file once the damaged one is set aside. FormatUtcIso and ParseUtcIso
 * give the times their fixed UTC form.
 */
#include "app/schedule/run_record.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/common/text_utils.h"
#include "platform/file_system.h"
#include "zip/records/name_codec.h"

namespace kzb::app {

namespace {

// Strict reading requires this section first; a later section with this name opens no record, so
// its keys are read as header keys.
constexpr char kHeaderSection[] = "Runs";
// Strict reading rejects any file whose Format value is not exactly this number.
constexpr int kFormat = 1;
// Days from 1970-01-01 to the date-time type's day zero, 1899-12-30.
constexpr double kUnixEpochDays = 25569.0;

// kNone maps to the empty text, and ParseAlert reads an empty value back as kNone, so "Alert="
// round-trips.
const char* AlertText(RunAlert alert) {
  switch (alert) {
    case RunAlert::kFailed:
      return "failed";
    case RunAlert::kCancelled:
      return "cancelled";
    case RunAlert::kOverdue:
      return "overdue";
    case RunAlert::kNone:
      break;
  }
  return "";
}

// Only the three written results parse; kNone has no text, so a section whose LastResult is
// missing or unknown keeps kNone and counts as incomplete.
std::optional<RunResult> ParseResult(std::string_view text) {
  if (text == "succeeded") return RunResult::kSucceeded;
  if (text == "failed") return RunResult::kFailed;
  if (text == "cancelled") return RunResult::kCancelled;
  return std::nullopt;
}

std::optional<RunAlert> ParseAlert(std::string_view text) {
  if (text.empty()) return RunAlert::kNone;
  if (text == "failed") return RunAlert::kFailed;
  if (text == "cancelled") return RunAlert::kCancelled;
  if (text == "overdue") return RunAlert::kOverdue;
  return std::nullopt;
}

// The archive goes last so that the parser can take the rest of the line as its path.
std::string FormatHistoryRun(const RunHistoryEntry& run) {
  std::string line = FormatUtcIso(run.start) + " " + std::to_string(run.duration_seconds) + " " +
                     RunResultText(run.result) + " " + std::to_string(run.archive_bytes);
  if (!run.archive.empty()) line += " " + OneLine(run.archive);
  return line;
}

// "<start> <seconds> <result> <bytes>[ <archive>]"; the archive is the rest of the line, spaces and all.
std::optional<RunHistoryEntry> ParseHistoryRun(std::string_view text) {
  // Each field takes the text up to the next space. After the fourth field, text holds the rest:
  // "2024-03-04T07:00:20Z 125 succeeded 48213 /backups/My Docs.zip" gives the archive "/backups/My
  // Docs.zip", and a line of only four fields gives an empty archive.
  std::string_view fields[4];
  for (std::string_view& field : fields) {
    const std::size_t space = text.find(' ');
    field = text.substr(0, space);
    text = space == std::string_view::npos ? std::string_view() : text.substr(space + 1);
  }
  RunHistoryEntry run;
  auto start = ParseUtcIso(fields[0]);
  auto duration = ParseDecimal(fields[1]);
  auto result = ParseResult(fields[2]);
  auto bytes = ParseDecimal(fields[3]);
  // Negative durations and sizes are rejected along with any field that does not parse.
  if (!start || !duration || *duration < 0 || !result || !bytes || *bytes < 0) return std::nullopt;
  run.start = *start;
  run.duration_seconds = *duration;
  run.result = *result;
  run.archive_bytes = *bytes;
  run.archive = text;
  return run;
}

}  // namespace

void RunRecord::AddToHistory(const RunHistoryEntry& run) {
  history.push_back(run);
  // The window is measured back from the added run's start, not from now: adding a run on day 100
  // drops the runs that started before day 40.
  const std::time_t oldest = run.start - static_cast<std::time_t>(kRunHistoryDays) * 86400;
  std::erase_if(history, [oldest](const RunHistoryEntry& entry) { return entry.start < oldest; });
  // The new run may start before runs already held, so the list is sorted again; runs with the
  // same start keep the order they were added in.
  std::stable_sort(history.begin(), history.end(),
                   [](const RunHistoryEntry& a, const RunHistoryEntry& b) { return a.start < b.start; });
  if (history.size() > kRunHistoryMaxRuns) {
    // Because of the sort the front holds the oldest runs, so erasing there keeps the newest
    // kRunHistoryMaxRuns: 1,001 runs lose their first one.
    history.erase(history.begin(), history.end() - static_cast<std::ptrdiff_t>(kRunHistoryMaxRuns));
  }
}

std::optional<platform::DateTime> RunRecord::LastAttemptLocal() const {
  if (!last_attempt) return std::nullopt;
  return platform::DateTime::FromUnixTime(*last_attempt);
}

std::optional<platform::DateTime> RunRecord::ServedUntilLocal() const {
  std::optional<std::time_t> served = last_scheduled;
  // Either time alone is enough; when both exist the later one counts.
  if (last_success && (!served || *last_success > *served)) served = last_success;
  if (!served) return std::nullopt;
  return platform::DateTime::FromUnixTime(*served);
}

const RunRecord* RunRecords::Find(std::string_view project) const {
  const std::string name = Trim(project);
  for (const auto& [key, record] : entries_) {
    if (SameTextNoCase(key, name)) return &record;
  }
  return nullptr;
}

void RunRecords::Put(std::string_view project, const RunRecord& record) {
  const std::string name = Trim(project);
  for (auto& [key, existing] : entries_) {
    if (SameTextNoCase(key, name)) {
      // The stored key takes the spelling of the latest Put, and the entry keeps its place in the
      // order.
      key = name;
      existing = record;
      return;
    }
  }
  entries_.emplace_back(name, record);
}

void RunRecords::Rename(std::string_view old_name, std::string_view new_name) {
  // The first due time and a copy of the record are taken before Erase, which removes both and
  // leaves the pointer from Find invalid.
  const std::optional<std::time_t> due = FirstDue(old_name);
  const RunRecord* found = Find(old_name);
  const std::optional<RunRecord> record = found != nullptr ? std::optional<RunRecord>(*found) : std::nullopt;
  Erase(old_name);
  // Put replaces any record already held under new_name, so the renamed project's record takes its
  // place.
  if (record) Put(new_name, *record);
  if (due) SetFirstDue(new_name, due);
}

void RunRecords::Erase(std::string_view project) {
  const std::string name = Trim(project);
  // Both lists are cleared for the name, so an erased project also loses its first due time.
  std::erase_if(entries_, [&name](const auto& entry) { return SameTextNoCase(entry.first, name); });
  std::erase_if(first_dues_, [&name](const auto& entry) { return SameTextNoCase(entry.first, name); });
}

std::optional<std::time_t> RunRecords::FirstDue(std::string_view project) const {
  const std::string name = Trim(project);
  for (const auto& [key, due] : first_dues_) {
    if (SameTextNoCase(key, name)) return due;
  }
  return std::nullopt;
}

void RunRecords::SetFirstDue(std::string_view project, std::optional<std::time_t> due) {
  const std::string name = Trim(project);
  // Removing before adding keeps at most one first due time per name.
  std::erase_if(first_dues_, [&name](const auto& entry) { return SameTextNoCase(entry.first, name); });
  if (due) first_dues_.emplace_back(name, *due);
}

std::string FormatRunRecords(const RunRecords& records) {
  // A record without a start says nothing a reader could use; it is not written.
  std::size_t count = 0;
  // Count must equal the number of sections written, so it counts the records with a LastAttempt,
  // the same test the loop below uses.
  for (const auto& entry : records.Entries()) count += entry.second.last_attempt.has_value();
  std::string text = "[" + std::string(kHeaderSection) + "]\nFormat=" + std::to_string(kFormat) +
                     "\nCount=" + std::to_string(count) + "\n";
  // The FirstDue lines come before any project section, so the reader meets them while still in
  // the header.
  for (const auto& [name, due] : records.FirstDues())
    text += "FirstDue=" + FormatUtcIso(due) + " " + OneLine(name) + "\n";
  for (const auto& [name, record] : records.Entries()) {
    if (!record.last_attempt) continue;
    text += "[" + OneLine(name) + "]\n";
    text += "LastAttempt=" + FormatUtcIso(*record.last_attempt) + "\n";
    // A record with an attempt but a result of kNone is written as failed, because the reader
    // rejects a section whose result is kNone.
    text += "LastResult=" +
            std::string(RunResultText(record.result == RunResult::kNone ? RunResult::kFailed : record.result)) + "\n";
    text += "LastMessage=" + OneLine(record.message) + "\n";
    text += "LastArchive=" + OneLine(record.archive) + "\n";
    if (record.last_success) text += "LastSuccess=" + FormatUtcIso(*record.last_success) + "\n";
    if (record.last_scheduled) text += "LastScheduled=" + FormatUtcIso(*record.last_scheduled) + "\n";
    // LastVerified is written even when empty; the optional times are written only when set, and
    // the reader leaves absent ones unset.
    text += "LastVerified=" + OneLine(record.last_verified) + "\n";
    if (record.verified_at) text += "VerifiedAt=" + FormatUtcIso(*record.verified_at) + "\n";
    text += "Alert=" + std::string(AlertText(record.alert)) + "\n";
    for (const RunHistoryEntry& run : record.history) text += "Run=" + FormatHistoryRun(run) + "\n";
  }
  return text;
}

namespace {

// Reads the file's lines. Strict: the first fault ends the reading with its description. Salvaging: a
// line that is not UTF-8 or does not parse is passed over, and every complete record is kept.
std::optional<RunRecords> ReadRecordLines(std::string_view text, bool salvage, std::string* damage) {
  // *damage is set only when the caller passed a place for it; salvage passes none.
  auto fail = [damage](const std::string& why) -> std::optional<RunRecords> {
    if (damage != nullptr) *damage = why;
    return std::nullopt;
  };
  // These whole-file checks apply only to strict reading; a salvage of empty or cut-short text
  // goes on line by line.
  if (!salvage) {
    if (text.empty()) return fail("the file is empty");
    if (!zip::IsValidUtf8(text)) return fail("the file is not UTF-8 text");
    if (text.back() != '\n') return fail("the file is cut short");
  }

  RunRecords records;
  // Salvaging starts as if the header had been read, so neither keys before any [Runs] line nor a
  // file without one is a fault.
  bool header = salvage;
  std::optional<std::int64_t> format;
  std::optional<std::int64_t> count;
  std::string section;
  RunRecord record;
  bool in_record = false;
  // Closes the open section. A record without a LastAttempt or without a result fails a strict
  // read and is dropped by salvage. A complete record is stored under its section name and
  // replaces an earlier section of the same name.
  auto finish_record = [&]() -> bool {
    if (!in_record) return true;
    in_record = false;
    if (!record.last_attempt || record.result == RunResult::kNone) return salvage;
    records.Put(section, record);
    return true;
  };

  std::size_t start = 0;
  int line_number = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    ++line_number;
    // A CRLF line end is accepted by dropping the carriage return before any check.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const std::string where = "line " + std::to_string(line_number);
    if (line.empty() || line[0] == ';') continue;
    if (salvage && !zip::IsValidUtf8(line)) continue;
    if (line.front() == '[') {
      // The size check rejects "[]"; a line without a closing bracket fails the first test.
      if (line.back() != ']' || line.size() < 3) {
        if (salvage) continue;
        return fail(where + " is not a section name");
      }
      // The previous record is closed before section changes, so its fault names the section it
      // belongs to.
      if (!finish_record()) return fail("the record of '" + section + "' is incomplete");
      section = std::string(line.substr(1, line.size() - 2));
      if (!header) {
        if (section != kHeaderSection) return fail("the file does not start with [Runs]");
        header = true;
      } else if (section != kHeaderSection) {
        record = RunRecord();
        in_record = true;
      }
      continue;
    }
    const std::size_t equals = line.find('=');
    // Only the first '=' splits a line, so values may contain more of them.
    if (!header || equals == std::string_view::npos) {
      if (salvage) continue;
      return fail(where + " is not a key and value");
    }
    const std::string_view key = line.substr(0, equals);
    const std::string_view value = line.substr(equals + 1);
    std::string bad;
    // Outside a record only Format, Count and FirstDue are read; other header keys are passed over
    // in both modes.
    if (!in_record) {
      if (key == "Format") format = ParseDecimal(value);
      if (key == "Count") count = ParseDecimal(value);
      if (key == "FirstDue") {
        // The project name is everything after the first space, trimmed, so a name may contain
        // spaces; a missing space or a bad time makes the line bad.
        const std::size_t space = value.find(' ');
        auto due = ParseUtcIso(value.substr(0, space));
        const std::string name = space == std::string_view::npos ? std::string() : Trim(value.substr(space + 1));
        if (!due || name.empty()) {
          bad = "is not a due time and a project";
        } else {
          records.SetFirstDue(name, due);
        }
      }
      if (!bad.empty() && !salvage) return fail(where + ": '" + std::string(value) + "' " + bad);
      continue;
    }
    // The conditional picks which optional member to assign. A value that does not parse still
    // assigns nullopt, so a bad LastAttempt leaves the record incomplete even when salvaging.
    if (key == "LastAttempt" || key == "LastSuccess" || key == "LastScheduled" || key == "VerifiedAt") {
      auto time = ParseUtcIso(value);
      if (!time) bad = "is not a UTC time";
      (key == "LastAttempt"     ? record.last_attempt
       : key == "LastSuccess"   ? record.last_success
       : key == "LastScheduled" ? record.last_scheduled
                                : record.verified_at) = time;
    } else if (key == "LastResult") {
      auto result = ParseResult(value);
      if (!result) bad = "is not a run result";
      // An unknown result is stored as kNone, which finish_record then treats as incomplete.
      record.result = result.value_or(RunResult::kNone);
    } else if (key == "LastMessage") {
      record.message = value;
    } else if (key == "LastArchive") {
      record.archive = value;
    } else if (key == "LastVerified") {
      record.last_verified = value;
    } else if (key == "Alert") {
      auto alert = ParseAlert(value);
      if (!alert) bad = "is not an alert";
      // An unknown alert falls back to kNone, so salvage keeps the record without its alert.
      record.alert = alert.value_or(RunAlert::kNone);
    } else if (key == "Run") {
      auto run = ParseHistoryRun(value);
      if (!run) bad = "is not a run";
      if (run) record.history.push_back(std::move(*run));
    }
    // An unknown key leaves bad empty and is passed over; a bad value ends a strict read with the
    // line number and the value.
    if (!bad.empty() && !salvage) return fail(where + ": '" + std::string(value) + "' " + bad);
  }
  if (!header) return fail("the file does not start with [Runs]");
  if (!finish_record()) return fail("the record of '" + section + "' is incomplete");
  // Salvage keeps whatever complete records it found and checks neither Format nor Count.
  if (salvage) return records;
  // A missing Format compares unequal as well, so it fails like a wrong one.
  if (format != kFormat) return fail("the file's format is not " + std::to_string(kFormat));
  // Count is compared with the records actually stored, so two sections whose names differ only in
  // letter case merge into one and fail this check.
  if (!count || static_cast<std::size_t>(*count) != records.Entries().size()) {
    return fail("the file is cut short (it names " + (count ? std::to_string(*count) : std::string("no")) +
                " records and holds " + std::to_string(records.Entries().size()) + ")");
  }
  return records;
}

}  // namespace

std::optional<RunRecords> ParseRunRecords(std::string_view text, std::string* damage) {
  return ReadRecordLines(text, false, damage);
}

RunRecords SalvageRunRecords(std::string_view text) {
  return ReadRecordLines(text, true, nullptr).value_or(RunRecords());
}

std::string RunRecordPath(const std::string& data_dir) {
  // data_dir is used as given, so it must already end with a separator.
  return data_dir + kRunRecordFileName;
}

RunRecordLoad LoadRunRecords(const std::string& data_dir) {
  RunRecordLoad load;
  const std::string path = RunRecordPath(data_dir);
  // A missing file is not damage: the load has no records and an empty damage text.
  if (!platform::FileExists(path)) return load;
  std::string content;
  std::string why;
  // A file that cannot be read is treated as damaged, with "it cannot be read" as the reason and a
  // salvage of whatever content holds.
  if (!platform::ReadFileContent(path, content)) {
    why = "it cannot be read";
  } else if (auto records = ParseRunRecords(content, &why)) {
    load.records = std::move(*records);
    return load;
  }
  load.records = SalvageRunRecords(content);
  std::string stamp = FormatUtcIso(std::time(nullptr));
  // "2024-03-04T07:00:20Z" becomes "2024-03-04T07-00-20Z" in the set-aside name.
  for (char& c : stamp) {
    if (c == ':') c = '-';  // a name Windows accepts too (the path's own drive colon stays)
  }
  const std::string aside = path + ".damaged-" + stamp;
  load.damage = "The run records '" + path + "' are damaged (" + why + ")";
  // The damaged file is kept under the new name and the records that could be read take its place, so
  // that what they say is not lost with it.
  try {
    // The damaged copy is written first; if that write throws, the replacement is skipped and the
    // file stays as it was.
    platform::WriteFileAtomic(aside, content);
    load.damage += "; set aside as '" + aside + "'";
    platform::WriteFileAtomic(path, FormatRunRecords(load.records));
  } catch (const platform::EFileError& error) {
    // A write failure is reported in damage instead of thrown, so the salvaged records are still
    // returned.
    load.damage += "; " + std::string(error.what());
  }
  load.damage += "; " + std::to_string(load.records.Entries().size()) +
                 (load.records.Entries().size() == 1 ? " record was" : " records were") + " recovered";
  return load;
}

void SaveRunRecords(const std::string& data_dir, const RunRecords& records) {
  platform::WriteFileAtomic(RunRecordPath(data_dir), FormatRunRecords(records));
}

std::string FormatUtcIso(std::time_t time) {
  const auto seconds = static_cast<std::int64_t>(time);
  // 1709535620 gives day 19786 and 25220 seconds, which is 07:00:20; the header's example time,
  // 2024-03-04T07:00:20Z.
  std::int64_t days = seconds / 86400;
  std::int64_t rest = seconds % 86400;
  // Division truncates toward zero, so a time before 1970 leaves a negative remainder: -1 becomes
  // day -1 with 86399 seconds, 23:59:59.
  if (rest < 0) {
    rest += 86400;
    --days;
  }
  int y = 0;
  int m = 0;
  int d = 0;
  platform::CivilFromDays(days, y, m, d);
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02lld:%02lld:%02lldZ", y, m, d,
                static_cast<long long>(rest / 3600), static_cast<long long>(rest / 60 % 60),
                static_cast<long long>(rest % 60));
  return buffer;
}

std::optional<std::time_t> ParseUtcIso(std::string_view text) {
  // Exactly "yyyy-mm-ddTHH:MM:SSZ".
  if (text.size() != 20 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' || text[16] != ':' ||
      text[19] != 'Z') {
    return std::nullopt;
  }
  auto number = [text](std::size_t at, std::size_t length) -> std::optional<int> {
    int value = 0;
    for (std::size_t i = at; i < at + length; ++i) {
      // Any character that is not a digit, a sign included, makes the whole time invalid.
      if (text[i] < '0' || text[i] > '9') return std::nullopt;
      value = value * 10 + (text[i] - '0');
    }
    return value;
  };
  auto year = number(0, 4), month = number(5, 2), day = number(8, 2);
  auto hour = number(11, 2), minute = number(14, 2), second = number(17, 2);
  if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
  // Seconds stop at 59, so a leap second ":60" is rejected; the year has no limit beyond its four
  // digits.
  if (*month < 1 || *month > 12 || *day < 1 || *hour > 23 || *minute > 59 || *second > 59) return std::nullopt;
  const std::int64_t days = platform::DaysFromCivil(*year, static_cast<unsigned>(*month), static_cast<unsigned>(*day));
  int y = 0;
  int m = 0;
  int d = 0;
  platform::CivilFromDays(days, y, m, d);
  // Converting the day count back to a date and comparing the day rejects any day the month does
  // not have.
  if (d != *day) return std::nullopt;  // 31 April and the like
  // The same arithmetic as FormatUtcIso, reversed: day 19786 at 07:00:20 gives 1709535620.
  return static_cast<std::time_t>(days * 86400 + *hour * 3600 + *minute * 60 + *second);
}

std::string FormatLocalIso(platform::DateTime local) {
  const std::time_t utc = local.ToUnixTime();
  // Value() counts days from 1899-12-30. Taking away kUnixEpochDays and scaling gives the local
  // wall-clock time as seconds since 1970, and its difference from the UTC time is the offset:
  // 08:00:20 local with 07:00:20 UTC gives 3600 s, or 60 minutes.
  const double local_seconds = (local.Value() - kUnixEpochDays) * 86400.0;
  // Rounding to whole minutes absorbs the fraction lost in the floating-point day value.
  const auto offset_minutes = static_cast<long long>(std::llround((local_seconds - static_cast<double>(utc)) / 60.0));
  platform::DateTimeParts p = platform::DateTime::FromUnixTime(utc).Parts();
  char buffer[48];
  // The sign is printed apart from the magnitude, so an offset of -330 minutes reads "-05:30".
  const long long magnitude = offset_minutes < 0 ? -offset_minutes : offset_minutes;
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d%c%02lld:%02lld", p.year, p.month, p.day, p.hour,
                p.minute, p.second, offset_minutes < 0 ? '-' : '+', magnitude / 60, magnitude % 60);
  return buffer;
}

const char* RunResultText(RunResult result) {
  switch (result) {
    case RunResult::kSucceeded:
      return "succeeded";
    case RunResult::kFailed:
      return "failed";
    case RunResult::kCancelled:
      return "cancelled";
    case RunResult::kNone:
      break;
  }
  // kNone has no text; FormatRunRecords writes it as failed instead.
  return "";
}

}  // namespace kzb::app
