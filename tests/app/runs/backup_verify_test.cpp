// The read-back check of a new archive: a damaged archive fails the run before any older archive goes.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "app/backup/archive_check.h"
#include "app/runs/backup_run.h"
#include "app/runs/runs_fixture.h"
#include "app/runs/verify_run.h"

namespace kzb::app::runs_test {
namespace {

using BackupVerifyTest = RunsTest;

using test::CutInHalf;
using test::FlipMiddleByte;

struct DamageCase {
  const char* name;
  void (*damage)(const std::string& archive);
  const char* password;
  int encryption;
  bool verify;  // the project's setting
};
void PrintTo(const DamageCase& c, std::ostream* out) {
  *out << c.name;
}

class BackupVerifyDamageTest : public RunsTest, public ::testing::WithParamInterface<DamageCase> {};

// Two good runs keep Docs2 and Docs3 (keep 2); the third archive is damaged between the writer and the
// check. With the check on, the run fails, the damaged archive is renamed aside, and Docs2 and Docs3 stay
// byte for byte, as do the ring and the running number; the next good run prunes as before.
TEST_P(BackupVerifyDamageTest, DamagedArchiveFailsTheRunAndKeepsOlderArchives) {
  const DamageCase& c = GetParam();
  // Incompressible bytes fill the archive's middle with entry data.
  test::WriteFileBytes(SourceDir() + "big.bin", test::RandomBytes(60000, 11));
  ProjectSetup setup;
  setup.keep = 2;
  setup.password = c.password;
  setup.encryption = c.encryption;
  if (!c.verify) setup.extra = "VerifyAfterBackup=0\n";
  Start({setup});
  for (int i = 0; i < 2; ++i) ASSERT_EQ(Backup().RunBackup().outcome, BackupOutcome::kSucceeded);
  const std::string docs2 = DestDir() + "Docs2.zip";
  const std::string docs3 = DestDir() + "Docs3.zip";
  const std::string docs4 = DestDir() + "Docs4.zip";
  const std::vector<std::uint8_t> before2 = test::ReadFileBytes(docs2);
  const std::vector<std::uint8_t> before3 = test::ReadFileBytes(docs3);
  const std::string store_before = test::ReadFileText(DataDir() + "StoreNumber.txt");
  ui_.ClearRecords();

  Backup().OnArchiveWritten = c.damage;
  const BackupResult result = Backup().RunBackup();
  Backup().OnArchiveWritten = nullptr;

  if (!c.verify) {
    EXPECT_EQ(result.outcome, BackupOutcome::kSucceeded);
    EXPECT_FALSE(result.verified);
    EXPECT_FALSE(platform::FileExists(docs2));
    return;
  }
  ASSERT_EQ(result.outcome, BackupOutcome::kFailed);
  EXPECT_TRUE(result.verified);
  EXPECT_EQ(test::ReadFileBytes(docs2), before2);
  EXPECT_EQ(test::ReadFileBytes(docs3), before3);
  EXPECT_EQ(test::ReadFileText(DataDir() + "StoreNumber.txt"), store_before);
  EXPECT_FALSE(platform::FileExists(docs4));
  EXPECT_EQ(result.damaged_archive, docs4 + ".damaged");
  EXPECT_TRUE(platform::FileExists(docs4 + ".damaged"));
  EXPECT_EQ(Ini().ReadInteger("Docs", "Value", 0), 3);
  EXPECT_NE(result.message.find("failed its check after writing: damaged: "), std::string::npos) << result.message;
  EXPECT_NE(result.message.find("renamed to '" + docs4 + ".damaged'"), std::string::npos) << result.message;
  ASSERT_FALSE(ui_.Messages().empty());
  EXPECT_EQ(ui_.Messages().back().text, result.message);
  EXPECT_EQ(ui_.Messages().back().kind, MessageKind::kError);
  const std::vector<std::string> log = LogLines();
  EXPECT_EQ(log.back().rfind("Backup|Fails|Docs|" + docs4 + "  The new archive", 0), 0u) << log.back();
  const RunRecords records = app_->ReadRunRecords();
  const RunRecord* record = records.Find("Docs");
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->result, RunResult::kFailed);
  EXPECT_EQ(record->last_verified, "damaged: " + docs4);

  ASSERT_EQ(Backup().RunBackup().outcome, BackupOutcome::kSucceeded);
  EXPECT_FALSE(platform::FileExists(docs2));
  EXPECT_TRUE(platform::FileExists(docs3));
  EXPECT_TRUE(platform::FileExists(docs4));
  EXPECT_TRUE(platform::FileExists(docs4 + ".damaged"));
  EXPECT_EQ(app_->ReadRunRecords().Find("Docs")->last_verified, "OK: " + docs4);
}

INSTANTIATE_TEST_SUITE_P(Damages, BackupVerifyDamageTest,
                         ::testing::Values(DamageCase{"FlippedByte", FlipMiddleByte, "", 0, true},
                                           DamageCase{"Truncated", CutInHalf, "", 0, true},
                                           DamageCase{"FlippedByteZipCrypto", FlipMiddleByte, "secret", 0, true},
                                           DamageCase{"FlippedByteAes", FlipMiddleByte, "secret", 1, true},
                                           DamageCase{"CheckTurnedOff", FlipMiddleByte, "", 0, false}),
                         [](const ::testing::TestParamInfo<DamageCase>& info) { return info.param.name; });

// An archive of the same name (no suffix, overwriting on) is the only backup there is: a new one that fails
// its check never replaces it, and the damaged one is set apart beside it.
TEST_F(BackupVerifyTest, DamagedArchiveNeverReplacesTheOneOfTheSameName) {
  test::WriteFileBytes(SourceDir() + "big.bin", test::RandomBytes(60000, 11));
  ProjectSetup setup;
  setup.suffix = 0;
  Start({setup}, "IsOverWrite=1\n");
  ASSERT_EQ(Backup().RunBackup().outcome, BackupOutcome::kSucceeded);
  const std::string archive = DestDir() + "Docs.zip";
  const std::vector<std::uint8_t> before = test::ReadFileBytes(archive);
  std::string checked;
  Backup().OnArchiveWritten = [&](const std::string& path) {
    checked = path;
    EXPECT_EQ(test::ReadFileBytes(archive), before);
    FlipMiddleByte(path);
  };
  const BackupResult result = Backup().RunBackup();
  Backup().OnArchiveWritten = nullptr;

  ASSERT_EQ(result.outcome, BackupOutcome::kFailed);
  EXPECT_NE(checked, archive);
  EXPECT_EQ(test::ReadFileBytes(archive), before);
  EXPECT_EQ(result.damaged_archive, archive + ".damaged");
  EXPECT_TRUE(platform::FileExists(archive + ".damaged"));
  std::vector<std::string> names;  // and no temporary file is left
  for (const auto& item : std::filesystem::directory_iterator(DestDir()))
    names.push_back(item.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Docs.zip", "Docs.zip.damaged"}));
}

// The Restore page's command checks every archive of the project: the damaged one is named in an error
// message and in the log, the good one passes; nothing is deleted or renamed.
TEST_F(BackupVerifyTest, RestorePageCommandChecksTheProjectsArchives) {
  test::WriteFileBytes(SourceDir() + "big.bin", test::RandomBytes(60000, 11));
  ProjectSetup setup;
  setup.password = "secret";
  Start({setup});
  for (int i = 0; i < 2; ++i) ASSERT_EQ(Backup().RunBackup().outcome, BackupOutcome::kSucceeded);
  FlipMiddleByte(DestDir() + "Docs2.zip");
  ui_.ClearRecords();

  const VerifyResult result = runs_->VerifySelectedProject();

  ASSERT_EQ(result.archives.size(), 2u);
  EXPECT_FALSE(result.AllOk());
  ASSERT_EQ(ui_.Messages().size(), 1u);
  EXPECT_EQ(ui_.Messages()[0].kind, MessageKind::kError);
  EXPECT_NE(ui_.Messages()[0].text.find("BAD  Docs2.zip: damaged: "), std::string::npos) << ui_.Messages()[0].text;
  EXPECT_NE(ui_.Messages()[0].text.find("OK   Docs3.zip: All 3 entries OK"), std::string::npos)
      << ui_.Messages()[0].text;
  const std::vector<std::string> log = LogLines();
  EXPECT_NE(std::find(log.begin(), log.end(), "Verify|Succeeds|Docs|" + DestDir() + "Docs3.zip  All 3 entries OK"),
            log.end());
  EXPECT_TRUE(std::any_of(log.begin(), log.end(), [&](const std::string& line) {
    return line.rfind("Verify|Fails|Docs|" + DestDir() + "Docs2.zip  damaged: ", 0) == 0;
  }));
  EXPECT_TRUE(platform::FileExists(DestDir() + "Docs2.zip"));
  EXPECT_FALSE(app_->Busy());
}

// A scheduled run checks the newest older archive once the last check is verify_days old (or there was
// none); a damaged one raises the failure alert while the run itself succeeds.
TEST_F(BackupVerifyTest, ScheduledRunChecksTheNewestOlderArchiveEveryFewDays) {
  ProjectSetup setup;
  setup.extra = "VerifyDays=7\n";
  Start({setup});
  ASSERT_EQ(Backup().RunBackup().outcome, BackupOutcome::kSucceeded);  // Docs2
  FlipMiddleByte(DestDir() + "Docs2.zip");
  struct Step {
    double days_later;
    const char* older_damaged;  // "" when the check passed or did not run
    std::size_t alerts;
  };
  const Step steps[] = {
      {0, "Docs2.zip", 1},  // never checked: Docs2 is checked and found damaged
      {1, "", 1},           // checked a day ago: no check
      {7, "", 1},           // a week later: Docs4, the newest older one, passes
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.days_later);
    clock_.AdvanceDays(step.days_later);
    const BackupResult result = Backup().RunBackup(BackupStart::kScheduled);
    ASSERT_EQ(result.outcome, BackupOutcome::kSucceeded) << result.message;
    EXPECT_EQ(result.older_damaged, *step.older_damaged ? DestDir() + step.older_damaged : "");
    ASSERT_EQ(ui_.Alerts().size(), step.alerts);
  }
  EXPECT_EQ(ui_.Alerts()[0].kind, AlertKind::kRunFailed);
  EXPECT_NE(ui_.Alerts()[0].text.find("BAD  Docs2.zip"), std::string::npos) << ui_.Alerts()[0].text;
  const RunRecords records = app_->ReadRunRecords();
  const RunRecord* record = records.Find("Docs");
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->last_verified, "OK: " + DestDir() + "Docs5.zip");  // the new archive's check came last
  EXPECT_EQ(record->verified_at, clock_.Now().ToUnixTime());
}

// A second damaged archive of the same name does not replace the first one set aside.
TEST_F(BackupVerifyTest, DamagedNamesDoNotCollide) {
  const std::string archive = DestDir() + "Docs.zip";
  EXPECT_EQ(DamagedArchiveName(archive), archive + ".damaged");
  test::WriteFileText(archive + ".damaged", "x");
  EXPECT_EQ(DamagedArchiveName(archive), archive + ".2.damaged");
}

}  // namespace
}  // namespace kzb::app::runs_test
