/*
 * Builds the history chart's bars from a project's stored runs. The constructor keeps the runs
 * inside the window, checks each archive on disk once, formats each bar's text and sorts the bars;
 * every other method only reads bars_. ArchiveToRestore answers from that one check, so an archive
 * deleted after construction still counts as present until the history is built again.
 */
#include "app/schedule/run_history.h"

#include <algorithm>
#include <cstdio>

#include "platform/date_time.h"
#include "platform/file_system.h"

namespace kzb::app {

RunHistory::RunHistory(const RunRecords& records, std::string_view project, std::time_t now) {
  const RunRecord* record = records.Find(project);
  if (record == nullptr) return;
  // The window is counted back from the given now, not from the newest run: 60 days is 5,184,000
  // seconds.
  const std::time_t oldest = now - static_cast<std::time_t>(kRunHistoryDays) * 86400;
  for (const RunHistoryEntry& run : record->history) {
    if (run.start < oldest) continue;
    HistoryBar bar;
    bar.run = run;
    bar.archive_exists = !run.archive.empty() && platform::FileExists(run.archive);
    bar.text = platform::DateTime::FromUnixTime(run.start).FormatDateTime() + ": " + RunResultText(run.result) + ", " +
               SizeText(run.archive_bytes) + ", " + DurationText(run.duration_seconds);
    // A run that wrote no archive adds nothing here; one whose file is missing keeps its path,
    // marked " (gone)".
    if (!run.archive.empty()) bar.text += bar.archive_exists ? ", " + run.archive : ", " + run.archive + " (gone)";
    bars_.push_back(std::move(bar));
  }
  // Sorting here puts the bars oldest first even if the stored history is out of order; runs with
  // the same start keep their stored order.
  std::stable_sort(bars_.begin(), bars_.end(),
                   [](const HistoryBar& a, const HistoryBar& b) { return a.run.start < b.run.start; });
}

std::int64_t RunHistory::LargestArchive() const {
  // Starting at 1 makes the result 1 when there are no bars or none wrote an archive.
  std::int64_t largest = 1;
  for (const HistoryBar& bar : bars_) largest = std::max(largest, bar.run.archive_bytes);
  return largest;
}

std::string RunHistory::ArchiveToRestore(std::size_t index) const {
  if (index >= bars_.size() || !bars_[index].archive_exists) return "";
  return bars_[index].run.archive;
}

std::string RunHistory::Summary() const {
  // One counter per RunResult value, indexed by its underlying number; runs with kNone are counted
  // but not reported.
  int counts[4] = {};
  for (const HistoryBar& bar : bars_) ++counts[static_cast<int>(bar.run.result)];
  const std::size_t total = bars_.size();
  std::string text = std::to_string(total) + (total == 1 ? " run" : " runs") + " in the last " +
                     std::to_string(kRunHistoryDays) + " days";
  if (total == 0) return text;
  text += ": " + std::to_string(counts[static_cast<int>(RunResult::kSucceeded)]) + " succeeded, " +
          std::to_string(counts[static_cast<int>(RunResult::kFailed)]) + " failed, " +
          std::to_string(counts[static_cast<int>(RunResult::kCancelled)]) + " cancelled";
  return text;
}

std::string RunHistory::SizeText(std::int64_t bytes) {
  if (bytes <= 0) return "no archive";
  char buffer[32];
  if (bytes < 1024 * 1024) {
    // Kilobytes round up: 48213 bytes give (48213 + 1023) / 1024 = 48 KB, and a single byte shows
    // as 1 KB.
    std::snprintf(buffer, sizeof buffer, "%lld KB", static_cast<long long>((bytes + 1023) / 1024));
  } else if (bytes < std::int64_t{1024} * 1024 * 1024) {
    std::snprintf(buffer, sizeof buffer, "%.1f MB", static_cast<double>(bytes) / (1024.0 * 1024.0));
  } else {
    std::snprintf(buffer, sizeof buffer, "%.1f GB", static_cast<double>(bytes) / (1024.0 * 1024.0 * 1024.0));
  }
  return buffer;
}

std::string RunHistory::DurationText(std::int64_t seconds) {
  if (seconds < 60) return std::to_string(std::max<std::int64_t>(seconds, 0)) + " s";
  if (seconds < 3600) return std::to_string(seconds / 60) + " min " + std::to_string(seconds % 60) + " s";
  // Past an hour the seconds are dropped: 3780 s gives 1 h and 3780 / 60 % 60 = 3 min.
  return std::to_string(seconds / 3600) + " h " + std::to_string(seconds / 60 % 60) + " min";
}

}  // namespace kzb::app
