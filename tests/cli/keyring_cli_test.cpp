// kzb password, doctor and backup of a project whose password is kept in the keyring, where no keyring
// can be reached (no session bus): the cron job's and the headless server's case.
#include <gtest/gtest.h>

#include "app/project/project_password.h"
#include "platform/file_system.h"
#include "support/test_support.h"

namespace kzb {
namespace {

#ifdef _WIN32

TEST(KeyringCliTest, RunsThroughAPosixShell) {
  GTEST_SKIP() << "POSIX only: these tests drive kzb through a POSIX shell without a session bus";
}

#else

using test::ReadFileText;
using test::ShellQuote;

class KeyringCliTest : public ::testing::Test {
 protected:
  KeyringCliTest() {
    test::WriteFileText(dir_ / "src/a.txt", "some data");
    EXPECT_TRUE(platform::ForceDirectories(dir_ / "out"));
    const std::string tail = "Save Path=" + (dir_ / "out/") +
                             "\nBackup Directory Count=1\nBackup0=" + (dir_ / "src/*.txt") +
                             "\nWhether password Project=1\nEncryption=0\n";
    test::WriteFileText(IniPath(),
                        "[Common]\nProject Count=2\nCount0=Docs\nCount1=Mail\nLast Project=Docs\n"
                        "[Docs]\nFilename prefix=Docs\nSuffix=0\n" +
                            tail + "Password=\nPassword in keyring=1\n[Mail]\nFilename prefix=Mail\n" + tail +
                            "Password=" + app::EncodeProjectPassword("mail-pw", "Mail") + "\n");
  }

  // Runs kzb where the session bus named does not exist; stdin is empty (no terminal, no prompt).
  int Kzb(const std::string& args, std::string* output, const std::string& environment = "") {
    return test::RunCommand("env -u DISPLAY DBUS_SESSION_BUS_ADDRESS=" + ShellQuote("unix:path=" + (dir_ / "no-bus")) +
                                " " + environment + " " + ShellQuote(test::CliPath()) + " " + args + " --data-dir " +
                                ShellQuote(dir_ / "data/") + " </dev/null",
                            output);
  }
  std::string IniPath() const { return dir_ / "data/project.ini"; }

  test::ScratchDir dir_;
};

// Moving a password into an unreachable keyring changes nothing; the project keeps its password in the file.
TEST_F(KeyringCliTest, MoveIntoAnUnreachableKeyringChangesNothing) {
  const std::string before = ReadFileText(IniPath());
  std::string out;
  EXPECT_EQ(Kzb("password --to-keyring Mail", &out), 1) << out;
  EXPECT_NE(out.find("No keyring can be reached"), std::string::npos) << out;
  EXPECT_EQ(ReadFileText(IniPath()), before);
}

// A backup of a keyring project without a keyring fails with the ways around it and writes no archive;
// with the password given in the environment it runs, encrypted with that password.
TEST_F(KeyringCliTest, BackupWithoutKeyringNeedsTheGivenPassword) {
  std::string out;
  EXPECT_EQ(Kzb("backup Docs", &out), 1) << out;
  for (const char* part : {"kept in the keyring", "--password-file", "KZB_PASSWORD"}) {
    EXPECT_NE(out.find(part), std::string::npos) << part << " in: " << out;
  }
  EXPECT_FALSE(platform::FileExists(dir_ / "out/Docs.zip"));
  EXPECT_EQ(Kzb("password", &out), 2) << out;

  ASSERT_EQ(Kzb("backup Docs", &out, "KZB_PASSWORD=given-pw"), 0) << out;
  ASSERT_TRUE(platform::FileExists(dir_ / "out/Docs.zip")) << out;
  EXPECT_NE(Kzb("test " + ShellQuote(dir_ / "out/Docs.zip"), &out, "KZB_PASSWORD=wrong"), 0) << out;
  EXPECT_EQ(Kzb("test " + ShellQuote(dir_ / "out/Docs.zip"), &out, "KZB_PASSWORD=given-pw"), 0) << out;
  EXPECT_EQ(ReadFileText(IniPath()).find("given-pw"), std::string::npos);
}

TEST_F(KeyringCliTest, DoctorWithoutKeyringSaysSo) {
  std::string out;
  EXPECT_EQ(Kzb("doctor --fix", &out), 0) << out;
  EXPECT_NE(out.find("No keyring can be reached"), std::string::npos) << out;
}

#endif

}  // namespace
}  // namespace kzb
