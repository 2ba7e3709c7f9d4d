/*
 * Helpers shared by kzb's commands: the options every command accepts, password lookup, the
 * encryption probe, the overwrite-mode mapping and the --on-failure hook. A password to open an
 * archive comes from the command line, else the first line of --password-file, else KZB_PASSWORD,
 * else a hidden terminal prompt. A new password uses the same file and environment order but is
 * asked twice. The failure hook runs the user's command through the shell, with the project and
 * the message as its two arguments.
 */
#include "cli/command_runner.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace kzb::cli {

void AddGlobalOptions(CLI::App& app, CommandState& state) {
  app.add_option("--data-dir", state.data_dir,
                 "Folder of project.ini, log.txt and StoreNumber.txt (default: KZB_DATA_DIR, else the program's "
                 "folder when writable, else ~/.config/kestrova-zip-backup)")
      ->type_name("DIR");
  app.add_flag("--quiet,-q", state.quiet, "No progress line");
  app.add_option("--password-file", state.password_file,
                 "Read the password from the first line of this file instead of the command line")
      ->type_name("FILE");
}

std::string PasswordFromFileOrEnvironment(const CommandState& state) {
  if (!state.password_file.empty()) {
    std::ifstream file(state.password_file, std::ios::binary);
    if (!file) throw std::runtime_error("Cannot read the password file '" + state.password_file + "'");
    std::string line;
    std::getline(file, line);
    // Only the first line counts, and a trailing CR is dropped, so a file saved as "secret\r\n"
    // gives "secret".
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
  }
  // A password file, when one is named, is used even over KZB_PASSWORD.
  const char* variable = std::getenv("KZB_PASSWORD");
  return variable != nullptr ? variable : "";
}

std::string PasswordToOpen(const CommandState& state, bool password_given, const std::string& password) {
  if (password_given) return password;
  std::string found = PasswordFromFileOrEnvironment(state);
  // Without a terminal on standard input, an empty result is returned rather than asking.
  if (!found.empty() || !StdinIsTerminal()) return found;
  ReadHiddenLine("Password: ", found);
  return found;
}

std::string PasswordToSet(const CommandState& state) {
  std::string password = PasswordFromFileOrEnvironment(state);
  if (password.empty()) {
    if (!StdinIsTerminal()) {
      throw std::runtime_error("No password: give --password-file, set KZB_PASSWORD or run on a terminal");
    }
    std::string again;
    ReadHiddenLine("New password: ", password);
    ReadHiddenLine("Repeat the password: ", again);
    if (password != again) throw std::runtime_error("The two passwords differ; nothing was changed");
  }
  // Checked after both sources, so an empty first line in the password file is refused as well.
  if (password.empty()) throw std::runtime_error("The password is empty; nothing was changed");
  return password;
}

bool HoldsEncryptedEntries(const std::string& archive) {
  // Any failure to read the archive counts as holding no encrypted entries.
  try {
    zip::TVCLUnZip probe;
    probe.SetZipName(archive);
    probe.OnInCompleteZip = [](zip::TVCLUnZip&, zip::TIncompleteZipMode& mode) {
      mode = zip::TIncompleteZipMode::izAssumeBad;
    };
    probe.ReadZip();
    for (int i = 0; i < probe.Count(); ++i) {
      if (probe.EntryInfo(i).IsEncrypted()) return true;
    }
  } catch (const std::exception&) {
  }
  return false;
}

zip::TUZOverwriteMode OverwriteModeOf(const std::string& text) {
  if (text == "always") return zip::TUZOverwriteMode::Always;
  if (text == "never") return zip::TUZOverwriteMode::Never;
  if (text == "newer") return zip::TUZOverwriteMode::ifNewer;
  if (text == "older") return zip::TUZOverwriteMode::ifOlder;
  // Any other text, including "prompt", gives Prompt.
  return zip::TUZOverwriteMode::Prompt;
}

void RunFailureCommand(const std::string& command, const std::string& project, const std::string& message) {
  // Flushed first so kzb's own output appears before anything the command prints.
  std::cout << std::flush;
  std::cerr << std::flush;
  int status = -1;
#ifdef _WIN32
  auto quote = [](const std::string& text) {
    std::string quoted = "\"";
    for (char c : text) quoted += c == '"' ? std::string("\\\"") : std::string(1, c);
    return quoted + "\"";
  };
  status = std::system((command + " " + quote(project) + " " + quote(message)).c_str());
#else
  // Project and message reach sh as $1 and $2, never as part of the script text, so quotes or $
  // inside them are not run as shell code.
  const std::string script = command + " \"$1\" \"$2\"";
  const pid_t child = fork();
  if (child == 0) {
    execl("/bin/sh", "sh", "-c", script.c_str(), "kzb-on-failure", project.c_str(), message.c_str(),
          static_cast<char*>(nullptr));
    // Reached only when exec fails; 127 is the shell's status for a command that cannot be run.
    _exit(127);
  }
  if (child > 0) {
    int wait_status = 0;
    // The wait is retried when a signal interrupts it.
    while (waitpid(child, &wait_status, 0) < 0) {
      if (errno != EINTR) break;
    }
    // A command ended by a signal counts as -1.
    status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
  }
#endif
  // A failing hook is reported but does not change the outcome of the run that called it.
  if (status != 0) std::cerr << "kzb: the --on-failure command ended with status " << status << "\n";
}

}  // namespace kzb::cli
