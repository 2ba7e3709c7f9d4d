// Project passwords kept in the desktop keyring, through a fake store: load, save, the move in and out,
// rename, copy and delete, the new project's default, and a keyring that cannot be read.
#include <gtest/gtest.h>

#include <map>
#include <utility>

#include "app/common/scripted_user_interface.h"
#include "app/project/project_password.h"
#include "app/runs/backup_run.h"
#include "app/session/application.h"
#include "platform/file_system.h"
#include "support/test_support.h"

namespace kzb::app {
namespace {

using platform::DateTime;
using platform::SecretFailure;
using test::ReadFileText;
using test::WriteFileText;

// A keyring in memory that can be made to fail like a locked or absent one.
class FakeSecretStore : public platform::SecretStore {
 public:
  // Only kUnavailable makes the store unreachable; a locked store still counts as reachable but
  // throws from Store, Fetch and Remove, which is how the tests tell the two failures apart.
  bool Reachable() override { return !failure || *failure != SecretFailure::kUnavailable; }
  void Store(const std::string& data_dir, const std::string& project, const std::string& secret) override {
    Check();
    // Items are keyed by data directory and exact project name, so the same name under another
    // data directory is a separate item.
    items[{data_dir, project}] = secret;
  }
  std::optional<std::string> Fetch(const std::string& data_dir, const std::string& project) override {
    Check();
    auto found = items.find({data_dir, project});
    if (found == items.end()) return std::nullopt;
    return found->second;
  }
  bool Remove(const std::string& data_dir, const std::string& project) override {
    Check();
    return items.erase({data_dir, project}) > 0;
  }
  // Skips Check, so listing works even while failure is set; it returns the names stored for one
  // data directory, in key order.
  std::vector<std::string> Projects(const std::string& data_dir) override {
    std::vector<std::string> projects;
    for (const auto& [key, secret] : items) {
      if (key.first == data_dir) projects.push_back(key.second);
    }
    return projects;
  }

  // Public, so that tests can seed and inspect items directly and switch failure between cases.
  std::map<std::pair<std::string, std::string>, std::string> items;
  std::optional<SecretFailure> failure;

 private:
  void Check() const {
    // The exception carries the configured failure kind, so the caller can see which failure
    // occurred.
    if (failure) throw platform::ESecretStore(*failure, "The keyring is locked");
  }
};

class KeyringPasswordTest : public ::testing::Test {
 protected:
  KeyringPasswordTest() : clock_(DateTime::ParseDateTime("2024-03-04 10:00:00")) {
    WriteFileText(dir_ / "data/a.txt", "some data");
  }

  // Two projects, Docs with its password in the keyring and Mail with its password in the file.
  std::string Projects() const {
    // Both projects share these keys: the output folder, one include pattern and the Whether
    // password Project flag.
    const std::string section_tail = "Save Path=" + (dir_ / "out/") +
                                     "\nBackup Directory Count=1\nBackup0=" + (dir_ / "data/*.txt") +
                                     "\nWhether password Project=1\n";
    // Docs keeps an empty Password and sets Password in keyring=1, while Mail stores its encoded
    // password and has no keyring key, so one file holds both kinds of project.
    return "[Common]\nProject Count=2\nCount0=Docs\nCount1=Mail\nLast Project=Docs\n"
           "[Docs]\nFilename prefix=Docs\n" +
           section_tail + "Password=\nPassword in keyring=1\n[Mail]\nFilename prefix=Mail\n" + section_tail +
           "Password=" + EncodeProjectPassword("mail-pw", "Mail") + "\n";
  }
  // Rewrites the file and seeds Docs's item, then sets the store before Start so the first load
  // can read the keyring; calling it again replaces app_ with a fresh application over the same
  // store.
  Application& Start() {
    WriteFileText(IniPath(), Projects());
    store_.items[{DataDir(), "Docs"}] = "docs-pw";
    app_ = std::make_unique<Application>(dir_.Path(), ui_, clock_);
    app_->SetSecretStore(&store_);
    app_->Start();
    return *app_;
  }
  // The scratch folder is the data directory and the first half of every store key.
  std::string DataDir() const { return dir_.Path(); }
  std::string IniPath() const { return dir_ / "project.ini"; }
  std::string ReadIni() const { return ReadFileText(IniPath()); }
  std::string IniValue(const std::string& section, const std::string& key) const {
    return platform::IniFile(IniPath()).ReadString(section, key, "(absent)");
  }
  // Drops the data-directory half of each key so that comparisons name only projects; every test
  // here uses the one data directory.
  std::map<std::string, std::string> Items() const {
    std::map<std::string, std::string> items;
    for (const auto& [key, secret] : store_.items) items[key.second] = secret;
    return items;
  }

  test::ScratchDir dir_;
  ScriptedUserInterface ui_;
  ManualClock clock_;
  FakeSecretStore store_;
  std::unique_ptr<Application> app_;
};

TEST_F(KeyringPasswordTest, LoadReadsTheKeyringAndSaveWritesOnlyThere) {
  Application& app = Start();
  EXPECT_EQ(app.Panel().Fields().password, "docs-pw");
  EXPECT_EQ(app.Panel().Fields().confirm_password, "docs-pw");

  app.Panel().MutableFields().password = "new-pw";
  app.Panel().MutableFields().confirm_password = "new-pw";
  ASSERT_TRUE(app.SaveProject());
  // Saving a keyring project writes the new password only to the store, while the file keeps an
  // empty Password and the flag.
  EXPECT_EQ(Items(), (std::map<std::string, std::string>{{"Docs", "new-pw"}}));
  EXPECT_EQ(IniValue("Docs", "Password"), "");
  EXPECT_EQ(IniValue("Docs", "Password in keyring"), "1");
}

// A project that keeps its password in the file is saved exactly as without a keyring.
TEST_F(KeyringPasswordTest, FileProjectIsSavedAsWithoutKeyring) {
  Application& app = Start();
  ASSERT_TRUE(app.SelectProject("Mail"));
  ASSERT_TRUE(app.LoadSelectedProject());
  ASSERT_TRUE(app.SaveProject());
  const std::string with_keyring = ReadIni();

  // A second Start rewrites the file and builds a new application, and the store is removed only
  // after loading, so just the save runs without a keyring.
  Start();
  app_->SetSecretStore(nullptr);
  ASSERT_TRUE(app_->SelectProject("Mail"));
  ASSERT_TRUE(app_->LoadSelectedProject());
  ASSERT_TRUE(app_->SaveProject());
  EXPECT_EQ(ReadIni(), with_keyring);
  // A file project saved without a store gains no Password in keyring key, and since the texts
  // match, it gains none with a store either.
  EXPECT_EQ(IniValue("Mail", "Password in keyring"), "(absent)");
}

TEST_F(KeyringPasswordTest, MoveIntoTheKeyringAndBack) {
  Application& app = Start();
  ASSERT_TRUE(app.SelectProject("Mail"));
  ASSERT_TRUE(app.LoadSelectedProject());
  ASSERT_TRUE(app.MovePassword(true));
  EXPECT_EQ(Items().at("Mail"), "mail-pw");
  EXPECT_EQ(IniValue("Mail", "Password"), "") << "the obfuscated password must leave the file";
  EXPECT_EQ(IniValue("Mail", "Password in keyring"), "1");

  // Moving the password back writes the encoded password to the file, deletes the item and sets
  // the flag to 0 instead of removing it.
  ASSERT_TRUE(app.MovePassword(false));
  EXPECT_EQ(Items().count("Mail"), 0u);
  EXPECT_EQ(IniValue("Mail", "Password"), EncodeProjectPassword("mail-pw", "Mail"));
  EXPECT_EQ(IniValue("Mail", "Password in keyring"), "0");
  // Reloading shows that the file alone now yields the password.
  ASSERT_TRUE(app.LoadSelectedProject());
  EXPECT_EQ(app.Panel().Fields().password, "mail-pw");
}

// Rename moves the item, copy copies it, delete removes it; the other project's item stays.
TEST_F(KeyringPasswordTest, RenameCopyAndDeleteCarryTheItem) {
  struct Case {
    const char* command;
    std::map<std::string, std::string> items;
  };
  // Every command acts on Docs, the project selected at start; Other is an item with no project,
  // and it must survive each command and be reported as orphaned.
  const Case cases[] = {
      {"rename", {{"Papers", "docs-pw"}, {"Other", "x"}}},
      {"copy", {{"Docs", "docs-pw"}, {"Papers", "docs-pw"}, {"Other", "x"}}},
      {"delete", {{"Other", "x"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    // Start seeds Docs but never removes items left by earlier cases, so the store is reset here.
    store_.items.clear();
    store_.items[{DataDir(), "Other"}] = "x";
    Application& app = Start();
    const std::string command = c.command;
    if (command == "rename") {
      ui_.QueueText("Papers");
      ASSERT_TRUE(app.RenameProject());
    } else if (command == "copy") {
      ui_.QueueText("Papers");
      ASSERT_TRUE(app.CopyProject());
    } else {
      ui_.QueueYesNo(true);
      ASSERT_TRUE(app.DeleteProject());
    }
    EXPECT_EQ(Items(), c.items);
    EXPECT_EQ(app.OrphanKeyringItems(), std::vector<std::string>{"Other"});
  }
}

// A keyring that cannot be read: no run, no archive; saving a new password, renaming and moving the
// password back into the file change nothing; the message names the ways around it.
TEST_F(KeyringPasswordTest, LockedKeyringStopsRunsAndLeavesTheFilesAlone) {
  // Locked rather than unavailable: the keyring counts as reachable but every read fails, so
  // loading Docs leaves the password empty and fills keyring_problem.
  store_.failure = SecretFailure::kLocked;
  Application& app = Start();
  EXPECT_EQ(app.Panel().Fields().password, "");
  EXPECT_NE(app.Panel().Fields().keyring_problem, "");
  const std::string before = ReadIni();

  BackupRun run(app);
  BackupResult result = run.RunBackup();
  EXPECT_EQ(result.outcome, BackupOutcome::kInvalid);
  // The refusal must name each way to supply the password without the keyring.
  for (const char* part : {"kept in the keyring", "--password-file", "KZB_PASSWORD", "prompt", "--to-file"}) {
    EXPECT_NE(result.message.find(part), std::string::npos) << part << " in: " << result.message;
  }
  EXPECT_FALSE(platform::DirectoryExists(dir_ / "out")) << "an archive was started without its password";

  app.Panel().MutableFields().password = "new-pw";
  app.Panel().MutableFields().confirm_password = "new-pw";
  // Each refused step below must leave both the file and the store as they were.
  EXPECT_FALSE(app.SaveProject());
  EXPECT_FALSE(app.MovePassword(false));
  ui_.QueueText("Papers");
  EXPECT_FALSE(app.RenameProject());
  EXPECT_EQ(ReadIni(), before);
  EXPECT_EQ(Items(), (std::map<std::string, std::string>{{"Docs", "docs-pw"}}));
}

TEST_F(KeyringPasswordTest, NewProjectsUseTheKeyringWhenOneAnswers) {
  // A locked keyring still answers, so new projects default to it; only an unavailable one, or no
  // store at all, makes them default to the file.
  const std::pair<std::optional<SecretFailure>, bool> cases[] = {
      {std::nullopt, true}, {SecretFailure::kLocked, true}, {SecretFailure::kUnavailable, false}};
  for (const auto& [failure, expected] : cases) {
    store_.failure = failure;
    Application& app = Start();
    EXPECT_EQ(app.NewProjectWizard().Panel().Fields().password_in_keyring, expected);
  }
  app_->SetSecretStore(nullptr);
  EXPECT_FALSE(app_->NewProjectWizard().Panel().Fields().password_in_keyring);
}

}  // namespace
}  // namespace kzb::app
