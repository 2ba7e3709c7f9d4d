// kzb on damaged and hostile archives, run as a user would run it: a damaged archive never passes, names
// never reach the terminal raw, and requests that match nothing are errors.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/test_support.h"
#include "zip/crafted_archive.h"

namespace kzb::cli {
namespace {

#ifdef _WIN32

// On Windows this single skipped test stands in for the suite.
TEST(DamagedCliTest, RunsThroughAPosixShell) {
  GTEST_SKIP() << "POSIX only: these tests drive kzb through a POSIX shell; tests/windows/wine_cli_test.sh "
                  "checks kzb.exe on a damaged archive from the host";
}

#else

namespace fs = std::filesystem;
using test::RunCommand;
using test::ScratchDir;
using test::ShellQuote;

// Args are appended unquoted, so callers quote archive paths and patterns themselves.
std::string Kzb(const std::string& args) {
  return ShellQuote(test::CliPath()) + " " + args;
}

// Each of the three entries is 300 bytes of a distinct repeated character. The damaged cases below
// are cut from, or rewritten around, the archive built from these entries.
std::vector<zip::crafted::CraftedEntry> ThreeEntries() {
  return {zip::crafted::Entry("one.txt", std::string(300, '1')), zip::crafted::Entry("two.txt", std::string(300, '2')),
          zip::crafted::Entry("three.txt", std::string(300, '3'))};
}

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The four reading commands on archives cut short, emptied or lying about their count: exit status 4
// and the damage named; never "All ... OK" or success.
TEST(DamagedCliTest, DamagedArchivesNeverPass) {
  ScratchDir dir;
  const std::vector<std::uint8_t> whole = zip::crafted::CraftArchive(ThreeEntries());
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    const char* said;
  };
  // Dropping 40 bytes from the end removes the end record, while dropping one byte still lets all
  // 3 entries be recovered. Keeping only 400 bytes ends inside two.txt's data. CraftedEnd{1} makes
  // the end record declare one entry while three are present.
  const std::vector<Case> cases = {
      {"cut in the directory", {whole.begin(), whole.end() - 40}, "no end of central directory record"},
      {"cut by one byte", {whole.begin(), whole.end() - 1}, "3 entries were recovered"},
      {"cut in the data", {whole.begin(), whole.begin() + 400}, "two.txt: truncated"},
      {"empty", {}, "the file is empty"},
      {"count says 1", zip::crafted::CraftArchive(ThreeEntries(), zip::crafted::CraftedEnd{1}), "declares 1 entries"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The same path is rewritten for each case.
    const std::string archive = dir / "damaged.zip";
    test::WriteFileBytes(archive, c.bytes);
    for (const std::string command : {"test ", "list ", "entries ", "extract --overwrite always --dest out "}) {
      SCOPED_TRACE(command);
      std::string out;
      // kzb runs from inside the scratch folder, so the relative --dest out of extract lands
      // there. Every reading command must exit with 4 on every damaged archive.
      EXPECT_EQ(RunCommand("cd " + ShellQuote(dir.Path()) + " && " + Kzb(command + ShellQuote(archive)), &out), 4)
          << out;
      EXPECT_TRUE(Has(out, c.said)) << out;
      // An " OK" line is tolerated only when the output also says "damaged". Per-entry OK lines
      // may therefore sit beside a damage report, but a clean pass may not.
      EXPECT_FALSE(Has(out, " OK\n") && !Has(out, "damaged")) << out;
    }
  }
}

TEST(DamagedCliTest, OverlappingEntriesAreRefused) {
  ScratchDir dir;
  std::vector<zip::crafted::CraftedEntry> entries = ThreeEntries();
  // Pointing the third entry's central record at offset 0 makes it share the first entry's bytes.
  // test, list and extract must all refuse this with status 1 and name the overlap.
  entries[2].central_offset = 0;
  test::WriteFileBytes(dir / "bomb.zip", zip::crafted::CraftArchive(entries));
  for (const std::string command : {"test ", "list ", "extract --dest out "}) {
    std::string out;
    EXPECT_EQ(RunCommand(Kzb(command + ShellQuote(dir / "bomb.zip")), &out), 1) << out;
    EXPECT_TRUE(Has(out, "overlapping entries")) << out;
  }
}

TEST(DamagedCliTest, NamesAreEscapedAndMethodsNamed) {
  ScratchDir dir;
  // The first name holds a control byte and a newline. The second entry is given method 98, which
  // the expected message calls PPMd.
  std::vector<zip::crafted::CraftedEntry> entries = {zip::crafted::Entry("evil\x1b[31m\nname.txt", "x"),
                                                     zip::crafted::Entry("notes.ppmd", "y")};
  entries[1].method = 98;
  test::WriteFileBytes(dir / "odd.zip", zip::crafted::CraftArchive(entries));
  std::string out;
  EXPECT_EQ(RunCommand(Kzb("list " + ShellQuote(dir / "odd.zip")), &out), 0) << out;
  // Each control byte must appear as % followed by two hex digits, and the raw 0x1b byte must not
  // reach the output at all.
  EXPECT_TRUE(Has(out, "evil%1B[31m%0Aname.txt")) << out;
  EXPECT_FALSE(Has(out, "\x1b")) << out;
  EXPECT_EQ(RunCommand(Kzb("entries " + ShellQuote(dir / "odd.zip")), &out), 0) << out;
  EXPECT_TRUE(Has(out, "evil%1B[31m%0Aname.txt")) << out;
  // An unsupported method makes test exit with 1 and name the method. The result must not be
  // reported as a CRC error or as a generic unknown-method message.
  EXPECT_EQ(RunCommand(Kzb("test " + ShellQuote(dir / "odd.zip")), &out), 1) << out;
  EXPECT_TRUE(Has(out, "notes.ppmd: compression method 98 (PPMd) is not supported\n")) << out;
  EXPECT_FALSE(Has(out, "CRC")) << out;
  EXPECT_FALSE(Has(out, "Unknown Compression Method")) << out;
}

// Entries that hold data are tested whatever their names, and a local header that names another file
// than the central directory makes the archive damaged; extraction goes by the central name and never
// writes onto the destination folder itself.
TEST(DamagedCliTest, OddNamesAreTestedAndNamesThatDisagreeAreDamage) {
  ScratchDir dir;
  zip::crafted::CraftedEntry renamed = zip::crafted::Entry("small.txt", "small data");
  // Only the local header carries this name; the central directory still says small.txt.
  renamed.local_name = "sm;ll.txt";
  struct Case {
    const char* name;
    std::vector<zip::crafted::CraftedEntry> entries;
    int test_status;
    const char* test_says;
    int extract_status;
    const char* extract_says;
    std::vector<std::string> extracted;  // the destination's contents afterwards
  };
  // Entries named "" and "/" pass test, but extract fails with 1 on the one named "/" and writes
  // nothing. A disagreeing local name gives status 4 for both commands, yet both files are still
  // extracted under their central names.
  const std::vector<Case> cases = {
      {"names \"\" and \"/\" with data",
       {zip::crafted::Entry("", "data without a name"), zip::crafted::Entry("/", "data under the root's name")},
       0,
       "All 2 entries OK",
       1,
       "\"/\": holds data but its name names no file",
       {}},
      {"local name differs",
       {renamed, zip::crafted::Entry("other.txt", "other data")},
       4,
       "small.txt: its local header names it \"sm;ll.txt\"",
       4,
       "small.txt: its local header names it \"sm;ll.txt\"",
       {"other.txt", "small.txt"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string archive = dir / "odd.zip";
    test::WriteFileBytes(archive, zip::crafted::CraftArchive(c.entries));
    std::string out;
    EXPECT_EQ(RunCommand(Kzb("test " + ShellQuote(archive)), &out), c.test_status) << out;
    EXPECT_TRUE(Has(out, c.test_says)) << out;
    // An archive whose entries all have odd names must never be summed up as holding zero entries.
    EXPECT_FALSE(Has(out, "All 0 entries OK")) << out;
    // out is cleared so each case's listing shows only what that case extracted.
    fs::remove_all(dir / "out");
    EXPECT_EQ(
        RunCommand(Kzb("extract --overwrite always --dest " + ShellQuote(dir / "out") + " " + ShellQuote(archive)),
                   &out),
        c.extract_status)
        << out;
    EXPECT_TRUE(Has(out, c.extract_says)) << out;
    // The destination must exist even when nothing was written into it.
    ASSERT_TRUE(fs::is_directory(dir / "out"));
    std::vector<std::string> extracted;
    for (const auto& item : fs::directory_iterator(dir / "out")) extracted.push_back(item.path().filename().string());
    std::sort(extracted.begin(), extracted.end());
    EXPECT_EQ(extracted, c.extracted);
    std::vector<std::string> beside;
    // Only the archive and the destination sit in the scratch folder, so no entry was written
    // beside or onto the destination folder itself.
    for (const auto& item : fs::directory_iterator(dir.Path())) beside.push_back(item.path().filename().string());
    std::sort(beside.begin(), beside.end());
    EXPECT_EQ(beside, (std::vector<std::string>{"odd.zip", "out"}));
  }
  // This runs after the last case, whose extraction is the one left in out.
  EXPECT_EQ(test::ReadFileText(dir / "out/small.txt"), "small data");
}

TEST(DamagedCliTest, RequestsThatMatchNothingAreErrors) {
  ScratchDir dir;
  test::WriteFileBytes(dir / "a.zip", zip::crafted::CraftArchive(ThreeEntries()));
  std::string out;
  // A pattern that matches nothing fails with status 1.
  EXPECT_EQ(
      RunCommand(Kzb("extract " + ShellQuote(dir / "a.zip") + " '*.doc' --dest " + ShellQuote(dir / "out")), &out), 1)
      << out;
  EXPECT_TRUE(Has(out, "no entry matches '*.doc'")) << out;
  // The status stays 1 even when the pattern sits beside a name that does match, and that one.txt
  // is still extracted.
  EXPECT_EQ(
      RunCommand(Kzb("extract " + ShellQuote(dir / "a.zip") + " one.txt '*.doc' --dest " + ShellQuote(dir / "out")),
                 &out),
      1)
      << out;
  EXPECT_TRUE(fs::exists(dir / "out/one.txt"));

  // A plain file given as --data-dir makes each of these commands fail with 1 and say why.
  test::WriteFileText(dir / "not-a-folder", "x");
  const std::vector<std::string> commands = {"projects", "archives " + ShellQuote(dir.Path()),
                                             "entries " + ShellQuote(dir / "a.zip")};
  for (const std::string& command : commands) {
    SCOPED_TRACE(command);
    EXPECT_EQ(RunCommand(Kzb(command + " --data-dir " + ShellQuote(dir / "not-a-folder")), &out), 1) << out;
    EXPECT_TRUE(Has(out, "is a file, not a folder")) << out;
  }
}

// A write error of the device (here the file size limit, with SIGXFSZ ignored so the write fails with
// EFBIG) ends the extraction with the write error; the user's existing file is untouched.
TEST(DamagedCliTest, AWriteErrorEndsTheExtractionAndTheOldFileSurvives) {
  ScratchDir dir;
  // These 400000 random bytes are far larger than the file size limit set below, so the
  // extraction's write must fail.
  const std::vector<std::uint8_t> data = test::RandomBytes(400000, 3);
  test::WriteFileBytes(dir / "big.bin", data);
  std::string out;
  // Python's zipfile writes the archive, so the input comes from a different zip writer than kzb.
  ASSERT_EQ(RunCommand("cd " + ShellQuote(dir.Path()) +
                           " && python3 -c \"import zipfile; z=zipfile.ZipFile('big.zip','w',"
                           "zipfile.ZIP_DEFLATED); z.write('big.bin'); z.close()\"",
                       &out),
            0)
      << out;
  fs::create_directories(dir / "out");
  test::WriteFileText(dir / "out/big.bin", "the user's own file");
  // Ignoring XFSZ makes the oversized write return an error instead of killing kzb. The ulimit
  // applies to kzb because kzb is started from this same bash.
  const std::string command =
      "trap '' XFSZ; ulimit -f 100; " +
      Kzb("extract " + ShellQuote(dir / "big.zip") + " --overwrite always --dest " + ShellQuote(dir / "out"));
  EXPECT_EQ(RunCommand("bash -c " + ShellQuote(command), &out), 1) << out;
  EXPECT_TRUE(Has(out, "Cant write uncompressed file")) << out;
  EXPECT_FALSE(Has(out, "CRC")) << out;
  // The existing file keeps its contents although --overwrite always was given.
  EXPECT_EQ(test::ReadFileText(dir / "out/big.bin"), "the user's own file");
  // No file whose name starts with ".kzb-" may be left in the destination after the failed write.
  for (const auto& item : fs::directory_iterator(dir / "out")) {
    EXPECT_EQ(item.path().filename().string().rfind(".kzb-", 0), std::string::npos) << item.path();
  }
}

#endif  // _WIN32

}  // namespace
}  // namespace kzb::cli
