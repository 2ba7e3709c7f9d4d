// kzb backup, archives, entries, restore and schedule, run as the built program.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/mount.h>
#include <nlohmann/json.hpp>
#endif
#include <sys/stat.h>

#include <cmath>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "app/common/data_dir.h"
#include "app/runs/run_lock.h"
#include "app/schedule/run_record.h"
#include "platform/date_time.h"
#include "platform/file_system.h"
#include "platform/ini_file.h"
#include "platform/system.h"
#include "support/test_support.h"

namespace kzb::test {
namespace {

#ifdef _WIN32

TEST(RunCliTest, RunsThroughAPosixShell) {
  // On Windows this suite compiles to this single skipped test.
  GTEST_SKIP() << "POSIX only: these tests drive kzb through a POSIX shell with Info-ZIP as the oracle; "
                  "kzb.exe is driven the same way from the host by tests/windows/wine_cli_test.sh";
}

#else

namespace fs = std::filesystem;

// Each test gets a scratch tree of four source files: an 8-byte text file, 300000 bytes in bin/, a
// 5000-byte file three folders deep, and an empty file. Together they make 305008 bytes.
class RunCliTest : public ::testing::Test {
 protected:
  RunCliTest() {
    fs::create_directories(Data());
    fs::create_directories(Dest());
    WriteFileText(Source() + "readme.txt", "read me\n");
    WriteFileBytes(Source() + "bin/data.bin", RandomBytes(300000, 11));
    WriteFileText(Source() + "docs/deep/er/note.md", std::string(5000, 'n'));
    WriteFileBytes(Source() + "docs/empty.txt", {});
    // readme.txt gets a known past modification time, different from the time the other files were
    // written.
    EXPECT_TRUE(
        platform::SetFileTime(Source() + "readme.txt", platform::DateTime::ParseDateTime("2023-05-06 07:08:09")));
  }

  std::string Data() const { return dir_ / "data/"; }
  std::string Source() const { return dir_ / "src/"; }
  std::string Dest() const { return dir_ / "dest/"; }

  // Runs kzb with the arguments (already quoted where needed) and the data folder; returns the status.
  // prefix goes in front of the program (a program that runs kzb).
  int Kzb(const std::string& args, std::string* output = nullptr, const std::string& prefix = "") {
    std::string text;
    // The prefix goes in front of the quoted program path unquoted. It can therefore be
    // environment assignments, a wrapper program such as strace, or a shell command like "umask
    // 022; ".
    int status = RunCommand(
        prefix + ShellQuote(CliPath()) + " " + args + " --data-dir " + ShellQuote(Data()) + " </dev/null", &text);
    if (output != nullptr) *output = text;
    return status;
  }
  // Includes everything under the source folder through "*", sets the prefix to the name and level
  // 6, and appends extra as further options. A failed add fails the test.
  void AddProject(const std::string& name, const std::string& dest, const std::string& extra = "") {
    std::string out;
    ASSERT_EQ(Kzb("add " + name + " --include " + ShellQuote(Source() + "*") + " --dest " + ShellQuote(dest) +
                      " --prefix " + name + " --level 6 " + extra,
                  &out),
              0)
        << out;
  }
  platform::IniFile Ini(const char* file) const { return platform::IniFile(Data() + file); }
  // Reads Log1 up to Log Total in order, oldest first, as "Operate Status". Without log.txt the
  // total reads as 0 and the list is empty.
  std::vector<std::string> LogStatuses() const {
    platform::IniFile log = Ini("log.txt");
    std::vector<std::string> statuses;
    for (std::int64_t k = 1; k <= log.ReadInteger("Common", "Log Total", 0); ++k) {
      const std::string section = "Log" + std::to_string(k);
      statuses.push_back(log.ReadString(section, "Operate", "") + " " + log.ReadString(section, "Status", ""));
    }
    return statuses;
  }
  // Only names, sorted. A missing folder sets ec instead of throwing, and gives an empty list.
  static std::vector<std::string> FilesIn(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  ScratchDir dir_;
};

TEST_F(RunCliTest, BackupThreeTimesKeepTwoListAndRestoreTheTree) {
  AddProject("Docs", Dest(), "--keep 2");
  for (int run = 1; run <= 3; ++run) {
    std::string out;
    ASSERT_EQ(Kzb("backup Docs", &out), 0) << out;
    EXPECT_NE(out.find("Backup Files Succeeds!"), std::string::npos) << out;
    // Numbers count 1, 2, 3 across the three runs.
    EXPECT_NE(out.find("File Name:    'Docs" + std::to_string(run) + ".zip'"), std::string::npos) << out;
  }
  // With keep 2 the third run deleted Docs1.zip.
  EXPECT_EQ(FilesIn(Dest()), (std::vector<std::string>{"Docs2.zip", "Docs3.zip"}));
  // Value holds the last number used, 3.
  EXPECT_EQ(Ini("project.ini").ReadInteger("Docs", "Value", 0), 3);
  platform::IniFile store = Ini("StoreNumber.txt");
  // Max is the keep count. N1 holds the newest archive and N2 the one before it.
  EXPECT_EQ(store.ReadInteger("Docs", "Max", 0), 2);
  EXPECT_EQ(store.ReadInteger("Docs", "Head", 0), 1);
  EXPECT_EQ(store.ReadString("Docs", "N1", ""), Dest() + "Docs3.zip");
  EXPECT_EQ(store.ReadString("Docs", "N2", ""), Dest() + "Docs2.zip");
  EXPECT_EQ(LogStatuses(), (std::vector<std::string>{"Backup Succeeds", "Backup Succeeds", "Backup Succeeds"}));
  // The log's information for the third run starts with the archive path followed by two spaces.
  EXPECT_EQ(Ini("log.txt").ReadString("Log3", "Information", "").rfind(Dest() + "Docs3.zip  ", 0), 0u);
  // Each run of kzb is in the project's history, with the archive it wrote.
  const app::RunRecords records = app::LoadRunRecords(Data()).records;
  ASSERT_NE(records.Find("Docs"), nullptr);
  const std::vector<app::RunHistoryEntry>& history = records.Find("Docs")->history;
  ASSERT_EQ(history.size(), 3u);
  EXPECT_EQ(history.back().result, app::RunResult::kSucceeded);
  EXPECT_EQ(history.back().archive, Dest() + "Docs3.zip");
  // The run record keeps the archive's size in bytes, equal to the file on disk.
  EXPECT_EQ(history.back().archive_bytes, platform::FileSize(Dest() + "Docs3.zip"));

  std::string listing;
  // --sort name lists in ascending order, and --descending reverses it.
  ASSERT_EQ(Kzb("archives " + ShellQuote(Dest()) + " --sort name", &listing), 0) << listing;
  EXPECT_NE(listing.find("Docs2.zip"), std::string::npos);
  EXPECT_NE(listing.find("Docs3.zip"), std::string::npos);
  EXPECT_LT(listing.find("Docs2.zip"), listing.find("Docs3.zip"));
  EXPECT_NE(listing.find("(Total 2 files)"), std::string::npos);
  ASSERT_EQ(Kzb("archives " + ShellQuote(Dest()) + " --sort name --descending", &listing), 0);
  EXPECT_GT(listing.find("Docs2.zip"), listing.find("Docs3.zip"));

  std::string entries;
  ASSERT_EQ(Kzb("entries " + ShellQuote(Dest() + "Docs2.zip"), &entries), 0) << entries;
  EXPECT_NE(entries.find("note.md"), std::string::npos);
  // All four files are entries, the empty one and the deep note.md included.
  EXPECT_NE(entries.find("(Total 4 files)"), std::string::npos);

  const std::string out_dir = dir_ / "restored";
  std::string out;
  // --yes answers the confirmation, since stdin has no terminal.
  ASSERT_EQ(Kzb("restore " + ShellQuote(Dest() + "Docs3.zip") + " --dest " + ShellQuote(out_dir) + " --yes", &out), 0)
      << out;
  EXPECT_NE(out.find("Restore Files Succeeds!"), std::string::npos);
  // Paths are stored in full (without the root), so the tree lands below the destination under them.
  const std::string restored_src = out_dir + Source();
  int compared = 0;
  for (const auto& entry : fs::recursive_directory_iterator(Source())) {
    if (!entry.is_regular_file()) continue;
    // Each source file is looked up under the same relative path below the restored copy of the
    // source path.
    const std::string relative = fs::relative(entry.path(), Source()).string();
    const std::string copy = restored_src + relative;
    ASSERT_TRUE(platform::FileExists(copy)) << copy;
    EXPECT_EQ(ReadFileBytes(copy), ReadFileBytes(entry.path().string())) << relative;
    // Value() times 86400 gives seconds, so it counts in days. The 2-second margin matches the
    // two-second resolution of ZIP's DOS timestamps.
    const double seconds =
        std::fabs(platform::GetFileTime(copy).Value() - platform::GetFileTime(entry.path().string()).Value()) * 86400.0;
    EXPECT_LE(seconds, 2.0) << relative;
    ++compared;
  }
  // All four regular files were compared, so none was skipped by the loop.
  EXPECT_EQ(compared, 4);
  EXPECT_EQ(LogStatuses().back(), "Restore Succeeds");
}

TEST_F(RunCliTest, ExistingArchiveInterruptsWithStatusThree) {
  AddProject("Docs", Dest());
  // A file already has the name the first backup will use. backup exits 3, logs Interrupt and
  // leaves that file's content alone.
  WriteFileText(Dest() + "Docs1.zip", "in the way");
  std::string out;
  EXPECT_EQ(Kzb("backup Docs", &out), 3);
  EXPECT_NE(out.find(Dest() + "Docs1.zip exists,backup will be interrupted!"), std::string::npos) << out;
  EXPECT_EQ(LogStatuses(), std::vector<std::string>{"Backup Interrupt"});
  EXPECT_EQ(ReadFileText(Dest() + "Docs1.zip"), "in the way");
}

TEST_F(RunCliTest, MissingDestinationFailsCleanly) {
  // The destination folder is never created.
  AddProject("Docs", dir_ / "gone/");
  std::string out;
  EXPECT_EQ(Kzb("backup Docs", &out), 1);
  EXPECT_NE(out.find("does not exist"), std::string::npos) << out;
  EXPECT_NE(out.find(dir_ / "gone/"), std::string::npos) << out;
  EXPECT_EQ(LogStatuses(), std::vector<std::string>{"Backup Fails"});
  // Value stays 0, so the failed run uses up no archive number.
  EXPECT_EQ(Ini("project.ini").ReadInteger("Docs", "Value", 0), 0);
  // kzb does not create the missing destination.
  EXPECT_FALSE(platform::DirectoryExists(dir_ / "gone"));
}

// A destination on a small file system that fills up during the run.
TEST_F(RunCliTest, FullDiskFailsCleanly) {
  const std::string small = dir_ / "small";
  fs::create_directories(small);
  // A 128 KiB tmpfs is much smaller than the source files. Mounting needs privileges, so the test
  // skips where mount fails.
  if (::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=128k") != 0) {
    GTEST_SKIP() << "cannot mount a small tmpfs here (needs root and mount rights); disk-full path covered by "
                    "BackupRunTest.FailedRunLeavesNothingBehind";
  }
  // The destructor unmounts whenever the test returns, even after a failed check.
  struct Unmount {
    std::string path;
    ~Unmount() { ::umount(path.c_str()); }
  } unmount{small};
  AddProject("Docs", small);
  std::string out;
  EXPECT_EQ(Kzb("backup Docs", &out), 1);
  EXPECT_NE(out.find("Not enough room"), std::string::npos) << out;
  // The message names the archive being written, with the path as the project stored it.
  EXPECT_NE(out.find("Archive: '" + small + "/Docs1.zip'"), std::string::npos) << out;
  // Nothing is left in the full folder, neither the archive nor any partial file.
  EXPECT_TRUE(FilesIn(small).empty());
  EXPECT_EQ(LogStatuses(), std::vector<std::string>{"Backup Fails"});
  EXPECT_EQ(Ini("project.ini").ReadInteger("Docs", "Value", 0), 0);
}

// The new archive and its folder reach the disk before anything older is deleted: the archive is flushed
// before it gets its name, its folder after, and only then does the archive that left the ring go.
TEST_F(RunCliTest, ArchiveReachesTheDiskBeforeOlderOnesAreDeleted) {
  // Skipped where strace is not installed.
  if (RunCommand("command -v strace >/dev/null 2>&1") != 0) GTEST_SKIP() << "strace is not installed";
  AddProject("Docs", Dest(), "--keep 2");
  std::string out;
  // Two runs fill the ring of two, so the third must delete Docs1.zip.
  for (int run = 1; run <= 2; ++run) ASSERT_EQ(Kzb("backup Docs", &out), 0) << out;
  const std::string trace = dir_ / "trace.txt";
  // The leak checker of a sanitizer build cannot run under ptrace; the other runs keep it.
  ASSERT_EQ(Kzb("backup Docs", &out,
                "ASAN_OPTIONS=detect_leaks=0 strace -f -y -qq -e signal=none -e "
                "trace=fsync,fdatasync,unlink,unlinkat -o " +
                    ShellQuote(trace) + " "),
            0)
      << out;
  ASSERT_FALSE(platform::FileExists(Dest() + "Docs1.zip")) << "the third run of two kept deletes the first";
  // strace names each descriptor by its real path.
  const std::string folder = fs::canonical(Dest()).string();
  std::size_t line_no = 0, archive_flushed = 0, folder_flushed = 0, deleted = 0;
  std::istringstream lines(ReadFileText(trace));
  for (std::string line; std::getline(lines, line);) {
    ++line_no;
    const bool flush = line.find("fsync(") != std::string::npos || line.find("fdatasync(") != std::string::npos;
    // The first flush of a file in the destination whose name begins with "kzb" marks the archive
    // being flushed before it gets its final name.
    if (flush && line.find("<" + folder + "/kzb") != std::string::npos && archive_flushed == 0) {
      archive_flushed = line_no;
    }
    // The first flush of the destination folder itself, written by strace as "<folder>".
    if (flush && line.find("<" + folder + ">") != std::string::npos && folder_flushed == 0) folder_flushed = line_no;
    // The last unlink that names Docs1.zip is the deletion by retention.
    if (line.find("unlink") != std::string::npos && line.find("Docs1.zip") != std::string::npos) deleted = line_no;
  }
  ASSERT_NE(deleted, 0u) << ReadFileText(trace);
  EXPECT_NE(archive_flushed, 0u) << ReadFileText(trace);
  // Both flushes must come before that deletion, line by line in the trace.
  EXPECT_LT(archive_flushed, deleted) << ReadFileText(trace);
  EXPECT_NE(folder_flushed, 0u) << ReadFileText(trace);
  EXPECT_LT(folder_flushed, deleted) << ReadFileText(trace);
}

// kzb backup tells by its status what became of the archive, and kzb --help lists the statuses.
TEST_F(RunCliTest, BackupStatusSaysWhatBecameOfTheArchive) {
  std::string out;
  ASSERT_EQ(Kzb("--help", &out), 0);
  // --help lists the backup statuses, including 5.
  EXPECT_NE(out.find("5    backup, pack: the archive was written but files or folders"), std::string::npos) << out;

  ASSERT_EQ(Kzb("add Empty --include " + ShellQuote(Source() + "*.nothing") + " --dest " + ShellQuote(Dest()), &out), 0)
      << out;
  // A selection that matches no file exits 7 and writes no archive.
  EXPECT_EQ(Kzb("backup Empty", &out), 7) << out;
  EXPECT_NE(out.find("Nothing to back up: the selection matched no file."), std::string::npos) << out;

  AddProject("Docs", Dest());
  fs::create_directories(Data() + "StoreNumber.txt");  // retention cannot write its file
  // Status 6: the archive was written but retention failed. The message gives the default keep
  // count of 50.
  EXPECT_EQ(Kzb("backup Docs", &out), 6) << out;
  EXPECT_NE(out.find("Backup Files Succeeds!"), std::string::npos) << out;
  EXPECT_NE(out.find("keeping the last 50 archives of project 'Docs' failed"), std::string::npos) << out;
  EXPECT_TRUE(platform::FileExists(Dest() + "Docs1.zip"));
  // Removed so the next backup can write its retention file again.
  fs::remove(Data() + "StoreNumber.txt");

  // The locked file must stay unreadable even when the tests run as root. Where that cannot be
  // arranged the prefix is "-" and the rest of the test is skipped.
  const std::string prefix = WithoutPermissionOverridePrefix();
  if (prefix == "-") GTEST_SKIP() << "cannot drop root's file permission override (no setpriv)";
  WriteFileText(Source() + "locked.txt", "locked");
  ASSERT_EQ(::chmod((Source() + "locked.txt").c_str(), 0), 0);
  // Status 5: the archive was written, but one file was left out and is named with the reason.
  EXPECT_EQ(Kzb("backup Docs", &out, prefix), 5) << out;
  EXPECT_NE(out.find("Not backed up (1):\n  " + Source() + "locked.txt (cannot be read)"), std::string::npos) << out;
  EXPECT_TRUE(platform::FileExists(Dest() + "Docs2.zip"));
  // Four entries in order: the Empty project's run logged as Interrupt, Docs's first success, the
  // retention failure, and Docs's second success.
  EXPECT_EQ(LogStatuses(),
            (std::vector<std::string>{"Backup Interrupt", "Backup Succeeds", "Retention Fails", "Backup Succeeds"}));
}

// A copy of a project writes archives of its own: named after the copy and numbered from the start, so
// neither project overwrites (or is stopped by) the other's archives.
TEST_F(RunCliTest, CopiedProjectWritesArchivesOfItsOwn) {
  // Once with overwriting off and once with it on. In both cases the copy must neither overwrite
  // Docs's archives nor be stopped by them.
  for (const char* overwrite : {"0", "1"}) {
    SCOPED_TRACE(overwrite);
    // The data and destination folders are cleared so each pass starts fresh.
    fs::remove_all(Data());
    fs::remove_all(Dest());
    fs::create_directories(Dest());
    AddProject("Docs", Dest(), "--suffix number");
    std::string out;
    ASSERT_EQ(Kzb("backup Docs", &out), 0) << out;
    platform::IniFile ini = Ini("project.ini");
    // The overwrite setting is written directly into project.ini's Common section between the
    // backup and the copy.
    ini.WriteString("Common", "IsOverWrite", overwrite);
    ASSERT_EQ(Kzb("copy Docs Mail", &out), 0) << out;
    ASSERT_EQ(Kzb("backup Mail", &out), 0) << out;
    ASSERT_EQ(Kzb("backup Docs", &out), 0) << out;
    // Mail numbers from 1 and Docs goes on to 2, so all three archives exist side by side.
    EXPECT_EQ(FilesIn(Dest()), (std::vector<std::string>{"Docs1.zip", "Docs2.zip", "Mail1.zip"}));
    ASSERT_EQ(Kzb("show Mail", &out), 0);
    EXPECT_NE(out.find("Prefix: Mail\n"), std::string::npos) << out;
    // After one backup the copy's next number is 2.
    EXPECT_NE(out.find("Next number: 2"), std::string::npos) << out;
  }
}

// Archives get the permission bits the umask leaves of rw-rw-rw-; a password keeps them to the owner; a
// replaced archive keeps the stricter of its own bits and those.
TEST_F(RunCliTest, ArchiveModeFollowsTheUmaskAndThePassword) {
  // Expected modes: 0666 with the umask bits cleared, 0600 with a password, and the AND of old and
  // new bits when replacing. For example, old 0640 with new 0644 gives 0640; old 0644 under umask
  // 077 gives 0600 & 0644 = 0600.
  struct Case {
    const char* what;
    const char* umask;
    bool password;
    int old_mode;  // -1: no archive of the name before
    unsigned expected;
  } cases[] = {
      {"umask 022", "022", false, -1, 0644},
      {"umask 077", "077", false, -1, 0600},
      {"umask 002", "002", false, -1, 0664},
      {"password, umask 022", "022", true, -1, 0600},
      {"replaced, old stricter", "022", false, 0640, 0640},
      {"replaced, new stricter", "077", false, 0644, 0600},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string secret = c.password ? " --password pw" : "";
    // pack and backup must give the same mode.
    for (const char* command : {"pack", "backup"}) {
      SCOPED_TRACE(command);
      fs::remove_all(Data());
      fs::remove_all(Dest());
      fs::create_directories(Dest());
      std::string archive = Dest() + "Docs.zip";
      std::string args;
      if (std::string(command) == "pack") {
        // pack writes the archive named on the command line, with the password option if the case
        // has one.
        args = "pack " + ShellQuote(archive) + " " + ShellQuote(Source() + "readme.txt") + secret;
      } else {
        std::string out;
        ASSERT_EQ(Kzb("add Docs --include " + ShellQuote(Source() + "*") + " --dest " + ShellQuote(Dest()) +
                          " --suffix none" + secret,
                      &out),
                  0)
            << out;
        // Overwriting is turned on, so backup replaces an existing Docs.zip instead of being
        // interrupted. --suffix none makes the name Docs.zip.
        Ini("project.ini").WriteString("Common", "IsOverWrite", "1");
        args = "backup Docs";
      }
      if (c.old_mode >= 0) {
        // pack updates the archive it is given, so it gets a real one; backup replaces whatever is there.
        std::string out;
        if (std::string(command) == "pack") {
          ASSERT_EQ(Kzb("pack " + ShellQuote(archive) + " " + ShellQuote(Source() + "docs/empty.txt"), &out), 0) << out;
        } else {
          WriteFileText(archive, "old");
        }
        // The old archive's mode is set after it is written, so the umask has no say in it.
        ASSERT_EQ(::chmod(archive.c_str(), static_cast<mode_t>(c.old_mode)), 0);
      }
      std::string out;
      // The umask is set in the same shell just before kzb runs.
      ASSERT_EQ(Kzb(args, &out, std::string("umask ") + c.umask + "; "), 0) << out;
      struct stat st {};
      ASSERT_EQ(::stat(archive.c_str(), &st), 0);
      // Only the permission bits are compared, and a failure prints them in octal.
      EXPECT_EQ(st.st_mode & 07777, c.expected) << std::oct << (st.st_mode & 07777);
    }
  }
}

TEST_F(RunCliTest, ABackupWaitsForAnotherRunAndIsThenRefused) {
  AddProject("Docs", Dest());
  // The test holds the lock that a running backup or restore holds. backup then exits 1 and writes
  // nothing.
  platform::FileLock other(app::BackupRunLockPath(Data()));
  ASSERT_TRUE(other.Held());
  std::string out;
  EXPECT_EQ(Kzb("backup Docs", &out), 1);
  EXPECT_NE(out.find("Another backup or restore is running"), std::string::npos) << out;
  EXPECT_TRUE(FilesIn(Dest()).empty());
}

TEST_F(RunCliTest, ScheduleOnceRunsWhatIsDueAndRefusesBesideTheWindow) {
  // A daily time of midnight has passed on the day the test runs and the project has never run, so
  // --once finds it due. Never has no schedule at all.
  AddProject("Daily", Dest(), "--daily 00:00:00");
  AddProject("Never", Dest());
  std::string out;
  ASSERT_EQ(Kzb("schedule --once", &out), 0) << out;
  EXPECT_NE(out.find("Starting backup of project 'Daily'"), std::string::npos) << out;
  EXPECT_NE(out.find("Backup of project 'Daily' succeeded"), std::string::npos) << out;
  EXPECT_EQ(out.find("'Never'"), std::string::npos) << out;
  EXPECT_TRUE(platform::FileExists(Dest() + "Daily1.zip"));

  {
    // With the window's lock held, schedule --once exits 1 and mentions the window. The lock is
    // released when the block ends.
    platform::FileLock window(app::WindowLockPath(Data()));
    EXPECT_EQ(Kzb("schedule --once", &out), 1);
    EXPECT_NE(out.find("window"), std::string::npos) << out;
  }
  {
    // With another scheduler's lock held, schedule --once also exits 1.
    platform::FileLock scheduler(app::SchedulerLockPath(Data()));
    EXPECT_EQ(Kzb("schedule --once", &out), 1);
    EXPECT_NE(out.find("Another kzb schedule"), std::string::npos) << out;
  }
  // Neither refused call ran a backup.
  EXPECT_FALSE(platform::FileExists(Dest() + "Daily2.zip"));
}

// kzb schedule --once from cron: each due time runs once, whatever ran it and however often --once
// comes; a day later the project runs once more. KZB_TEST_NOW holds the clock.
TEST_F(RunCliTest, ScheduleOnceRunsEachDueTimeOnce) {
  AddProject("Daily", Dest(), "--daily 08:00:00 --keep 2");
  AddProject("Often", Dest(), "--every 30 --keep 50");
  // KZB_TEST_NOW sets the clock kzb uses for that one process.
  auto at = [](const char* now) { return std::string("KZB_TEST_NOW='") + now + "' "; };
  std::string out;
  // Manual backups at 10:00 count as runs for the schedule.
  ASSERT_EQ(Kzb("backup Daily", &out, at("2024-03-04 10:00:00")), 0) << out;
  ASSERT_EQ(Kzb("backup Often", &out, at("2024-03-04 10:00:00")), 0) << out;
  const std::vector<std::string> after_backup = FilesIn(Dest());
  ASSERT_EQ(after_backup, (std::vector<std::string>{"Daily1.zip", "Often1.zip"}));
  // At 10:05 and 10:29 nothing is due. Daily's 08:00 already had its run at 10:00, and Often's 30
  // minutes from 10:00 have not passed.
  for (const char* now : {"2024-03-04 10:05:00", "2024-03-04 10:29:00"}) {
    ASSERT_EQ(Kzb("schedule --once", &out, at(now)), 0) << out;
    EXPECT_NE(out.find("Nothing is due."), std::string::npos) << now << "\n" << out;
  }
  EXPECT_EQ(FilesIn(Dest()), after_backup);  // no new archive, nothing pruned

  // Every 30 minutes counts from the last run's start, across --once calls.
  ASSERT_EQ(Kzb("schedule --once", &out, at("2024-03-04 10:30:10")), 0) << out;
  EXPECT_NE(out.find("Backup of project 'Often' succeeded"), std::string::npos) << out;
  EXPECT_EQ(out.find("'Daily'"), std::string::npos) << out;

  // At 10:00 the next day Daily's 08:00 is due. Often is due as well, its last start having been
  // the day before, and this gives Often3.zip.
  ASSERT_EQ(Kzb("schedule --once", &out, at("2024-03-05 10:00:00")), 0) << out;
  EXPECT_NE(out.find("Backup of project 'Daily' succeeded"), std::string::npos) << out;
  // At 10:01 Daily has run for that day and Often's next time is 10:30.
  ASSERT_EQ(Kzb("schedule --once", &out, at("2024-03-05 10:01:00")), 0) << out;
  EXPECT_NE(out.find("Nothing is due."), std::string::npos) << out;
  EXPECT_EQ(FilesIn(Dest()),
            (std::vector<std::string>{"Daily1.zip", "Daily2.zip", "Often1.zip", "Often2.zip", "Often3.zip"}));

  // kzb projects: the old columns, then last run and its result; --json in ISO 8601 with the offset.
  ASSERT_EQ(Kzb("projects", &out, at("2024-03-05 10:02:00")), 0) << out;
  // Columns: name, schedule, next due (the following day's 08:00), last run and result.
  EXPECT_NE(out.find("Daily\tdaily at 08:00:00\t2024-03-06 08:00:00\t2024-03-05 10:00:00\tsucceeded\n"),
            std::string::npos)
      << out;
  ASSERT_EQ(Kzb("projects --json", &out, at("2024-03-05 10:02:00")), 0) << out;
  const nlohmann::json daily = nlohmann::json::parse(out)["projects"][0];
  EXPECT_TRUE(daily["last_run"].get<std::string>().starts_with("2024-03-05T10:00:00")) << out;
  EXPECT_TRUE(daily["next_run"].get<std::string>().starts_with("2024-03-06T08:00:00")) << out;
  // 25 characters: the 19 of "2024-03-05T10:00:00" plus a 6-character offset such as "+01:00".
  EXPECT_EQ(daily["last_run"].get<std::string>().size(), 25u) << out;
  EXPECT_EQ(daily["last_result"], "succeeded");
  // The last archive is the one from the run that morning, Daily2.zip.
  EXPECT_EQ(daily["last_archive"], Dest() + "Daily2.zip");
}

TEST_F(RunCliTest, ScheduleRunsUntilItIsAskedToStop) {
  AddProject("Daily", Dest(), "--daily 00:00:00");
  std::string out;
  // Stopped as soon as it has said that it started (its signal handlers are in place by then), however
  // slowly it starts on this machine.
  const std::string log = dir_ / "schedule.out";
  // kzb runs in the background. The log is polled up to 600 times at 0.1 s for the start message,
  // then kzb is sent TERM and its exit status is passed on. A clean stop on TERM therefore gives
  // 0.
  const std::string command = ShellQuote(CliPath()) + " schedule --data-dir " + ShellQuote(Data()) + " >" +
                              ShellQuote(log) + " 2>&1 & pid=$!; i=0; until grep -q 'Scheduler started' " +
                              ShellQuote(log) + " || [ $i -ge 600 ]; do sleep 0.1; i=$((i+1)); done; " +
                              "kill -TERM $pid; wait $pid; status=$?; cat " + ShellQuote(log) + "; exit $status";
  ASSERT_EQ(RunCommand(command, &out), 0) << out;
  EXPECT_NE(out.find("Scheduler started"), std::string::npos) << out;
  EXPECT_NE(out.find("Daily: next run"), std::string::npos) << out;
  EXPECT_NE(out.find("Scheduler stopped"), std::string::npos) << out;
  // The first tick comes a full period after the start, so nothing ran.
  EXPECT_TRUE(FilesIn(Dest()).empty());
}

// A backup that finds nothing exits 7 and names no archive, whether the selection matched nothing or the
// folder it names is gone.
TEST_F(RunCliTest, NothingToBackUpExitsSevenWithoutAnArchive) {
  struct Case {
    const char* name;
    std::string include;
    const char* said;
  };
  // The second case names a folder that does not exist.
  const Case cases[] = {{"Empty", Source() + "*.none", "Nothing to back up"},
                        {"Gone", dir_ / "missing/*", "no such folder"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string out;
    ASSERT_EQ(Kzb(std::string("add ") + c.name + " --include " + ShellQuote(c.include) + " --dest " +
                      ShellQuote(Dest()) + " --prefix " + c.name,
                  &out),
              0)
        << out;
    EXPECT_EQ(Kzb(std::string("backup ") + c.name, &out), 7) << out;
    EXPECT_NE(out.find(c.said), std::string::npos) << out;
    // Neither the summary label nor any .zip name appears, so no archive is reported.
    EXPECT_EQ(out.find("Archive:"), std::string::npos) << out;
    EXPECT_EQ(out.find(".zip"), std::string::npos) << out;
    EXPECT_TRUE(FilesIn(Dest()).empty());
  }
}

// The document --json prints after the messages (which go to standard error, captured with it here).
nlohmann::json JsonDocument(const std::string& output) {
  // The last "\n{\n" marks where the document starts after the messages. Without one, the last
  // "{\n" is used. If neither is found, start is npos and the whole output is parsed.
  const std::size_t start = output.rfind(output.rfind("\n{\n") != std::string::npos ? "\n{\n" : "{\n");
  return nlohmann::json::parse(output.substr(start == std::string::npos ? 0 : start));
}

// What became of each file, and the status: 0 when every file was restored or left as asked, 1 when one
// failed. readme.txt meets what the case puts there; docs/empty.txt is always new.
TEST_F(RunCliTest, RestoreCountsAndStatus) {
  const std::string archive = dir_ / "a.zip";
  std::string out;
  // --relative-to stores the entries as readme.txt and docs/empty.txt, so they land directly under
  // the destination.
  ASSERT_EQ(Kzb("pack " + ShellQuote(archive) + " --relative-to " + ShellQuote(Source()) + " " +
                    ShellQuote(Source() + "readme.txt") + " " + ShellQuote(Source() + "docs/empty.txt"),
                &out),
            0)
      << out;
  struct Case {
    const char* label;
    const char* overwrite;
    const char* existing;  // readme.txt's content before; null: none
    const char* existing_time;
    bool docs_is_a_file;
    int status;
    int restored, replaced, left_newer, left_kept, failed;
    const char* said;
  };
  // Worked cases. "existing older" with newer: readme.txt is replaced and empty.txt restored,
  // giving 1 and 1. "unwritable target": a file named docs blocks docs/empty.txt, so 1 fails and
  // the status is 1.
  const Case cases[] = {
      {"new", "never", nullptr, "", false, 0, 2, 0, 0, 0, 0, "2 restored, 0 replaced, 0 left as they were, 0 failed"},
      {"existing older", "newer", "old", "2020-01-01 00:00:00", false, 0, 1, 1, 0, 0, 0, "1 replaced"},
      {"existing newer", "newer", "new", "2030-01-01 00:00:00", false, 0, 1, 0, 1, 0, 0,
       "1 left as they were (1 exists and newer)"},
      {"existing corrupted", "never", "garbage", "2020-01-01 00:00:00", false, 0, 1, 0, 0, 1, 0,
       "1 left as they were (1 kept as asked)"},
      {"unwritable target", "never", nullptr, "", true, 1, 1, 0, 0, 0, 1, "1 failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string dest = dir_ / "out";
    fs::remove_all(dest);
    fs::create_directories(dest);
    if (c.existing != nullptr) {
      WriteFileText(dest + "/readme.txt", c.existing);
      // The time decides the newer comparison against readme.txt's archived time.
      EXPECT_TRUE(platform::SetFileTime(dest + "/readme.txt", platform::DateTime::ParseDateTime(c.existing_time)));
    }
    // A plain file where the docs folder must go.
    if (c.docs_is_a_file) WriteFileText(dest + "/docs", "in the way");
    EXPECT_EQ(Kzb("restore " + ShellQuote(archive) + " --dest " + ShellQuote(dest) + " --overwrite " + c.overwrite +
                      " --yes --json",
                  &out),
              c.status)
        << out;
    EXPECT_NE(out.find(c.said), std::string::npos) << out;
    const nlohmann::json doc = JsonDocument(out);
    EXPECT_EQ(doc["result"], c.status == 0 ? "succeeded" : "failed");
    EXPECT_EQ(doc["restored"], c.restored);
    EXPECT_EQ(doc["replaced"], c.replaced);
    // left is the sum of the files left because they were newer and those kept as asked.
    EXPECT_EQ(doc["left"], c.left_newer + c.left_kept);
    EXPECT_EQ(doc["left_newer"], c.left_newer);
    EXPECT_EQ(doc["left_kept"], c.left_kept);
    EXPECT_EQ(doc["failed"], c.failed);
    EXPECT_EQ(doc["archive"], archive);
    EXPECT_EQ(doc["archive_size"], fs::file_size(archive));
    // ISO 8601 with the offset from UTC.
    EXPECT_TRUE(std::regex_match(doc["started"].get<std::string>(),
                                 std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d)")))
        << doc["started"];
  }
}

// backup --json and test --json: one document each, with the archive, its counts and sizes.
TEST_F(RunCliTest, BackupAndTestJsonSummaries) {
  AddProject("Docs", Dest());
  std::string out;
  ASSERT_EQ(Kzb("backup Docs --json", &out), 0) << out;
  const nlohmann::json backup = JsonDocument(out);
  EXPECT_EQ(backup["result"], "succeeded");
  EXPECT_EQ(backup["archive"], Dest() + "Docs1.zip");
  // All four source files went into the archive.
  EXPECT_EQ(backup["files"], 4);
  EXPECT_EQ(backup["archive_size"], fs::file_size(Dest() + "Docs1.zip"));
  EXPECT_TRUE(backup["left_out"].empty());
  ASSERT_EQ(Kzb("test --json " + ShellQuote(Dest() + "Docs1.zip"), &out), 0) << out;
  // test --json prints only the document here, so the whole output parses.
  const nlohmann::json test = nlohmann::json::parse(out);
  EXPECT_EQ(test["entries"], 4);
  EXPECT_EQ(test["passed"], 4);
  EXPECT_EQ(test["failed"], 0);
  EXPECT_EQ(test["damaged"], false);
  // 8 bytes of "read me\n" plus 300000 plus 5000; the empty file adds nothing.
  EXPECT_EQ(test["uncompressed_size"], 8 + 300000 + 5000);

  ASSERT_EQ(Kzb("add Empty --include " + ShellQuote(Source() + "*.none") + " --dest " + ShellQuote(Dest()), &out), 0)
      << out;
  EXPECT_EQ(Kzb("backup Empty --json", &out), 7) << out;
  const nlohmann::json nothing = JsonDocument(out);
  EXPECT_EQ(nothing["result"], "nothing");
  // A run that found nothing reports result "nothing", a null archive and zero files.
  EXPECT_TRUE(nothing["archive"].is_null());
  EXPECT_EQ(nothing["files"], 0);
}

// --dry-run tells what the backup would write and what retention would delete, and changes nothing: no
// archive, no log line, no run record, no running number.
TEST_F(RunCliTest, DryRunShowsTheRunAndWritesNothing) {
  AddProject("Docs", Dest(), "--keep 2");
  ASSERT_EQ(Kzb("backup Docs"), 0);
  ASSERT_EQ(Kzb("backup Docs"), 0);
  // Snapshots of the three data files, compared after the dry runs.
  const std::string project_ini = test::ReadFileText(Data() + "project.ini");
  const std::string log = test::ReadFileText(Data() + "log.txt");
  const std::string store = test::ReadFileText(Data() + "StoreNumber.txt");
  std::string out;
  ASSERT_EQ(Kzb("backup Docs --dry-run", &out), 0) << out;
  // The next number is 3. With keep 2 the oldest, Docs1.zip, would go.
  EXPECT_NE(out.find("Would write: " + Dest() + "Docs3.zip\n"), std::string::npos) << out;
  // 305008 bytes is 8 + 300000 + 5000 + 0.
  EXPECT_NE(out.find("Files: 4 (305008 bytes)\n"), std::string::npos) << out;
  EXPECT_NE(out.find("Retention would delete: " + Dest() + "Docs1.zip\n"), std::string::npos) << out;
  ASSERT_EQ(Kzb("backup Docs --dry-run --json", &out), 0) << out;
  const nlohmann::json doc = nlohmann::json::parse(out);
  EXPECT_EQ(doc["archive"], Dest() + "Docs3.zip");
  EXPECT_EQ(doc["files"], 4);
  EXPECT_EQ(doc["bytes"], 305008);
  EXPECT_EQ(doc["would_delete"], nlohmann::json::array({Dest() + "Docs1.zip"}));
  // Both dry runs left the destination and every data file unchanged.
  EXPECT_EQ(FilesIn(Dest()), (std::vector<std::string>{"Docs1.zip", "Docs2.zip"}));
  EXPECT_EQ(test::ReadFileText(Data() + "project.ini"), project_ini);
  EXPECT_EQ(test::ReadFileText(Data() + "log.txt"), log);
  EXPECT_EQ(test::ReadFileText(Data() + "StoreNumber.txt"), store);
}

TEST_F(RunCliTest, RestoreWithAWrongPasswordFails) {
  AddProject("Secret", Dest(), "--password right");
  ASSERT_EQ(Kzb("backup Secret"), 0);
  std::string out;
  // A wrong password for a backup written with another gives status 1 and a Restore Fails log
  // entry.
  EXPECT_EQ(Kzb("restore " + ShellQuote(Dest() + "Secret1.zip") + " --dest " + ShellQuote(dir_ / "out") +
                    " --password wrong --yes",
                &out),
            1);
  EXPECT_NE(out.find("The password is incorrect"), std::string::npos) << out;
  EXPECT_NE(out.find("Restore files fails!"), std::string::npos) << out;
  EXPECT_EQ(LogStatuses().back(), "Restore Fails");
}

TEST_F(RunCliTest, UsageAndLookupErrors) {
  // archives without a folder, and with an unknown sort key, are usage errors with status 2.
  EXPECT_EQ(Kzb("archives"), 2);
  EXPECT_EQ(Kzb("archives " + ShellQuote(Dest()) + " --sort colour"), 2);
  EXPECT_EQ(Kzb("restore " + ShellQuote(Dest() + "x.zip")), 2);  // --dest missing
  std::string out;
  EXPECT_EQ(Kzb("backup Nobody", &out), 1);
  EXPECT_NE(out.find("Project 'Nobody' not found"), std::string::npos) << out;
  // A missing folder or archive is a runtime error, status 1.
  EXPECT_EQ(Kzb("archives " + ShellQuote(dir_ / "missing"), &out), 1);
  EXPECT_EQ(Kzb("entries " + ShellQuote(dir_ / "missing.zip"), &out), 1);
  ASSERT_EQ(Kzb("archives " + ShellQuote(Dest()), &out), 0);
  // An empty folder still lists, with a total of 0.
  EXPECT_NE(out.find("(Total 0 files)"), std::string::npos);
}

#endif  // _WIN32

}  // namespace
}  // namespace kzb::test
