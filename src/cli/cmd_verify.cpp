// kzb verify: reads archives back and checks every entry, for one project, every project, or one archive.
//
// A project's archives are checked with the project's password (unless --password, --password-file or
// KZB_PASSWORD gives another), logged, and the result goes to the project's run record. An archive given
// by its path is checked with the password given, else asked for when it holds encrypted entries; nothing
// is logged or recorded for it. Each archive gets one line (OK, or damaged with the first bad entry and
// why); the status is 0 when every archive is OK, kExitDamaged when any is damaged, 1 for an error.
#include <CLI/CLI.hpp>

#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "app/backup/archive_check.h"
#include "app/common/text_utils.h"
#include "app/runs/run_lock.h"
#include "app/runs/verify_run.h"
#include "cli/cli_session.h"
#include "cli/command_runner.h"
#include "cli/commands.h"
#include "cli/json_output.h"
#include "cli/terminal.h"
#include "platform/file_system.h"
#include "zip/reader/vcl_unzip.h"

namespace kzb::cli {

namespace {

struct VerifyOptions {
  std::string target;  // a project name or an archive path
  bool all = false;
  std::string password;
  bool password_given = false;
  bool json = false;
};

Json VerdictJson(const std::string& project, const app::ArchiveVerdict& verdict) {
  return {{"project", project.empty() ? Json() : Json(project)},
          {"archive", verdict.archive},
          {"ok", verdict.check.ok},
          {"entries", verdict.check.entries},
          {"bad_entry", verdict.check.ok || verdict.check.entry.empty() ? Json() : Json(verdict.check.entry)},
          {"problem", verdict.check.ok ? Json() : Json(verdict.check.why)}};
}

void PrintVerdict(const app::ArchiveVerdict& verdict) {
  std::cout << verdict.archive << ": " << (verdict.check.ok ? "OK" : "DAMAGED") << " (" << verdict.check.Describe()
            << ")\n";
}

// The password of a project's archives: one given on the command line, else the project's own.
std::string ProjectPassword(const CommandState& state, const VerifyOptions& options, const app::ProjectFields& f) {
  if (options.password_given) return options.password;
  const std::string given = PasswordFromFileOrEnvironment(state);
  return given.empty() ? app::ProjectArchivePassword(f) : given;
}

int RunVerifyCommand(CommandState& state, const VerifyOptions& options) {
  CatchInterrupts();
  std::vector<std::pair<std::string, app::ArchiveVerdict>> verdicts;  // project ("" for a path), verdict
  const bool is_archive = !options.all && platform::FileExists(options.target);
  if (is_archive) {
    std::string password = options.password;
    if (!options.password_given && HoldsEncryptedEntries(options.target)) {
      password = PasswordToOpen(state, false, "");
    }
    app::ArchiveVerdict verdict{options.target, app::CheckArchive(options.target, password, 0)};
    verdicts.emplace_back("", verdict);
  } else {
    if (!options.all && options.target.empty()) {
      std::cerr << "Give a project name, an archive or --all\n";
      return kExitUsage;
    }
    Session session(state, /*assume_yes=*/false);
    app::Application& app = session.App();
    app::RunLock lock(session.DataDir(), app::kRunLockWaitMs);
    if (!lock.Held()) {
      std::cerr << lock.RefusalMessage(session.DataDir()) << "\n";
      return kExitError;
    }
    app.Start();
    std::vector<std::string> names;
    if (options.all) {
      names = app.Projects().Names();
    } else {
      if (!session.Select(options.target)) return kExitError;
      names.push_back(app.Projects().SelectedName());
    }
    for (const std::string& name : names) {
      if (!app.SelectProject(name) || !app.LoadSelectedProject()) return kExitError;
      const app::ProjectFields& f = app.Panel().Fields();
      const std::string project = app::Trim(name);
      const std::vector<std::string> archives = app::ProjectArchives(project, f);
      if (archives.empty() && !options.json) std::cout << "No archive of project '" << project << "' was found.\n";
      const app::VerifyResult result = app::VerifyArchives(app, project, archives, ProjectPassword(state, options, f));
      if (!result.after_error.empty()) std::cerr << "kzb: " << result.after_error << "\n";
      for (const app::ArchiveVerdict& verdict : result.archives) verdicts.emplace_back(project, verdict);
      if (Interrupted()) return kExitCancelled;
    }
  }
  bool all_ok = true;
  Json list = Json::array();
  for (const auto& [project, verdict] : verdicts) {
    all_ok = all_ok && verdict.check.ok;
    if (options.json) {
      list.push_back(VerdictJson(project, verdict));
    } else {
      PrintVerdict(verdict);
    }
  }
  if (options.json) PrintJson({{"archives", list}, {"count", verdicts.size()}, {"ok", all_ok}});
  return all_ok ? kExitOk : kExitDamaged;
}

}  // namespace

void AddVerifyCommand(CLI::App& app, CommandState& state) {
  auto options = std::make_shared<VerifyOptions>();
  CLI::App* sub = app.add_subcommand(
      "verify", "Read archives back and check every entry: a project's, every project's, or one archive");
  sub->add_option("TARGET", options->target, "Project name, or the path of an archive");
  auto* all = sub->add_flag("--all", options->all, "Check the archives of every project");
  auto* password = sub->add_option("--password", options->password,
                                   "Password of the entries (default: the project's own; for an archive, "
                                   "--password-file, KZB_PASSWORD or asked)");
  sub->add_flag("--json", options->json, "One JSON document (see below)");
  all->excludes(sub->get_option("TARGET"));
  sub->footer(
      "Exit status: 0 every archive checked is OK, 4 an archive is damaged, 1 an error.\n"
      "A project's check is logged and kept in its run record.\n"
      "--json: {archives: [{project, archive, ok, entries, bad_entry, problem}], count, ok}.");
  sub->callback([&state, options, password]() {
    options->password_given = password->count() > 0;
    RunCommand(state, [&]() { return RunVerifyCommand(state, *options); });
  });
}

}  // namespace kzb::cli
