/*
 * Tests of the restore run. The fixture zips the source tree into an archives folder, selects one
 * archive in the browser, and drives Restore() through SpRestoreClick, or through RestoreArchive
 * by path. Each test queues the answer to the confirmation question before the click. It then
 * checks the outcome, the counts, the messages and questions recorded on ui_, the log lines and
 * the files under the output folder. Select clears ui_'s records, so message counts start from the
 * click that follows it.
 */
#include "app/runs/restore_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "app/restore/archive_listing.h"
#include "app/runs/runs_fixture.h"
#include "zip/writer/vcl_zip.h"

namespace kzb::app::runs_test {
namespace {

// The fixture for restore tests: one default project, an archives folder to write test archives
// into, and an output folder the restore extracts to.
class RestoreRunTest : public RunsTest {
 protected:
  // The archives folder is created before anything else because MakeArchive writes into it.
  // SetDestDir runs after Start, so every test begins with the output folder as its target.
  RestoreRunTest() {
    EXPECT_TRUE(platform::ForceDirectories(ArchiveDir()));
    Start({ProjectSetup{}});
    Restore().SetDestDir(OutDir());
  }
  // Ends with a separator so archive names can be appended directly; Select strips that separator
  // again before listing the folder.
  std::string ArchiveDir() const { return dir_ / "archives/"; }
  // Has no trailing separator, so tests append "/a.txt" and "/sub/b.txt" to it.
  std::string OutDir() const { return dir_ / "out"; }
  RestoreRun& Restore() { return runs_->Restore(); }

  // An archive of the source tree with relative folder paths ("sub/b.txt").
  std::string MakeArchive(const std::string& name, const std::string& password = "", int level = 6) {
    // Test archives are written with the zip writer directly, not through a backup run, so no
    // project ring or running number is touched.
    zip::TVCLZip writer;
    writer.SetZipName(ArchiveDir() + name);
    writer.SetRootDir(SourceDir());
    writer.SetRelativePaths(true);
    writer.SetPassword(password);
    // A level of 0 stores entries uncompressed. The damage tests rely on this to find an entry's
    // text verbatim in the archive bytes.
    writer.SetPackLevel(level);
    writer.SetFilesList({SourceDir() + "*"});
    writer.Zip();
    return ArchiveDir() + name;
  }
  // Lists the archive folder (without a trailing separator) and selects the archive's row.
  void Select(const std::string& name) {
    runs_->Browser().SetFolder(ArchiveDir().substr(0, ArchiveDir().size() - 1));
    // Every row is scanned and a matching name is selected. If none matches, the assert below
    // stops the test before any click.
    for (std::size_t i = 0; i < runs_->Browser().Rows().size(); ++i) {
      if (runs_->Browser().Rows()[i].name == name) runs_->Browser().SelectRow(static_cast<int>(i));
    }
    ASSERT_EQ(runs_->Browser().CurrentName(), name);
    // Cleared here, so a test's message and question checks see only what the following click
    // produced.
    ui_.ClearRecords();
  }
  std::string SizeText(const std::string& archive) const {
    // The size is in whole kilobytes, rounded down: for example, 1500 bytes gives "1Kb". This
    // matches the size field the restore writes into its log line.
    return std::to_string(platform::FileSize(archive) / 1024) + "Kb";
  }
};

// With no row selected, the click stops at kNoArchive with one information message and never asks
// the question.
TEST_F(RestoreRunTest, NothingSelectedSaysSo) {
  runs_->Browser().SetFolder(ArchiveDir());
  RestoreResult result = Restore().SpRestoreClick();
  EXPECT_EQ(result.outcome, RestoreOutcome::kNoArchive);
  ASSERT_EQ(ui_.Messages().size(), 1u);
  EXPECT_EQ(ui_.Messages()[0].text, "No Zip file to restore!");
  EXPECT_EQ(ui_.Messages()[0].kind, MessageKind::kInformation);
  EXPECT_TRUE(ui_.Questions().empty());
}

TEST_F(RestoreRunTest, TheQuestionSummarisesTheRunAndNoChangesNothing) {
  MakeArchive("backup12.zip");
  Select("backup12.zip");
  Restore().SetUseFolderNames(false);
  Restore().SetOverwriteMode(zip::TUZOverwriteMode::Prompt);
  const std::string dest_before = runs_->Reader().DestDir();
  // Queues "No" as the answer to the confirmation question, so the restore is declined after the
  // question is shown.
  ui_.QueueYesNo(false);

  RestoreResult result = Restore().SpRestoreClick();

  EXPECT_EQ(result.outcome, RestoreOutcome::kDeclined);
  EXPECT_EQ(result.archive, ArchiveDir() + "backup12.zip");
  // The question's lines are separated by '\r', and the overwrite mode is spelled out in words.
  EXPECT_EQ(ui_.Questions(), std::vector<std::string>{
                                 "Do you want to restore the file 'backup12.zip'?\rExtract to:          '" + OutDir() +
                                 "'\rUse original folder: 'No'\rOverwrite Mode:      'Prompt Before  Overwrite'"});
  // Declining leaves the reader's destination unchanged, creates no output folder and writes no
  // log line.
  EXPECT_EQ(runs_->Reader().DestDir(), dest_before);
  EXPECT_FALSE(platform::DirectoryExists(OutDir()));
  EXPECT_TRUE(LogLines().empty());
}

TEST_F(RestoreRunTest, SuccessfulRestoreRecreatesTheTreeAndLogsSucceeds) {
  // Dates sub/b.txt in the source so the restored copy's time can be compared. The tolerance
  // below, 2.0/86400, is two seconds as a fraction of a day, which allows for the two-second
  // resolution of zip file times.
  EXPECT_TRUE(platform::SetFileTime(SourceDir() + "sub/b.txt", At("2023-06-01 10:20:30")));
  const std::string archive = MakeArchive("a.zip");
  Select("a.zip");
  ui_.QueueYesNo(true);

  RestoreResult result = Restore().SpRestoreClick();

  ASSERT_EQ(result.outcome, RestoreOutcome::kSucceeded);
  EXPECT_EQ(test::ReadFileText(OutDir() + "/a.txt"), "alpha\n");
  EXPECT_EQ(test::ReadFileText(OutDir() + "/sub/b.txt"), "bravo bravo bravo\n");
  EXPECT_LE(std::fabs(platform::GetFileTime(OutDir() + "/sub/b.txt").Value() - At("2023-06-01 10:20:30").Value()),
            2.0 / 86400);
  ASSERT_EQ(ui_.Messages().size(), 1u);
  const std::string counts = "2 restored, 0 replaced, 0 left as they were, 0 failed";
  EXPECT_EQ(ui_.Messages()[0].text, "Restore Files Succeeds!\rProject Name: 'Docs'\rFilename:     'a.zip'\r" + counts);
  EXPECT_EQ(ui_.Messages()[0].kind, MessageKind::kInformation);
  EXPECT_EQ(ui_.Messages()[0].seconds, 4);
  // The log line has the form Restore|Succeeds|project|archive path, then the size and the counts,
  // separated by two spaces.
  EXPECT_EQ(LogLines(),
            std::vector<std::string>{"Restore|Succeeds|Docs|" + archive + "  " + SizeText(archive) + "  " + counts});
  // After the run the app is no longer busy and the progress is back at 0.
  EXPECT_FALSE(app_->Busy());
  EXPECT_EQ(Restore().Progress(), 0);
}

// The outcome names the archive's project, whichever project is selected: the one whose running list
// names it, else the one whose folder and prefix make its name (the longest prefix); the selected one
// for an archive of no project.
TEST_F(RestoreRunTest, TheOutcomeNamesTheArchivesProject) {
  ProjectSetup docs, mail, mail_old, notes;
  // All four projects save into the archives folder, so only the prefix, or a ring entry, tells
  // their archives apart.
  docs.save_path = mail.save_path = mail_old.save_path = notes.save_path = ArchiveDir();
  mail.name = mail.prefix = "Mail";
  mail_old.name = mail_old.prefix = "MailOld";
  notes.name = notes.prefix = "Notes";
  Start({docs, mail, mail_old, notes});
  Restore().SetDestDir(OutDir());
  // Writes a ring for Notes that names renamed.zip. The name has no Notes prefix, so only the
  // running list can tie it to Notes.
  test::WriteFileText(DataDir() + "StoreNumber.txt", "[Notes]\nMax=3\nHead=1\nN1=" + ArchiveDir() + "renamed.zip\n");
  struct Case {
    const char* archive;
    const char* project;
  };
  // MailOld2.zip matches both the "Mail" and "MailOld" prefixes, and the longer prefix wins.
  // stranger.zip matches nothing, so it falls back to the selected project, Docs.
  const Case cases[] = {{"Mail3.zip", "Mail"},
                        {"MailOld2.zip", "MailOld"},
                        {"Docs1.zip", "Docs"},
                        {"renamed.zip", "Notes"},
                        {"stranger.zip", "Docs"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.archive);
    const std::string archive = MakeArchive(c.archive);
    // The output is emptied each time so every case counts both files as newly restored, which is
    // RestoreCounts{2}.
    std::filesystem::remove_all(OutDir());
    ui_.ClearRecords();
    ui_.QueueYesNo(true);
    // RestoreArchive takes a path directly, so the browser's selection plays no part in which
    // project is named.
    ASSERT_EQ(Restore().RestoreArchive(archive).outcome, RestoreOutcome::kSucceeded);
    ASSERT_EQ(ui_.Messages().size(), 1u);
    EXPECT_EQ(ui_.Messages()[0].text, std::string("Restore Files Succeeds!\rProject Name: '") + c.project +
                                          "'\rFilename:     '" + c.archive + "'\r" +
                                          RestoreCountsText(RestoreCounts{2}));
    EXPECT_EQ(LogLines().back(), std::string("Restore|Succeeds|") + c.project + "|" + archive + "  " +
                                     SizeText(archive) + "  " + RestoreCountsText(RestoreCounts{2}));
  }
}

// Without folders, a second file of the same name is not dropped in silence nor put over the first: it is
// named as not restored and the restore fails.
TEST_F(RestoreRunTest, WithoutFolderNamesASecondFileOfTheSameNameIsNamed) {
  // Two files named x.txt in different folders. Without folder names, both would land at the same
  // output path.
  test::WriteFileText(SourceDir() + "a/x.txt", "from a");
  test::WriteFileText(SourceDir() + "b/x.txt", "from b");
  MakeArchive("a.zip");
  // Both modes must refuse the second x.txt, so even Always does not let it replace the first one.
  for (const zip::TUZOverwriteMode mode : {zip::TUZOverwriteMode::Never, zip::TUZOverwriteMode::Always}) {
    SCOPED_TRACE(static_cast<int>(mode));
    std::filesystem::remove_all(OutDir());
    Select("a.zip");
    Restore().SetUseFolderNames(false);
    Restore().SetOverwriteMode(mode);
    ui_.QueueYesNo(true);
    const RestoreResult result = Restore().SpRestoreClick();
    EXPECT_EQ(result.outcome, RestoreOutcome::kFailed);
    // The problem names the entry by its relative path, using the platform's separator.
    const std::string b_name = std::string("b") + platform::kPathSeparator + "x.txt";
    EXPECT_EQ(result.problems,
              std::vector<std::string>{b_name + ": not restored: another file of that name was already put there "
                                                "(folders are not recreated)"});
    // The first x.txt put there keeps its content, and the other files of the tree are still
    // restored.
    EXPECT_EQ(test::ReadFileText(OutDir() + "/x.txt"), "from a");
    EXPECT_EQ(test::ReadFileText(OutDir() + "/b.txt"), "bravo bravo bravo\n");
  }
}

TEST_F(RestoreRunTest, WithoutFolderNamesEveryFileLandsInTheDestination) {
  MakeArchive("a.zip");
  Select("a.zip");
  Restore().SetUseFolderNames(false);
  ui_.QueueYesNo(true);
  ASSERT_EQ(Restore().SpRestoreClick().outcome, RestoreOutcome::kSucceeded);
  EXPECT_TRUE(platform::FileExists(OutDir() + "/a.txt"));
  EXPECT_TRUE(platform::FileExists(OutDir() + "/b.txt"));
  EXPECT_FALSE(platform::DirectoryExists(OutDir() + "/sub"));
}

TEST_F(RestoreRunTest, KeptExistingFilesAreNoFailure) {
  MakeArchive("a.zip");
  test::WriteFileText(OutDir() + "/a.txt", "mine");
  Select("a.zip");
  ui_.QueueYesNo(true);
  // The existing a.txt is left as it is and counted as kept, and the restore still succeeds.
  ASSERT_EQ(Restore().SpRestoreClick().outcome, RestoreOutcome::kSucceeded);  // mode Never by default
  EXPECT_EQ(test::ReadFileText(OutDir() + "/a.txt"), "mine");
  EXPECT_TRUE(platform::FileExists(OutDir() + "/sub/b.txt"));
}

// What became of each file is counted, shown and logged; only failures make the restore fail. a.txt meets
// what the case puts in its place; sub/b.txt is always new.
TEST_F(RestoreRunTest, CountsSayWhatBecameOfEachFile) {
  // The archived a.txt is dated 2023-06-01. An existing copy dated 2020 is older and is replaced
  // under ifNewer; one dated 2025 is newer and is kept.
  EXPECT_TRUE(platform::SetFileTime(SourceDir() + "a.txt", At("2023-06-01 10:00:00")));
  MakeArchive("a.zip");
  struct Case {
    const char* label;
    zip::TUZOverwriteMode mode;
    const char* existing;  // a.txt's content before the restore; null: none
    const char* existing_time;
    bool sub_is_a_file;  // sub/b.txt cannot be created
    RestoreOutcome outcome;
    const char* counts;
    const char* a_after;
  };
  // In the "unwritable target" case, a.txt is restored but sub/b.txt fails. That gives "1
  // restored, ... 1 failed", and that single failure makes the outcome kFailed.
  const Case cases[] = {
      {"new", zip::TUZOverwriteMode::Never, nullptr, "", false, RestoreOutcome::kSucceeded,
       "2 restored, 0 replaced, 0 left as they were, 0 failed", "alpha\n"},
      {"existing older", zip::TUZOverwriteMode::ifNewer, "old", "2020-01-01 00:00:00", false,
       RestoreOutcome::kSucceeded, "1 restored, 1 replaced, 0 left as they were, 0 failed", "alpha\n"},
      {"existing newer", zip::TUZOverwriteMode::ifNewer, "new", "2025-01-01 00:00:00", false,
       RestoreOutcome::kSucceeded, "1 restored, 0 replaced, 1 left as they were (1 exists and newer), 0 failed", "new"},
      {"existing corrupted, kept", zip::TUZOverwriteMode::Never, "garbage", "2020-01-01 00:00:00", false,
       RestoreOutcome::kSucceeded, "1 restored, 0 replaced, 1 left as they were (1 kept as asked), 0 failed",
       "garbage"},
      {"existing corrupted, replaced", zip::TUZOverwriteMode::Always, "garbage", "2025-01-01 00:00:00", false,
       RestoreOutcome::kSucceeded, "1 restored, 1 replaced, 0 left as they were, 0 failed", "alpha\n"},
      {"unwritable target", zip::TUZOverwriteMode::Never, nullptr, "", true, RestoreOutcome::kFailed,
       "1 restored, 0 replaced, 0 left as they were, 1 failed", "alpha\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::filesystem::remove_all(OutDir());
    ASSERT_TRUE(platform::ForceDirectories(OutDir()));
    if (c.existing != nullptr) {
      test::WriteFileText(OutDir() + "/a.txt", c.existing);
      EXPECT_TRUE(platform::SetFileTime(OutDir() + "/a.txt", At(c.existing_time)));
    }
    // A plain file named sub blocks the creation of the folder sub, so sub/b.txt cannot be
    // written.
    if (c.sub_is_a_file) test::WriteFileText(OutDir() + "/sub", "in the way");
    Select("a.zip");
    Restore().SetOverwriteMode(c.mode);
    ui_.QueueYesNo(true);
    const RestoreResult result = Restore().SpRestoreClick();
    EXPECT_EQ(result.outcome, c.outcome);
    EXPECT_EQ(RestoreCountsText(result.counts), c.counts);
    EXPECT_EQ(test::ReadFileText(OutDir() + "/a.txt"), c.a_after);
    const auto& message = ui_.Messages().back().text;
    const std::string status =
        c.outcome == RestoreOutcome::kSucceeded ? "Restore Files Succeeds!" : "Restore files fails!";
    EXPECT_EQ(message.rfind(status, 0), 0u) << message;
    // The counts text ends both the message and the log line, so each is compared by its tail.
    EXPECT_EQ(message.substr(message.size() - std::string(c.counts).size()), c.counts) << message;
    const std::string log = LogLines().back();
    EXPECT_EQ(log.substr(log.size() - std::string(c.counts).size()), c.counts) << log;
  }
}

// A read-only file comes back read-only; restoring again with "always" replaces it like any other file.
TEST_F(RestoreRunTest, ARestoredReadOnlyFileIsReplacedByTheNextRestore) {
  // Marks the source a.txt read-only before zipping, so the archive carries the attribute and the
  // restored copy gets it back.
  ASSERT_TRUE(platform::SetFileAttributes(SourceDir() + "a.txt", platform::kFaReadOnly));
  MakeArchive("a.zip");
  Select("a.zip");
  Restore().SetOverwriteMode(zip::TUZOverwriteMode::Always);
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE(run);
    ui_.QueueYesNo(true);
    if (run == 2) {
      // Clears read-only to change the restored copy, then sets it again. The second run must
      // therefore replace a read-only file that differs from the archive.
      ASSERT_TRUE(platform::SetFileAttributes(OutDir() + "/a.txt", 0));
      test::WriteFileText(OutDir() + "/a.txt", "changed since");
      ASSERT_TRUE(platform::SetFileAttributes(OutDir() + "/a.txt", platform::kFaReadOnly));
    }
    const RestoreResult result = Restore().SpRestoreClick();
    ASSERT_EQ(result.outcome, RestoreOutcome::kSucceeded);
    EXPECT_TRUE(result.problems.empty());
    EXPECT_EQ(test::ReadFileText(OutDir() + "/a.txt"), "alpha\n");
    EXPECT_NE(platform::GetFileAttributes(OutDir() + "/a.txt") & platform::kFaReadOnly, 0);
  }
  // Leaves the source file writable again once the runs are done.
  ASSERT_TRUE(platform::SetFileAttributes(SourceDir() + "a.txt", 0));
}

TEST_F(RestoreRunTest, WrongPasswordFailsWithTwoMessagesAndOneLogEntry) {
  const std::string archive = MakeArchive("secret.zip", "right");
  Select("secret.zip");
  Restore().SetPassword("wrong");
  ui_.QueueYesNo(true);

  RestoreResult result = Restore().SpRestoreClick();

  EXPECT_EQ(result.outcome, RestoreOutcome::kFailed);
  // A wrong password gives two messages: first the password error with seconds 0, then the failure
  // summary with the counts.
  ASSERT_EQ(ui_.Messages().size(), 2u);
  EXPECT_EQ(ui_.Messages()[0].text, "The password is incorrect");
  EXPECT_EQ(ui_.Messages()[0].kind, MessageKind::kError);
  EXPECT_EQ(ui_.Messages()[0].seconds, 0);
  const std::string counts = "0 restored, 0 replaced, 0 left as they were, 1 failed";
  EXPECT_EQ(ui_.Messages()[1].text, "Restore files fails!\r" + counts);
  EXPECT_EQ(ui_.Messages()[1].kind, MessageKind::kError);
  EXPECT_EQ(ui_.Messages()[1].seconds, 4);
  EXPECT_EQ(LogLines(),
            std::vector<std::string>{"Restore|Fails|Docs|" + archive + "  " + SizeText(archive) + "  " + counts});
  EXPECT_FALSE(app_->Busy());
  EXPECT_EQ(Restore().Progress(), 0);
  // The entry that failed on the password is not left behind in the output folder.
  EXPECT_FALSE(platform::FileExists(OutDir() + "/a.txt"));
}

TEST_F(RestoreRunTest, ABlankPasswordFieldKeepsTheEarlierPassword) {
  MakeArchive("secret.zip", "right");
  Select("secret.zip");
  Restore().SetPassword("right");
  ui_.QueueYesNo(true);
  ASSERT_EQ(Restore().SpRestoreClick().outcome, RestoreOutcome::kSucceeded);

  // A password of only spaces counts as blank, so the earlier "right" password is still used for
  // the second restore.
  Restore().SetPassword("  ");
  Restore().SetDestDir(dir_ / "second");
  ui_.QueueYesNo(true);
  ASSERT_EQ(Restore().SpRestoreClick().outcome, RestoreOutcome::kSucceeded);
  EXPECT_EQ(test::ReadFileText(dir_ / "second/a.txt"), "alpha\n");
}

TEST_F(RestoreRunTest, DamagedEntriesAndUnwritableOutputAreFailures) {
  // Stored at level 0 so b.txt's text appears verbatim in the archive bytes.
  const std::string archive = MakeArchive("stored.zip", "", 0);
  std::vector<std::uint8_t> bytes = test::ReadFileBytes(archive);
  const std::string needle = "bravo bravo";
  auto at = std::search(bytes.begin(), bytes.end(), needle.begin(), needle.end());
  ASSERT_NE(at, bytes.end());
  *at = 'X';
  test::WriteFileBytes(ArchiveDir() + "damaged.zip", bytes);

  Select("damaged.zip");
  ui_.QueueYesNo(true);
  RestoreResult damaged = Restore().SpRestoreClick();
  EXPECT_EQ(damaged.outcome, RestoreOutcome::kFailed);
  ASSERT_EQ(damaged.problems.size(), 1u);
  EXPECT_NE(damaged.problems[0].find("b.txt"), std::string::npos);
  EXPECT_TRUE(platform::FileExists(OutDir() + "/a.txt"));       // the sound entry is restored
  EXPECT_FALSE(platform::FileExists(OutDir() + "/sub/b.txt"));  // the damaged one is not kept

  // The destination lies under a plain file, so its folders cannot be created and the restore
  // fails.
  test::WriteFileText(dir_ / "plain-file", "x");
  Restore().SetDestDir(dir_ / "plain-file/out");
  Select("stored.zip");
  ui_.QueueYesNo(true);
  RestoreResult unwritable = Restore().SpRestoreClick();
  EXPECT_EQ(unwritable.outcome, RestoreOutcome::kFailed);
  // Each of the two restores wrote exactly one log line, and the second one records the failure.
  EXPECT_EQ(LogLines().size(), 2u);
  EXPECT_EQ(LogLines()[1].rfind("Restore|Fails|Docs|", 0), 0u);
}

// A damaged archive is restored as far as it can be and the restore fails, naming the damage: an archive
// cut short, and an empty file (which reads as an empty archive).
TEST_F(RestoreRunTest, DamagedArchivesAreRestoredAsFarAsPossibleAndFail) {
  const std::string archive = MakeArchive("whole.zip", "", 0);
  std::vector<std::uint8_t> bytes = test::ReadFileBytes(archive);
  // A zip end record takes at least 22 bytes, so cutting 30 bytes removes it along with the tail
  // of the central directory.
  bytes.resize(bytes.size() - 30);  // the end record and part of the directory are gone
  test::WriteFileBytes(ArchiveDir() + "cut.zip", bytes);
  test::WriteFileText(ArchiveDir() + "empty.zip", "");
  struct Case {
    const char* name;
    const char* problem;
    bool restored;
  };
  const Case cases[] = {{"cut.zip", "no end of central directory record", true},
                        {"empty.zip", "the file is empty", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(OutDir());
    Select(c.name);
    ui_.QueueYesNo(true);
    RestoreResult result = Restore().SpRestoreClick();
    EXPECT_EQ(result.outcome, RestoreOutcome::kFailed);
    EXPECT_TRUE(std::any_of(result.problems.begin(), result.problems.end(),
                            [&](const std::string& p) { return p.find(c.problem) != std::string::npos; }));
    EXPECT_EQ(platform::FileExists(OutDir() + "/sub/b.txt"), c.restored);
    ASSERT_FALSE(LogLines().empty());
    // Both damaged archives are logged as failures under the Docs project.
    EXPECT_EQ(LogLines().back().rfind("Restore|Fails|Docs|" + ArchiveDir() + c.name, 0), 0u);
  }
}

TEST_F(RestoreRunTest, AFileThatIsNotAnArchiveIsAnErrorWithoutLogEntry) {
  // Text with no zip structure at all. Unlike a damaged archive, it ends in kError with a modal
  // message and writes no log line.
  test::WriteFileText(ArchiveDir() + "text.zip", "just some text, no archive here");
  Select("text.zip");
  ui_.QueueYesNo(true);
  RestoreResult result = Restore().SpRestoreClick();
  EXPECT_EQ(result.outcome, RestoreOutcome::kError);
  EXPECT_EQ(ui_.ModalTexts(), std::vector<std::string>{"Incomplete Zip File"});
  EXPECT_TRUE(LogLines().empty());
  EXPECT_FALSE(app_->Busy());
}

}  // namespace
}  // namespace kzb::app::runs_test
