// kzb verify, run as a user would run it: good archives pass (and the peers agree), damaged ones and wrong
// passwords never do, and a project's check reaches its log and run record.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/file_system.h"
#include "support/test_support.h"

namespace kzb::cli {
namespace {

#ifdef _WIN32

TEST(VerifyCliTest, RunsThroughAPosixShell) {
  GTEST_SKIP() << "POSIX only: these tests drive kzb through a POSIX shell with Info-ZIP and 7-Zip as oracles";
}

#else

using test::CutInHalf;
using test::FlipMiddleByte;
using test::RunCommand;
using test::ScratchDir;
using test::ShellQuote;

std::string Kzb(const std::string& args) {
  return ShellQuote(test::CliPath()) + " " + args;
}

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

class VerifyCliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::WriteFileBytes(dir_ / "docs/random.bin", test::RandomBytes(80000, 5));
    test::WriteFileText(dir_ / "docs/a.txt", std::string(5000, 'a'));
  }
  std::string Run(const std::string& args, int* status) {
    std::string out;
    *status = RunCommand("cd " + ShellQuote(dir_.Path()) + " && " + Kzb(args) + " 2>&1", &out);
    return out;
  }
  ScratchDir dir_;
};

// Archives of each cipher, checked as written, with a wrong password, and damaged: OK and status 0 only
// for the first, which unzip and 7-Zip accept as well; status 4 and the bad entry named for the others.
TEST_F(VerifyCliTest, ArchivesPassOnlyWhenEveryEntryChecks) {
  struct Case {
    const char* name;
    const char* pack_options;
    const char* password;  // "" for none
    const char* peer_password;
    bool unzip_reads;  // Info-ZIP reads no AES entries
  };
  const std::vector<Case> ciphers = {
      {"plain", "", "", "", true},
      {"zipcrypto", "--password 'p w' --encryption zipcrypto", "--password 'p w'", "'p w'", true},
      {"aes", "--password 'p w' --encryption aes256", "--password 'p w'", "'p w'", false},
  };
  for (const Case& c : ciphers) {
    SCOPED_TRACE(c.name);
    const std::string archive = std::string(c.name) + ".zip";
    int status = 0;
    std::string out = Run("pack " + archive + " " + c.pack_options + " docs", &status);
    ASSERT_EQ(status, 0) << out;

    out = Run("verify " + archive + " " + c.password, &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_TRUE(Has(out, archive + ": OK (All 2 entries OK)")) << out;
    const std::string peer_password = *c.peer_password ? c.peer_password : "''";
    if (c.unzip_reads) {
      EXPECT_EQ(RunCommand("unzip -tq -P " + peer_password + " " + ShellQuote(dir_ / archive), &out), 0) << out;
    }
    if (test::HaveTool("7zz")) {
      EXPECT_EQ(RunCommand("7zz t -p" + peer_password + " " + ShellQuote(dir_ / archive), &out), 0) << out;
    }
    if (*c.password != '\0') {
      out = Run("verify " + archive + " --password wrong", &status);
      EXPECT_EQ(status, 4) << out;
      EXPECT_TRUE(Has(out, "DAMAGED")) << out;
      EXPECT_TRUE(Has(out, "wrong password")) << out;
    }
    for (auto damage : {FlipMiddleByte, CutInHalf}) {
      const std::string copy = std::string(c.name) + "-damaged.zip";
      test::WriteFileBytes(dir_ / copy, test::ReadFileBytes(dir_ / archive));
      damage(dir_ / copy);
      out = Run("verify " + copy + " " + c.password + " --json", &status);
      EXPECT_EQ(status, 4) << out;
      EXPECT_TRUE(Has(out, "\"ok\": false")) << out;
      EXPECT_TRUE(Has(out, "\"problem\": \"")) << out;
    }
  }
}

// A project's archives are checked with its own password, newest first; the check is logged and kept in
// the run record; --all takes every project.
TEST_F(VerifyCliTest, ProjectCheckIsLoggedAndRecorded) {
  int status = 0;
  ASSERT_TRUE(platform::ForceDirectories(dir_ / "dest"));
  const std::string data = "--data-dir " + ShellQuote(dir_ / "data");
  std::string out = Run(data + " add Docs --include " + ShellQuote(dir_ / "docs/*") + " --dest " +
                            ShellQuote(dir_ / "dest") + " --prefix Docs --password 'p w'",
                        &status);
  ASSERT_EQ(status, 0) << out;
  for (int i = 0; i < 2; ++i) {
    out = Run(data + " -q backup Docs", &status);
    ASSERT_EQ(status, 0) << out;
  }
  out = Run(data + " verify Docs", &status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_TRUE(Has(out, "Docs1.zip: OK")) << out;
  EXPECT_TRUE(Has(out, "Docs2.zip: OK")) << out;

  FlipMiddleByte(dir_ / "dest/Docs1.zip");
  out = Run(data + " verify --all", &status);
  EXPECT_EQ(status, 4) << out;
  EXPECT_TRUE(Has(out, "Docs1.zip: DAMAGED (damaged: ")) << out;
  EXPECT_TRUE(Has(out, "Docs2.zip: OK")) << out;
  const std::string runs = test::ReadFileText(dir_ / "data/runs.ini");
  EXPECT_TRUE(Has(runs, "LastVerified=damaged: " + (dir_ / "dest/Docs1.zip"))) << runs;
  EXPECT_TRUE(Has(runs, "VerifiedAt=")) << runs;
  const std::string log = test::ReadFileText(dir_ / "data/log.txt");
  EXPECT_TRUE(Has(log, "Operate=Verify\nStatus=Fails\nProject=Docs\nInformation=" + (dir_ / "dest/Docs1.zip"))) << log;

  out = Run(data + " verify Nobody", &status);
  EXPECT_EQ(status, 1) << out;
}

#endif

}  // namespace
}  // namespace kzb::cli
