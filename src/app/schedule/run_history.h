// A project's runs of the last kRunHistoryDays days as the window's history chart shows them: one bar per
// run, oldest first, with its height from the archive's size, its colour from the result, and the text a
// tooltip and assistive technology read out. The chart draws from this alone; a click on a bar asks it
// which archive to select for a restore.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "app/schedule/run_record.h"

namespace kzb::app {

struct HistoryBar {
  RunHistoryEntry run;
  bool archive_exists = false;  // the run's archive is still on disk (checked when the history was read)
  std::string text;             // "2024-03-04 08:00:20: succeeded, 48 KB, 2 min 5 s"
};

class RunHistory {
 public:
  RunHistory() = default;
  // The project's runs that started in the kRunHistoryDays days up to now (UTC), oldest first.
  RunHistory(const RunRecords& records, std::string_view project, std::time_t now);

  const std::vector<HistoryBar>& Bars() const { return bars_; }
  bool Empty() const { return bars_.empty(); }
  // The largest archive among the bars, at least 1: the chart's full height.
  std::int64_t LargestArchive() const;
  // The archive a click on the bar selects for a restore; "" when the run wrote none or it is gone.
  std::string ArchiveToRestore(std::size_t index) const;
  // One line for the whole chart: "12 runs in the last 60 days: 10 succeeded, 1 failed, 1 cancelled".
  std::string Summary() const;

  // "48 KB", "1.5 MB", "2.0 GB"; "no archive" for 0.
  static std::string SizeText(std::int64_t bytes);
  // "45 s", "2 min 5 s", "1 h 3 min".
  static std::string DurationText(std::int64_t seconds);

 private:
  std::vector<HistoryBar> bars_;
};

}  // namespace kzb::app
