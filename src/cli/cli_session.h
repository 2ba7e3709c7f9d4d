// The state one kzb command works on: the resolved data folder, the terminal as the user interface, the
// clock, and the application core over them.
//
// The clock is the system's, unless the environment variable KZB_TEST_NOW holds a local date and time
// ("yyyy-mm-dd HH:mm:ss"): then every time the application core asks for stands still at that moment.
// It exists for the tests of scheduled runs across days and is not meant for anything else.
#pragma once

#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>

#include "app/common/clock.h"
#include "app/common/data_dir.h"
#include "app/common/text_utils.h"
#include "app/session/application.h"
#include "cli/cli_user_interface.h"
#include "cli/commands.h"
#include "platform/secret_store.h"
#include "platform/system.h"

namespace kzb::cli {

inline constexpr char kTestNowEnvironmentVariable[] = "KZB_TEST_NOW";

// The system clock, or the fixed moment KZB_TEST_NOW names (a value that is not a date and time is
// refused, so a test never runs on the real clock by mistake).
inline std::unique_ptr<app::Clock> CommandClock() {
  const char* fixed = std::getenv(kTestNowEnvironmentVariable);
  if (fixed == nullptr || *fixed == '\0') return std::make_unique<app::SystemClock>();
  return std::make_unique<app::ManualClock>(platform::DateTime::ParseDateTime(fixed));
}

// A command's run: the data folder resolved, the application's state, and the exit status.
class Session {
 public:
  // messages_out takes what the terminal would show on standard output: standard error when a command
  // keeps its standard output for one JSON document.
  Session(CommandState& state, bool assume_yes, std::ostream& messages_out = std::cout)
      : clock_(CommandClock()),
        ui_(assume_yes, messages_out, std::cerr),
        data_dir_(app::ResolveDataDir(state.data_dir)),
        app_(data_dir_, ui_, *clock_),
        secrets_(platform::OpenSystemSecretStore()) {
    app_.SetSecretStore(secrets_.get());
  }

  app::Application& App() { return app_; }
  CliUserInterface& Ui() { return ui_; }
  const std::string& DataDir() const { return data_dir_; }

  // Refuses (false, after the message) while the window holds its lock on the data folder.
  bool WindowNotRunning() {
    if (!platform::IsLockedByOtherProcess(app::WindowLockPath(data_dir_))) return true;
    std::cerr << "The Kestrova ZIP Backup window is running on the data folder " << data_dir_
              << "; close it before changing projects (it writes the project list when it closes).\n";
    return false;
  }
  // Selects the named project; false (after the message) when it is not listed.
  bool Select(const std::string& name) {
    if (app_.SelectProject(name)) return true;
    std::cerr << "Project '" << app::Trim(name) << "' not found in " << app_.ProjectFilePath() << "\n";
    return false;
  }
  // The exit status after a command that reported whether it did its work.
  int Status(bool done) const { return done || !ui_.Failed() ? kExitOk : kExitError; }

 private:
  std::unique_ptr<app::Clock> clock_;
  CliUserInterface ui_;
  std::string data_dir_;
  app::Application app_;
  std::unique_ptr<platform::SecretStore> secrets_;  // the desktop keyring, for passwords kept there
};

}  // namespace kzb::cli
