// kzb's manners on the command line: help as a command, unknown commands named with the closest one,
// the version under -V, options that belong to every command before or after it, one help footer.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <unistd.h>
#endif

#include <filesystem>
#include <string>

#include "support/test_support.h"

namespace kzb::test {
namespace {

namespace fs = std::filesystem;

#ifdef _WIN32

// On Windows the suite is a single skipped test, because every check here starts kzb through a
// POSIX shell command line.
TEST(CommandLineCliTest, RunsThroughAPosixShell) {
  GTEST_SKIP() << "POSIX only: kzb is run through a POSIX shell";
}

#else

// Each test gets its own temporary folder with a data subfolder created up front. The destructor
// removes the whole folder, so nothing written through --data-dir lasts beyond the test.
class CommandLineCliTest : public ::testing::Test {
 protected:
  CommandLineCliTest() { fs::create_directories(data_); }
  ~CommandLineCliTest() override { fs::remove_all(dir_); }
  int Run(const std::string& args, std::string* output) {
    // Args are pasted into the shell line unquoted, so callers quote their own paths and may add
    // redirections such as 2>&1. Stdin comes from /dev/null, so kzb never waits at a prompt.
    return RunCommand(ShellQuote(CliPath()) + " " + args + " </dev/null", output);
  }
  std::string DataDir() const { return "--data-dir " + ShellQuote(data_.string()); }

  // dir_ is declared before data_, so it is initialised first and data_ can be built from it. The
  // process id in the name keeps test processes running at the same time apart.
  fs::path dir_ = fs::temp_directory_path() / ("kzb_cmdline_" + std::to_string(::getpid()));
  fs::path data_ = dir_ / "data";
};

// The next search starts one past the last hit, so overlapping occurrences are counted too: "aaa"
// holds "aa" twice.
std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

TEST_F(CommandLineCliTest, HelpVersionAndUnknownCommands) {
  struct Case {
    std::string args;
    int status;
    std::string shown;      // must be in the output
    std::string not_shown;  // must not be (empty: no check)
  };
  // "bakup" is one letter away from backup and must get a suggestion. "frobnicate" has no close
  // command, so its not_shown text checks that no suggestion is printed at all.
  const Case cases[] = {
      {"help", 0, "backup", ""},
      {"help backup", 0, "--on-failure", ""},
      {"help nosuch", 2, "unknown command 'nosuch'", ""},
      {"bakup Docs", 2, "Did you mean 'backup'?", ""},
      {"restor x.zip", 2, "unknown command 'restor'", ""},
      {"frobnicate", 2, "unknown command 'frobnicate'", "Did you mean"},
      {"-V", 0, "1.08", ""},
      {"--version", 0, "1.08", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    std::string output;
    // Standard error is folded into the captured output, so error messages can be searched along
    // with normal output.
    EXPECT_EQ(Run(c.args + " 2>&1", &output), c.status) << output;
    EXPECT_NE(output.find(c.shown), std::string::npos) << output;
    if (!c.not_shown.empty()) {
      EXPECT_EQ(output.find(c.not_shown), std::string::npos) << output;
    }
  }
}

TEST_F(CommandLineCliTest, JsonStandsBeforeOrAfterTheCommand) {
  // The same run is tried with --json before the data-dir option, between it and the command,
  // after the command, and with both options after the command.
  for (const std::string& args : {"--json " + DataDir() + " projects", DataDir() + " --json projects",
                                  DataDir() + " projects --json", "projects --json " + DataDir()}) {
    SCOPED_TRACE(args);
    std::string output;
    ASSERT_EQ(Run(args, &output), 0) << output;
    // rfind with position 0 can only match at the start, so this checks that the output begins
    // with "{".
    EXPECT_EQ(output.rfind("{", 0), 0u) << output;
  }
}

TEST_F(CommandLineCliTest, HelpFooterIsPrintedOnce) {
  for (const char* args : {"--help", "help", "backup --help", "help restore"}) {
    SCOPED_TRACE(args);
    std::string output;
    ASSERT_EQ(Run(std::string(args), &output), 0) << output;
    // EXPECT_LE lets the footer be absent. The test only forbids it from being printed twice, for
    // instance once by the general help and again by a command's help.
    EXPECT_LE(Count(output, "Exit status:"), 1u) << output;
    EXPECT_LE(Count(output, "KZB_PASSWORD   the password"), 1u) << output;
  }
}

#endif

}  // namespace
}  // namespace kzb::test
