// password and doctor: where a project keeps its password, and keyring items left behind by projects
// that no longer exist.
#include <iostream>
#include <memory>
#include <string>

#include "cli/cli_session.h"
#include "cli/command_runner.h"
#include "cli/commands.h"

namespace kzb::cli {

namespace {

int MovePassword(CommandState& state, const std::string& name, bool to_keyring) {
  // With assume_yes false, any question the core asks is put to the terminal.
  Session session(state, false);
  // Checked before anything is loaded, because the window rewrites the project list when it closes
  // and would undo the move.
  if (!session.WindowNotRunning()) return kExitError;
  app::Application& app = session.App();
  // Start must run before Select, which looks the name up in the project list that Start loads.
  app.Start();
  if (!session.Select(name)) return kExitError;
  // The project's fields must be loaded before MovePassword, which works on the selected project.
  if (!app.LoadSelectedProject()) return kExitError;
  const bool moved = app.MovePassword(to_keyring);
  if (moved) {
    std::cout << "The password of project '" << app::Trim(name) << "' is now kept in "
              << (to_keyring ? "the keyring" : "project.ini") << ".\n";
  }
  // The message above is printed only on success; on failure the core has already reported why.
  return moved ? kExitOk : kExitError;
}

int Doctor(CommandState& state, bool fix) {
  Session session(state, false);
  app::Application& app = session.App();
  app.Start();
  platform::SecretStore* store = app.Keyring().store;
  // An unreachable keyring is not an error: there is nothing to list, so the exit status is OK.
  if (store == nullptr || !store->Reachable()) {
    std::cout << "No keyring can be reached; nothing to check there.\n";
    return kExitOk;
  }
  // The names of keyring items whose projects are no longer listed.
  const std::vector<std::string> orphans = app.OrphanKeyringItems();
  for (const std::string& project : orphans) {
    std::cout << "Keyring item of a project that no longer exists: " << project;
    if (fix) {
      // Removal happens only with --fix; otherwise each orphan is only listed.
      store->Remove(session.DataDir(), project);
      std::cout << " (removed)";
    }
    std::cout << "\n";
  }
  if (orphans.empty()) std::cout << "No keyring items are left over.\n";
  // Leftover items are reported, not failed on, so the exit status is OK whether or not any were
  // found.
  return kExitOk;
}

}  // namespace

void AddKeyringCommands(CLI::App& app, CommandState& state) {
  {
    auto* sub = app.add_subcommand("password", "Keep a project's password in the desktop keyring or in project.ini");
    // Held in shared_ptrs because the callback runs after this function returns and must still
    // reach the parsed values.
    auto to_keyring = std::make_shared<std::string>();
    auto to_file = std::make_shared<std::string>();
    auto* keyring_option = sub->add_option("--to-keyring", *to_keyring,
                                           "Move the project's password into the keyring (the Secret Service; the "
                                           "Credential Manager on Windows); project.ini keeps no trace of it")
                               ->type_name("NAME");
    auto* file_option = sub->add_option("--to-file", *to_file,
                                        "Move the project's password back into project.ini (obfuscated, not "
                                        "encrypted: readable by every program of the user)")
                            ->type_name("NAME");
    // Giving both options is rejected by the parser.
    keyring_option->excludes(file_option);
    sub->callback([&state, to_keyring, to_file, keyring_option, file_option] {
      // The option values cannot require themselves because either one alone is enough, so the
      // check is made here and raised as the parser's own required-option error.
      if (keyring_option->count() + file_option->count() == 0) throw CLI::RequiredError("--to-keyring or --to-file");
      const bool into_keyring = keyring_option->count() > 0;
      // The project name comes from whichever option was given.
      RunCommand(state, [&] { return MovePassword(state, into_keyring ? *to_keyring : *to_file, into_keyring); });
    });
  }
  {
    auto* sub = app.add_subcommand("doctor", "List keyring items of projects that no longer exist");
    // Shared so the callback still sees the parsed value after this function returns.
    auto fix = std::make_shared<bool>(false);
    sub->add_flag("--fix", *fix, "Remove the keyring items that are listed");
    sub->callback([&state, fix] { RunCommand(state, [&] { return Doctor(state, *fix); }); });
  }
}

}  // namespace kzb::cli
