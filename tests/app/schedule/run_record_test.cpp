/*
 * Tests the run-record file. FormatRunRecords writes a [Runs] header followed by one section per
 * project. ParseRunRecords reads that text back, or refuses it and puts a cause in why.
 * LoadRunRecords sets a damaged file aside and keeps the complete records it could read.
 * RunRecords finds projects by name regardless of case and surrounding spaces, and its first-due
 * times follow rename and erase. AddToHistory bounds each history by age and by count, and the UTC
 * and local ISO 8601 helpers are checked on valid and impossible times.
 */
#include "app/schedule/run_record.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/file_system.h"
#include "support/test_support.h"

namespace kzb::app {
namespace {

// Builds the fixture shared by the format tests: Docs succeeded and names its archive, while Mail
// failed with an alert, no success time and a message holding a carriage return, so both results
// and the optional fields reach the file.
RunRecords TwoRecords() {
  RunRecords records;
  RunRecord docs;
  docs.last_attempt = 1709542830;  // 2024-03-04T09:00:30Z
  docs.last_success = 1709542830;
  docs.result = RunResult::kSucceeded;
  docs.archive = "/backups/Docs2.zip";
  records.Put("Docs", docs);
  RunRecord mail;
  mail.last_attempt = 1709546400;
  mail.result = RunResult::kFailed;
  // The file is line based, so the carriage return must not survive as written; the round trip
  // expects it back as "; ".
  mail.message = "Disk full\rArchive: '/backups/Mail.zip'";
  mail.alert = RunAlert::kFailed;
  records.Put("Mail", mail);
  return records;
}

TEST(RunRecordTest, RecordsRoundTripThroughTheFile) {
  const std::string text = FormatRunRecords(TwoRecords());
  // Each record is a section named after its project, with times in UTC ISO form and the result as
  // a lower-case word, in this order.
  EXPECT_NE(text.find("[Docs]\nLastAttempt=2024-03-04T09:00:30Z\nLastResult=succeeded\n"), std::string::npos) << text;
  std::string why;
  auto read = ParseRunRecords(text, &why);
  ASSERT_TRUE(read) << why;
  // Lookup ignores case and surrounding spaces, so " mail " finds the record stored as Mail.
  const RunRecord* mail = read->Find(" mail ");
  ASSERT_NE(mail, nullptr);
  EXPECT_EQ(mail->message, "Disk full; Archive: '/backups/Mail.zip'");
  // Mail never succeeded, so last_success reads back unset.
  EXPECT_FALSE(mail->last_success);
  EXPECT_EQ(mail->alert, RunAlert::kFailed);
  EXPECT_EQ(read->Find("Docs")->archive, "/backups/Docs2.zip");
  // Formatting is stable: formatting what was parsed gives the same text as parsing and formatting
  // once more, so a load-and-save cycle leaves the file unchanged.
  EXPECT_EQ(FormatRunRecords(*read), FormatRunRecords(*ParseRunRecords(FormatRunRecords(*read), nullptr)));
}

TEST(RunRecordTest, DamagedFilesAreRefusedWithTheirCause) {
  const std::string good = FormatRunRecords(TwoRecords());
  struct Case {
    std::string text;
    const char* cause;
  };
  // Each damaged text is paired with a word its refusal must contain: cuts mid-line and at a
  // section boundary, a missing result, bytes that are not UTF-8, a wrong header, an impossible
  // date, a time without T and Z, an unknown result, an unknown format, Run lines with a missing
  // field or a negative duration, and a FirstDue line with no project.
  const Case cases[] = {
      {"", "empty"},
      {good.substr(0, good.size() - 3), "cut short"},
      {good.substr(0, good.find("[Mail]")), "cut short"},  // a whole record lost at a line break
      {good.substr(0, good.find("LastResult=failed")), "incomplete"},
      {good + "[Extra]\nLastAttempt=\xff\xfe\n", "not UTF-8"},
      {"[Project]\nLastAttempt=2024-03-04T09:00:30Z\n", "does not start with [Runs]"},
      {"[Runs]\nFormat=1\nCount=1\n[Docs]\nLastAttempt=2024-02-30T09:00:30Z\nLastResult=succeeded\n", "UTC time"},
      {"[Runs]\nFormat=1\nCount=1\n[Docs]\nLastAttempt=2024-03-04 09:00:30\nLastResult=succeeded\n", "UTC time"},
      {"[Runs]\nFormat=1\nCount=1\n[Docs]\nLastAttempt=2024-03-04T09:00:30Z\nLastResult=maybe\n", "run result"},
      {"[Runs]\nFormat=2\nCount=0\n", "format"},
      {good + "Run=2024-03-04T09:00:30Z 12 succeeded\n", "is not a run"},
      {good + "Run=2024-03-04T09:00:30Z -1 failed 0\n", "is not a run"},
      {"[Runs]\nFormat=1\nCount=0\nFirstDue=2024-03-04T09:00:30Z\n", "not a due time and a project"},
  };
  for (const Case& c : cases) {
    std::string why;
    // The parse must fail and also fill why, so a refusal given for the wrong reason is caught
    // too.
    EXPECT_FALSE(ParseRunRecords(c.text, &why)) << c.text;
    EXPECT_NE(why.find(c.cause), std::string::npos) << why;
  }
}

TEST(RunRecordTest, HistoryAndFirstDueTimesRoundTripAndFollowTheProject) {
  RunRecords records = TwoRecords();
  RunRecord docs = *records.Find("Docs");
  // One entry has an archive path containing a space and the other is a failed run with no
  // archive, so both the full and the short Run line are written.
  docs.history = {{1709456430, 125, RunResult::kSucceeded, 48213, "/backups/Docs 1.zip"},
                  {1709542830, 3, RunResult::kFailed, 0, ""}};
  records.Put("Docs", docs);
  // A first-due time can be set for a name that has no record; it is written as a FirstDue line,
  // the UTC time and then the project name.
  records.SetFirstDue("New one", 1709546700);
  const std::string text = FormatRunRecords(records);
  EXPECT_NE(text.find("FirstDue=2024-03-04T10:05:00Z New one\n"), std::string::npos) << text;
  // The archive path takes the rest of the line, so a space in it needs no quoting, and a run
  // without an archive ends after its size.
  EXPECT_NE(text.find("Run=2024-03-03T09:00:30Z 125 succeeded 48213 /backups/Docs 1.zip\n"
                      "Run=2024-03-04T09:00:30Z 3 failed 0\n"),
            std::string::npos)
      << text;
  std::string why;
  auto read = ParseRunRecords(text, &why);
  ASSERT_TRUE(read) << why;
  EXPECT_EQ(read->Find("Docs")->history, docs.history);
  // First-due lookups ignore case too, and a project without a first-due time gives none.
  EXPECT_EQ(read->FirstDue("new one"), 1709546700);
  EXPECT_FALSE(read->FirstDue("Docs"));

  // Rename and Erase carry and drop the first-due time, and they match names regardless of case.
  read->Rename("New one", "Renamed");
  EXPECT_FALSE(read->FirstDue("New one"));
  EXPECT_EQ(read->FirstDue("Renamed"), 1709546700);
  read->Erase("renamed");
  EXPECT_TRUE(read->FirstDues().empty());
}

// Makes a history entry with only its start set, which is enough for the age and count bounds
// tested below.
RunHistoryEntry StartedAt(std::time_t start) {
  RunHistoryEntry run;
  run.start = start;
  return run;
}

TEST(RunRecordTest, HistoryKeepsTheLastSixtyDaysInOrder) {
  const std::time_t day = 86400;
  const std::time_t t0 = 1709542830;
  RunRecord record;
  record.AddToHistory(StartedAt(t0 + 2 * day));
  record.AddToHistory(StartedAt(t0));  // a clock put back: still in start order
  // Age is measured from the newest start and not from the current time, so adding a start
  // kRunHistoryDays + 1 days after t0 drops t0.
  record.AddToHistory(StartedAt(t0 + (kRunHistoryDays + 1) * day));
  ASSERT_EQ(record.history.size(), 2u);
  EXPECT_EQ(record.history[0].start, t0 + 2 * day);  // t0 is more than sixty days before the newest
  EXPECT_EQ(record.history[1].start, t0 + (kRunHistoryDays + 1) * day);

  // The starts are one second apart and all fall within the window, so only the count bound drops
  // entries; adding five more than kRunHistoryMaxRuns drops the five oldest and leaves t0 + 5
  // first.
  RunRecord busy;
  for (std::size_t i = 0; i < kRunHistoryMaxRuns + 5; ++i)
    busy.AddToHistory(StartedAt(t0 + static_cast<std::time_t>(i)));
  ASSERT_EQ(busy.history.size(), kRunHistoryMaxRuns);
  EXPECT_EQ(busy.history.front().start, t0 + 5);
}

TEST(RunRecordTest, ADamagedFileIsSetAsideAndItsCompleteRecordsKept) {
  test::ScratchDir dir;
  // Taken as the data directory with a trailing separator, so kRunRecordFileName can be appended
  // to it directly.
  const std::string data = dir / "";
  EXPECT_TRUE(LoadRunRecords(data).records.Empty());  // no file: nothing ran
  const std::string good = FormatRunRecords(TwoRecords());
  // Cut just before Mail's result line, so Docs stays complete and Mail lacks a required key.
  const std::string cut = good.substr(0, good.find("LastResult=failed"));
  test::WriteFileText(data + kRunRecordFileName, cut);

  // Loading a damaged file still succeeds: damage names the cause and the new path of the damaged
  // copy, and only complete records are kept.
  RunRecordLoad load = LoadRunRecords(data);
  EXPECT_NE(load.damage.find("damaged (the record of 'Mail' is incomplete); set aside as"), std::string::npos)
      << load.damage;
  ASSERT_EQ(load.records.Entries().size(), 1u);
  EXPECT_NE(load.records.Find("Docs"), nullptr);
  // The file holds the recovered records now; the damaged one is kept beside it as it was.
  RunRecordLoad again = LoadRunRecords(data);
  EXPECT_TRUE(again.damage.empty()) << again.damage;
  EXPECT_EQ(again.records.Entries().size(), 1u);
  // 14 is the length of "set aside as '", so at points to the first character of the path, which
  // ends at the next quote.
  const std::size_t at = load.damage.find("set aside as '") + 14;
  EXPECT_EQ(test::ReadFileText(load.damage.substr(at, load.damage.find('\'', at) - at)), cut);
}

TEST(RunRecordTest, TimesInIso8601) {
  EXPECT_EQ(FormatUtcIso(0), "1970-01-01T00:00:00Z");
  EXPECT_EQ(FormatUtcIso(1709542830), "2024-03-04T09:00:30Z");
  EXPECT_EQ(ParseUtcIso("2024-03-04T09:00:30Z"), std::optional<std::time_t>(1709542830));
  EXPECT_EQ(ParseUtcIso("2024-02-29T00:00:00Z"), std::optional<std::time_t>(1709164800));
  // A leap day parses, while the same day in a non-leap year, hour 24 and a time without its Z are
  // refused.
  for (const char* bad : {"2023-02-29T00:00:00Z", "2024-03-04T24:00:00Z", "2024-03-04T09:00:30", "x"}) {
    EXPECT_FALSE(ParseUtcIso(bad)) << bad;
  }
  // Local time with its offset: the local fields, then +hh:mm or -hh:mm.
  const platform::DateTime local = platform::DateTime::FromUnixTime(1709542830);
  const std::string iso = FormatLocalIso(local);
  EXPECT_EQ(iso.substr(0, 19), local.FormatDateTime().replace(10, 1, "T")) << iso;
  // 19 characters of local date and time plus a six-character offset make 25 in all; the first 19
  // match FormatDateTime with the space at index 10 replaced by T.
  ASSERT_EQ(iso.size(), 25u) << iso;
  EXPECT_TRUE(iso[19] == '+' || iso[19] == '-') << iso;
}

}  // namespace
}  // namespace kzb::app
