#include "app/schedule/run_history.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/date_time.h"
#include "support/test_support.h"

namespace kzb::app {
namespace {

// The chart's data: runs of the last sixty days before now, oldest first; a click selects only an archive
// that is still there; the texts name date, result, size and duration.
TEST(RunHistoryTest, BarsOfTheLastSixtyDaysAndTheArchivesTheyCanSelect) {
  test::ScratchDir dir;
  const std::string kept = dir / "Docs3.zip";
  test::WriteFileText(kept, "zip");
  const std::time_t now = 1709542830;
  const std::time_t day = 86400;
  RunRecord record;
  record.last_attempt = now;
  record.result = RunResult::kSucceeded;
  record.history = {
      {now - (kRunHistoryDays + 1) * day, 60, RunResult::kSucceeded, 100, dir / "Docs1.zip"},  // too old
      {now - 3 * day, 3725, RunResult::kSucceeded, 3 * 1024 * 1024 / 2, dir / "Docs2.zip"},    // gone since
      {now - 2 * day, 5, RunResult::kCancelled, 0, ""},
      {now - day, 125, RunResult::kSucceeded, 48213, kept},
  };
  RunRecords records;
  records.Put("Docs", record);

  RunHistory history(records, "docs", now);
  ASSERT_EQ(history.Bars().size(), 3u);
  EXPECT_EQ(history.LargestArchive(), 3 * 1024 * 1024 / 2);
  EXPECT_EQ(history.ArchiveToRestore(0), "");  // its archive is gone
  EXPECT_EQ(history.ArchiveToRestore(1), "");  // the run wrote none
  EXPECT_EQ(history.ArchiveToRestore(2), kept);
  EXPECT_EQ(history.ArchiveToRestore(3), "");
  const std::string day_before = platform::DateTime::FromUnixTime(now - day).FormatDateTime();
  EXPECT_EQ(history.Bars()[2].text, day_before + ": succeeded, 48 KB, 2 min 5 s, " + kept);
  EXPECT_NE(history.Bars()[0].text.find("1.5 MB, 1 h 2 min, " + (dir / "Docs2.zip") + " (gone)"), std::string::npos)
      << history.Bars()[0].text;
  EXPECT_NE(history.Bars()[1].text.find("cancelled, no archive, 5 s"), std::string::npos) << history.Bars()[1].text;
  EXPECT_EQ(history.Summary(), "3 runs in the last 60 days: 2 succeeded, 0 failed, 1 cancelled");

  EXPECT_TRUE(RunHistory(records, "Mail", now).Empty());
  EXPECT_EQ(RunHistory(records, "Mail", now).Summary(), "0 runs in the last 60 days");
}

}  // namespace
}  // namespace kzb::app
