// The Secret Service store against a real gnome-keyring-daemon. The tests start their own session bus and
// keyring daemon, with HOME and the XDG folders in a scratch folder (never the user's keyring) and no
// display (so an unlock prompt cannot appear and counts as dismissed), and stop both afterwards.
//
// GLib keeps one session bus connection per process, so one bus serves every test of a run: ctest runs
// each test in a process of its own; a run of the whole program runs them in this file's order, the test
// without a bus first (before any connection exists) and the ones that lock or stop the keyring last.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/secret_store.h"
#include "support/test_support.h"

extern char** environ;

namespace kzb::platform {
namespace {

// Runs a program (no shell) with input on its standard input; its standard output, or nullopt when it
// could not be started or ended with a non-zero status.
std::optional<std::string> RunProgram(const std::vector<std::string>& args, const std::string& input) {
  int in[2];
  int out[2];
  if (pipe(in) != 0) return std::nullopt;
  if (pipe(out) != 0) {
    close(in[0]);
    close(in[1]);
    return std::nullopt;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  // A program that forks a daemon must leave no copy of the output pipe behind, or reading never ends.
  for (int fd : {in[0], in[1], out[0], out[1]}) posix_spawn_file_actions_addclose(&actions, fd);
  std::vector<char*> argv;
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(in[0]);
  close(out[1]);
  if (spawned == 0 && !input.empty()) {
    [[maybe_unused]] ssize_t written = write(in[1], input.data(), input.size());
  }
  close(in[1]);
  std::string output;
  char buffer[4096];
  ssize_t got = 0;
  while ((got = read(out[0], buffer, sizeof buffer)) > 0) output.append(buffer, static_cast<std::size_t>(got));
  close(out[0]);
  if (spawned != 0) return std::nullopt;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return output;
}

// The environment variables a test changes, restored when it ends.
class SavedEnvironment {
 public:
  explicit SavedEnvironment(const std::vector<std::string>& names) {
    for (const std::string& name : names) {
      const char* value = std::getenv(name.c_str());
      saved_[name] = value != nullptr ? std::optional<std::string>(value) : std::nullopt;
    }
  }
  ~SavedEnvironment() {
    for (const auto& [name, value] : saved_) {
      if (value) {
        test::SetEnv(name, *value);
      } else {
        test::UnsetEnv(name);
      }
    }
  }
  SavedEnvironment(const SavedEnvironment&) = delete;
  SavedEnvironment& operator=(const SavedEnvironment&) = delete;

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

// Where there is no session bus (a cron job, a service without a desktop session): the store says it is
// unreachable and fails with kUnavailable, never answers "no password".
TEST(NoSessionBusTest, StoreIsUnreachable) {
  SavedEnvironment environment({"DBUS_SESSION_BUS_ADDRESS", "DISPLAY"});
  test::ScratchDir dir;
  test::SetEnv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (dir / "no-bus"));
  test::UnsetEnv("DISPLAY");
  std::unique_ptr<SecretStore> store = OpenSystemSecretStore();
  EXPECT_FALSE(store->Reachable());
  using Operation = void (*)(SecretStore&);
  const std::pair<const char*, Operation> operations[] = {
      {"Fetch", [](SecretStore& s) { s.Fetch("/data/", "Docs"); }},
      {"Store", [](SecretStore& s) { s.Store("/data/", "Docs", "secret"); }},
      {"Remove", [](SecretStore& s) { s.Remove("/data/", "Docs"); }},
      {"Projects", [](SecretStore& s) { s.Projects("/data/"); }},
  };
  for (const auto& [name, operation] : operations) {
    try {
      operation(*store);
      ADD_FAILURE() << name << " worked without a bus";
    } catch (const ESecretStore& e) {
      EXPECT_EQ(e.Failure(), SecretFailure::kUnavailable) << name << ": " << e.what();
    }
  }
}

// The bus and the keyring daemon of the test suite, with the environment pointing at them.
class KeyringDaemons {
 public:
  KeyringDaemons() {
    if (!test::HaveTool("gnome-keyring-daemon") || !test::HaveTool("dbus-daemon")) {
      skip_reason_ = test::MissingTools("gnome-keyring-daemon dbus-daemon");
      return;
    }
    failure_ = Start();
  }
  ~KeyringDaemons() {
    if (keyring_pid_ > 0) kill(keyring_pid_, SIGTERM);
    if (bus_pid_ > 0) kill(bus_pid_, SIGTERM);
  }
  KeyringDaemons(const KeyringDaemons&) = delete;
  KeyringDaemons& operator=(const KeyringDaemons&) = delete;

  const std::string& SkipReason() const { return skip_reason_; }
  const std::string& Failure() const { return failure_; }

  // Ends the keyring daemon at once, as a crash or a logout would.
  bool KillKeyring() {
    const bool killed = keyring_pid_ > 0 && kill(keyring_pid_, SIGKILL) == 0;
    keyring_pid_ = 0;
    return killed;
  }

  // Locks the login keyring (the default collection), as the desktop does after a time or on request.
  bool LockKeyring() const {
    const char* collections[] = {"/org/freedesktop/secrets/collection/login"};
    GVariant* reply = Call("org.freedesktop.secrets", "/org/freedesktop/secrets", "org.freedesktop.Secret.Service",
                           "Lock", g_variant_new("(@ao)", g_variant_new_objv(collections, 1)), G_VARIANT_TYPE("(aoo)"));
    if (reply == nullptr) return false;
    g_variant_unref(reply);
    return true;
  }

 private:
  // "" when the bus and the daemon serve, else what went wrong.
  std::string Start() {
    const std::string run_dir = dir_ / "run";
    if (mkdir(run_dir.c_str(), 0700) != 0) return "cannot make " + run_dir;
    test::SetEnv("HOME", dir_.Path());
    test::SetEnv("XDG_RUNTIME_DIR", run_dir);
    test::SetEnv("XDG_DATA_HOME", dir_ / "data");
    test::SetEnv("XDG_CONFIG_HOME", dir_ / "config");
    test::SetEnv("XDG_CACHE_HOME", dir_ / "cache");
    test::UnsetEnv("DISPLAY");
    test::UnsetEnv("WAYLAND_DISPLAY");
    // A session bus that starts no service on demand: a keyring daemon that went away stays away, and no
    // unlock prompter is looked for.
    const std::string config = dir_ / "bus.conf";
    test::WriteFileText(config,
                        "<busconfig><type>session</type><listen>unix:dir=" + run_dir +
                            "</listen><policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                            "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n");
    std::optional<std::string> bus = RunProgram(
        {"dbus-daemon", "--config-file=" + config, "--fork", "--nosyslog", "--print-address=1", "--print-pid=1"}, "");
    if (!bus) return "dbus-daemon did not start";
    const std::size_t line_end = bus->find('\n');
    if (line_end == std::string::npos) return "dbus-daemon printed no address: " + *bus;
    bus_address_ = bus->substr(0, line_end);
    bus_pid_ = std::atoi(bus->c_str() + line_end + 1);
    if (bus_pid_ <= 0) return "dbus-daemon printed no process id: " + *bus;
    test::SetEnv("DBUS_SESSION_BUS_ADDRESS", bus_address_);
    // Creates the login keyring with this password and leaves it unlocked; the second start has the
    // running daemon take the Secret Service's name on the bus.
    if (!RunProgram({"gnome-keyring-daemon", "--unlock", "--components=secrets"}, "test-password")) {
      return "gnome-keyring-daemon did not start";
    }
    if (!RunProgram({"gnome-keyring-daemon", "--start", "--components=secrets"}, "")) {
      return "gnome-keyring-daemon did not start its Secret Service";
    }
    keyring_pid_ = ServicePid();
    return keyring_pid_ > 0 ? "" : "no Secret Service on the test bus";
  }

  // A call to the bus daemon or the keyring over a connection of the test's own; nullptr on failure.
  GVariant* Call(const char* name, const char* path, const char* interface, const char* method, GVariant* parameters,
                 const GVariantType* reply_type) const {
    GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
        bus_address_.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    if (connection == nullptr) {
      g_variant_unref(g_variant_ref_sink(parameters));
      return nullptr;
    }
    GVariant* reply = g_dbus_connection_call_sync(connection, name, path, interface, method, parameters, reply_type,
                                                  G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    g_dbus_connection_close_sync(connection, nullptr, nullptr);
    g_object_unref(connection);
    return reply;
  }

  // The process that owns the Secret Service's name on the test bus.
  int ServicePid() const {
    GVariant* reply =
        Call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetConnectionUnixProcessID",
             g_variant_new("(s)", "org.freedesktop.secrets"), G_VARIANT_TYPE("(u)"));
    guint32 pid = 0;
    if (reply != nullptr) {
      g_variant_get(reply, "(u)", &pid);
      g_variant_unref(reply);
    }
    return static_cast<int>(pid);
  }

  SavedEnvironment environment_{{"HOME", "XDG_RUNTIME_DIR", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME",
                                 "DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS"}};
  test::ScratchDir dir_;
  std::string bus_address_;
  int bus_pid_ = 0;
  int keyring_pid_ = 0;
  std::string skip_reason_;
  std::string failure_;
};

class SecretServiceTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { daemons_ = new KeyringDaemons(); }
  static void TearDownTestSuite() {
    delete daemons_;
    daemons_ = nullptr;
  }
  void SetUp() override {
    if (!daemons_->SkipReason().empty()) GTEST_SKIP() << daemons_->SkipReason();
    ASSERT_EQ(daemons_->Failure(), "");
  }

  static std::vector<std::string> Sorted(std::vector<std::string> names) {
    std::sort(names.begin(), names.end());
    return names;
  }

  static KeyringDaemons* daemons_;
  std::unique_ptr<SecretStore> store_ = OpenSystemSecretStore();
  const std::string folder_ = "/home/user/.local/share/kestrova/";
};

KeyringDaemons* SecretServiceTest::daemons_ = nullptr;

// Items are found by data folder and project only: the same project name in another data folder is
// another item; replacing, listing and removing touch exactly the item named.
TEST_F(SecretServiceTest, StoreFetchReplaceListAndRemove) {
  ASSERT_TRUE(store_->Reachable());
  const std::string other_folder = "/srv/backup/";
  store_->Store(folder_, "Docs", "s3cret");
  store_->Store(folder_, "Mail Archive", "pässwörd");
  store_->Store(other_folder, "Docs", "other");
  EXPECT_EQ(store_->Fetch(folder_, "Docs"), "s3cret");
  EXPECT_EQ(store_->Fetch(folder_, "Mail Archive"), "pässwörd");
  EXPECT_EQ(store_->Fetch(other_folder, "Docs"), "other");
  EXPECT_EQ(store_->Fetch(folder_, "docs"), std::nullopt);
  EXPECT_EQ(Sorted(store_->Projects(folder_)), (std::vector<std::string>{"Docs", "Mail Archive"}));

  store_->Store(folder_, "Docs", "replaced");
  EXPECT_EQ(store_->Fetch(folder_, "Docs"), "replaced");
  EXPECT_EQ(store_->Projects(folder_).size(), 2u) << "a second store of a project replaces its item";

  EXPECT_TRUE(store_->Remove(folder_, "Docs"));
  EXPECT_FALSE(store_->Remove(folder_, "Docs"));
  EXPECT_EQ(store_->Fetch(folder_, "Docs"), std::nullopt);
  EXPECT_EQ(store_->Fetch(other_folder, "Docs"), "other");
  EXPECT_EQ(store_->Projects(folder_), (std::vector<std::string>{"Mail Archive"}));
  store_->Remove(folder_, "Mail Archive");
  store_->Remove(other_folder, "Docs");
}

// A locked keyring whose unlock prompt cannot be answered: reading and storing fail as locked, never as
// "no password"; the items can still be listed (their attributes are not secret).
TEST_F(SecretServiceTest, LockedKeyringFailsAsLocked) {
  const std::string folder = folder_ + "locked/";
  store_->Store(folder, "Docs", "s3cret");
  ASSERT_TRUE(daemons_->LockKeyring());
  try {
    std::optional<std::string> secret = store_->Fetch(folder, "Docs");
    ADD_FAILURE() << "read from a locked keyring: " << secret.value_or("(none)");
  } catch (const ESecretStore& e) {
    EXPECT_EQ(e.Failure(), SecretFailure::kLocked) << e.what();
  }
  EXPECT_THROW(store_->Store(folder, "Mail", "new"), ESecretStore);
  EXPECT_EQ(store_->Projects(folder), (std::vector<std::string>{"Docs"}));
}

// The keyring daemon goes away during the session: the next call fails with the store's error, never with
// an empty answer.
TEST_F(SecretServiceTest, VanishedServiceFails) {
  ASSERT_TRUE(daemons_->KillKeyring());
  EXPECT_THROW(store_->Fetch(folder_, "Docs"), ESecretStore);
}

}  // namespace
}  // namespace kzb::platform
