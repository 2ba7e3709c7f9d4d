// The Credential Manager store of the Windows build (run under Wine, whose advapi32 keeps credentials in
// its own registry).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "platform/secret_store.h"

namespace kzb::platform {
namespace {

#ifndef _WIN32

TEST(WindowsSecretStoreTest, RunsOnWindowsOnly) {
  GTEST_SKIP() << "Windows only: the Credential Manager";
}

#else

// Each project's secret is found under its own data folder and name only: a project name holding the
// separator of the target name, and the same project in another data folder, stay apart.
TEST(WindowsSecretStoreTest, StoreFetchListAndRemoveByDataFolderAndProject) {
  std::unique_ptr<SecretStore> store = OpenSystemSecretStore();
  ASSERT_TRUE(store->Reachable());
  const std::string folder = "C:\\kzb-credential-test\\data\\";
  const std::string other_folder = "C:\\kzb-credential-test\\other\\";
  struct Case {
    std::string folder;
    std::string project;
    std::string secret;
  };
  const Case cases[] = {
      {folder, "Docs", "s3cret"},
      {folder, "Mail|Old", "pässwörd"},  // a "|" in the name and UTF-8 bytes in the secret
      {other_folder, "Docs", "other"},
  };
  for (const Case& c : cases) store->Store(c.folder, c.project, c.secret);
  for (const Case& c : cases) EXPECT_EQ(store->Fetch(c.folder, c.project), c.secret) << c.project;

  std::vector<std::string> projects = store->Projects(folder);
  std::sort(projects.begin(), projects.end());
  EXPECT_EQ(projects, (std::vector<std::string>{"Docs", "Mail|Old"}));

  store->Store(folder, "Docs", "replaced");
  EXPECT_EQ(store->Fetch(folder, "Docs"), "replaced");
  EXPECT_EQ(store->Fetch(other_folder, "Docs"), "other");

  for (const Case& c : cases) EXPECT_TRUE(store->Remove(c.folder, c.project)) << c.project;
  EXPECT_FALSE(store->Remove(folder, "Docs"));
  EXPECT_EQ(store->Fetch(folder, "Docs"), std::nullopt);
  EXPECT_TRUE(store->Projects(folder).empty());
}

#endif

}  // namespace
}  // namespace kzb::platform
