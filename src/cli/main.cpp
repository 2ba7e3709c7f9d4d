// kzb: the command-line front end of Kestrova ZIP Backup.
#include <CLI/CLI.hpp>

#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "cli/commands.h"
#include "platform/system.h"

// The program's status comes from three places: a status PrepareArguments settles before parsing,
// the usage status when parsing fails, or the exit_code that the command which ran stored in
// state.
int main(int argc, char** argv) {
  // UTF-8 arguments on every system, so that file names outside the ANSI code page reach the engine.
  const std::vector<std::string> args = kzb::platform::CommandLineArguments(argc, argv);
  kzb::platform::UseUtf8Console();
  kzb::platform::TuneAllocatorForOneRun();

  CLI::App app{"Kestrova ZIP Backup V1.08 - command-line front end", "kzb"};
  app.set_version_flag("-V,--version", "kzb (Kestrova ZIP Backup) 1.08");
  // require_subcommand(1) makes CLI11 demand exactly one command, so a bare "kzb" fails parsing
  // and ends with kExitUsage.
  app.require_subcommand(1);
  app.footer(
      std::string("The options --data-dir, --quiet and --password-file stand before the command or after it.\n"
                  "Passwords: --password shows the password to every user of the machine (process list); prefer\n"
                  "--password-file FILE, the environment variable KZB_PASSWORD, or the prompt that appears (without\n"
                  "echo) on a terminal when a password is needed.\n"
                  "Progress: pack, extract, test, backup and restore show a progress line on a terminal (not with\n"
                  "--quiet or when standard error is not a terminal). Ctrl-C cancels them cleanly.\n"
                  "Run 'kzb COMMAND --help' for the options of a command.\n\n") +
      kzb::cli::kExitStatusText +
      "\nEnvironment:\n"
      "  KZB_DATA_DIR   the data folder when --data-dir is not given\n"
      "  KZB_PASSWORD   the password when neither --password nor --password-file is given\n");
  // One CommandState is shared by the global options and every command's callback; those callbacks
  // write exit_code while app.parse runs.
  kzb::cli::CommandState state;
  kzb::cli::AddGlobalOptions(app, state);
  kzb::cli::AddPackCommand(app, state);
  kzb::cli::AddArchiveReadCommands(app, state);
  kzb::cli::AddProjectCommands(app, state);
  kzb::cli::AddRunCommands(app, state);
  kzb::cli::AddSettingsCommand(app, state);
  kzb::cli::AddKeyringCommands(app, state);
  kzb::cli::AddVerifyCommand(app, state);
  app.add_subcommand("help", "Show this help, or a command's help: kzb help COMMAND");
  std::vector<std::string> commands;
  // The filter accepts every subcommand, "help" included, so each of them also takes --data-dir,
  // --quiet and --password-file after its name, and PrepareArguments gets the full list of command
  // names.
  for (CLI::App* sub : app.get_subcommands([](CLI::App*) { return true; })) {
    kzb::cli::AddGlobalOptions(*sub, state);
    commands.push_back(sub->get_name());
  }
  std::vector<std::string> words = args;
  // When PrepareArguments returns a status, main ends with it and nothing is parsed.
  if (const std::optional<int> settled = kzb::cli::PrepareArguments(words, commands, std::cerr)) return *settled;
  std::vector<char*> utf8_argv;
  // The pointers point into the strings of words, so words must stay unchanged until parse
  // returns.
  for (const std::string& word : words) utf8_argv.push_back(const_cast<char*>(word.c_str()));
  try {
    app.parse(static_cast<int>(utf8_argv.size()), utf8_argv.data());
  } catch (const CLI::ParseError& e) {
    // app.exit prints the help, the version or the error and returns CLI11's code; 0 (help,
    // version) stays 0 and every other code becomes kExitUsage, e.g. an unknown option gives 2.
    int code = app.exit(e);
    return code == 0 ? 0 : kzb::cli::kExitUsage;
  }
  return state.exit_code;
}
