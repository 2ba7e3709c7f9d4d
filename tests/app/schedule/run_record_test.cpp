#include "app/schedule/run_record.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/file_system.h"
#include "support/test_support.h"

namespace kzb::app {
namespace {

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
  mail.message = "Disk full\rArchive: '/backups/Mail.zip'";
  mail.alert = RunAlert::kFailed;
  records.Put("Mail", mail);
  return records;
}

TEST(RunRecordTest, RecordsRoundTripThroughTheFile) {
  const std::string text = FormatRunRecords(TwoRecords());
  EXPECT_NE(text.find("[Docs]\nLastAttempt=2024-03-04T09:00:30Z\nLastResult=succeeded\n"), std::string::npos) << text;
  std::string why;
  auto read = ParseRunRecords(text, &why);
  ASSERT_TRUE(read) << why;
  const RunRecord* mail = read->Find(" mail ");
  ASSERT_NE(mail, nullptr);
  EXPECT_EQ(mail->message, "Disk full; Archive: '/backups/Mail.zip'");
  EXPECT_FALSE(mail->last_success);
  EXPECT_EQ(mail->alert, RunAlert::kFailed);
  EXPECT_EQ(read->Find("Docs")->archive, "/backups/Docs2.zip");
  EXPECT_EQ(FormatRunRecords(*read), FormatRunRecords(*ParseRunRecords(FormatRunRecords(*read), nullptr)));
}

TEST(RunRecordTest, DamagedFilesAreRefusedWithTheirCause) {
  const std::string good = FormatRunRecords(TwoRecords());
  struct Case {
    std::string text;
    const char* cause;
  };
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
  };
  for (const Case& c : cases) {
    std::string why;
    EXPECT_FALSE(ParseRunRecords(c.text, &why)) << c.text;
    EXPECT_NE(why.find(c.cause), std::string::npos) << why;
  }
}

TEST(RunRecordTest, ADamagedFileIsSetAsideAndItsCompleteRecordsKept) {
  test::ScratchDir dir;
  const std::string data = dir / "";
  EXPECT_TRUE(LoadRunRecords(data).records.Empty());  // no file: nothing ran
  const std::string good = FormatRunRecords(TwoRecords());
  const std::string cut = good.substr(0, good.find("LastResult=failed"));
  test::WriteFileText(data + kRunRecordFileName, cut);

  RunRecordLoad load = LoadRunRecords(data);
  EXPECT_NE(load.damage.find("damaged (the record of 'Mail' is incomplete); set aside as"), std::string::npos)
      << load.damage;
  ASSERT_EQ(load.records.Entries().size(), 1u);
  EXPECT_NE(load.records.Find("Docs"), nullptr);
  // The file holds the recovered records now; the damaged one is kept beside it as it was.
  RunRecordLoad again = LoadRunRecords(data);
  EXPECT_TRUE(again.damage.empty()) << again.damage;
  EXPECT_EQ(again.records.Entries().size(), 1u);
  const std::size_t at = load.damage.find("set aside as '") + 14;
  EXPECT_EQ(test::ReadFileText(load.damage.substr(at, load.damage.find('\'', at) - at)), cut);
}

TEST(RunRecordTest, TimesInIso8601) {
  EXPECT_EQ(FormatUtcIso(0), "1970-01-01T00:00:00Z");
  EXPECT_EQ(FormatUtcIso(1709542830), "2024-03-04T09:00:30Z");
  EXPECT_EQ(ParseUtcIso("2024-03-04T09:00:30Z"), std::optional<std::time_t>(1709542830));
  EXPECT_EQ(ParseUtcIso("2024-02-29T00:00:00Z"), std::optional<std::time_t>(1709164800));
  for (const char* bad : {"2023-02-29T00:00:00Z", "2024-03-04T24:00:00Z", "2024-03-04T09:00:30", "x"}) {
    EXPECT_FALSE(ParseUtcIso(bad)) << bad;
  }
  // Local time with its offset: the local fields, then +hh:mm or -hh:mm.
  const platform::DateTime local = platform::DateTime::FromUnixTime(1709542830);
  const std::string iso = FormatLocalIso(local);
  EXPECT_EQ(iso.substr(0, 19), local.FormatDateTime().replace(10, 1, "T")) << iso;
  ASSERT_EQ(iso.size(), 25u) << iso;
  EXPECT_TRUE(iso[19] == '+' || iso[19] == '-') << iso;
}

}  // namespace
}  // namespace kzb::app
