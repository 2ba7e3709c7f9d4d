// kzb backup, schedule, archives, entries and restore: the runs of the application core from the command
// line. backup and schedule run the same backup run as the window (schedule is the window's 30-second
// scheduler without the window), archives and entries show the Restore page's two grids, restore is the
// Restore page's run.
//
// Exit statuses: see commands.h.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/common/data_dir.h"
#include "app/common/text_utils.h"
#include "app/project/app_settings.h"
#include "app/project/project_list.h"
#include "app/restore/archive_listing.h"
#include "app/runs/backup_preview.h"
#include "app/runs/backup_run.h"
#include "app/runs/restore_run.h"
#include "app/runs/run_lock.h"
#include "app/runs/scheduler.h"
#include "app/schedule/schedule_table.h"
#include "app/session/application.h"
#include "cli/cli_session.h"
#include "cli/cli_user_interface.h"
#include "cli/command_runner.h"
#include "cli/commands.h"
#include "cli/json_output.h"
#include "cli/terminal.h"
#include "platform/date_time.h"
#include "platform/file_system.h"
#include "platform/ini_file.h"
#include "platform/path.h"
#include "platform/system.h"
#include "zip/reader/vcl_unzip.h"
#include "zip/records/name_codec.h"
#include "zip/writer/vcl_zip.h"

namespace kzb::cli {

namespace {

// Time stamp for the scheduler's lines, read from the platform's clock rather than the
// application's, in the same text form the listings use.
std::string Now() {
  return platform::DateTime::Now().FormatDateTime();
}

// Maps the run's outcome to the exit statuses in the backup help. For a written archive, left-out
// files are tested first, so a run with both left-out files and an error afterwards gives
// kExitLeftOut. Declined, invalid, locked, failed and no-project outcomes all fall to kExitError.
int BackupStatus(const app::BackupResult& result) {
  switch (result.outcome) {
    case app::BackupOutcome::kSucceeded:
      if (!result.left_out.empty()) return kExitLeftOut;
      return result.after_error.empty() ? kExitOk : kExitAfterError;
    case app::BackupOutcome::kInterrupted:
      return kExitInterrupted;
    case app::BackupOutcome::kNothingToBackUp:
      return kExitNothingToBackUp;
    default:
      return kExitError;
  }
}

// ---- backup ---------------------------------------------------------------------------------------------

constexpr char kOnFailureHelp[] =
    "Run this command when a backup fails, with the project name and the message as its two last "
    "arguments (for mail or chat alerts); it runs through /bin/sh, so it may hold arguments of its own";

// A run that made no archive (refused, failed, or interrupted because the archive exists) is a failure
// for --on-failure; one the user declined is not.
bool RunFailed(app::BackupOutcome outcome) {
  // Declined is excluded because the user chose not to run; the command reports that on its own
  // line.
  return outcome != app::BackupOutcome::kSucceeded && outcome != app::BackupOutcome::kDeclined;
}

// An empty command means --on-failure was not given. Carriage returns in the message become
// newlines before it is handed over.
void ReportFailure(const std::string& on_failure, const std::string& project, const std::string& message) {
  if (!on_failure.empty()) RunFailureCommand(on_failure, project, app::CarriageReturnsToNewlines(message));
}

// The outcome as one word for --json.
const char* BackupOutcomeName(app::BackupOutcome outcome) {
  switch (outcome) {
    case app::BackupOutcome::kSucceeded:
      return "succeeded";
    case app::BackupOutcome::kNothingToBackUp:
      return "nothing";
    case app::BackupOutcome::kInterrupted:
      return "interrupted";
    case app::BackupOutcome::kInvalid:
      return "invalid";
    case app::BackupOutcome::kLocked:
      return "locked";
    case app::BackupOutcome::kFailed:
      return "failed";
    case app::BackupOutcome::kDeclined:
      return "declined";
    case app::BackupOutcome::kNoProject:
      return "no project";
  }
  return "failed";
}

// archive, files and archive_size describe the written archive, so they are null or 0 unless the
// run succeeded. archive_size is also 0 when the file is gone by the time of the check.
Json BackupJson(const app::BackupResult& result, const std::string& started, const std::string& finished) {
  const bool written = result.outcome == app::BackupOutcome::kSucceeded;
  Json left_out = Json::array();
  for (const std::string& entry : result.left_out) left_out.push_back(entry);
  return {{"project", result.project},
          {"result", BackupOutcomeName(result.outcome)},
          {"archive", written ? Json(result.archive) : Json()},
          {"files", written ? result.file_count : 0},
          {"archive_size", written && platform::FileExists(result.archive) ? platform::FileSize(result.archive) : 0},
          {"left_out", left_out},
          {"message", app::CarriageReturnsToNewlines(result.message)},
          {"started", started},
          {"finished", finished}};
}

struct BackupOptions {
  std::string name;
  bool ask = false;
  bool json = false;
  bool dry_run = false;
  std::string on_failure;
  // Any value from 0 up replaces the setting for this run; the option's range check admits only 1
  // to 256.
  int threads = -1;  // -1: the "Threads" setting
};

// A project whose password is in a keyring that cannot be read runs with the password the user gives
// instead (--password-file, KZB_PASSWORD, or the prompt on a terminal); without one the run refuses.
void UsePasswordGivenForKeyring(const CommandState& state, app::Application& app) {
  app::ProjectFields& fields = app.Panel().MutableFields();
  if (app.KeyringPasswordProblem().empty()) return;
  std::string given = PasswordToOpen(state, false, "");
  if (given.empty()) return;
  fields.password = given;
  fields.confirm_password = given;
  fields.keyring_problem.clear();
}

// --dry-run: what the run would do, and the status it would end with when nothing goes wrong on the way.
int PrintBackupPreview(app::Application& app, const std::string& project, bool json) {
  const app::BackupPreview preview = app::PreviewBackup(app);
  // The existing archive is tested first. A preview with 0 files whose archive exists and may not
  // be overwritten ends with kExitInterrupted, not kExitNothingToBackUp.
  const int status = preview.would_interrupt ? kExitInterrupted : preview.files == 0 ? kExitNothingToBackUp : kExitOk;
  if (json) {
    PrintJson({{"project", project},
               {"dry_run", true},
               {"archive", preview.archive},
               {"archive_exists", preview.archive_exists},
               {"would_interrupt", preview.would_interrupt},
               {"files", preview.files},
               {"bytes", preview.bytes},
               {"would_delete", preview.would_delete},
               {"missing", preview.missing}});
    return status;
  }
  // When the archive exists, would_interrupt decides whether the stop note or the replace note is
  // printed.
  std::cout << "Would write: " << preview.archive
            << (preview.would_interrupt  ? " (it exists and overwriting is off: the backup would stop)"
                : preview.archive_exists ? " (replacing the archive of that name)"
                                         : "")
            << "\n";
  std::cout << "Files: " << preview.files << " (" << preview.bytes << " bytes)\n";
  for (const std::string& path : preview.missing) std::cout << "Not there: " << path << "\n";
  if (preview.would_delete.empty()) std::cout << "Retention would delete: nothing\n";
  for (const std::string& path : preview.would_delete) std::cout << "Retention would delete: " << path << "\n";
  std::cout << "Nothing was written (--dry-run).\n";
  return status;
}

// Runs one backup as the scheduler does. Interrupts are caught, and under --json the Session's
// messages go to standard error so standard output holds only the JSON. Then come the data
// folder's run lock, the project, and either the preview or the run with its progress and skip
// hooks. Each refusal before the run is printed and passed to --on-failure.
int RunBackupCommand(CommandState& state, const BackupOptions& options) {
  CatchInterrupts();
  Session session(state, /*assume_yes=*/false, options.json ? std::cerr : std::cout);
  const std::string started = IsoTime(session.App().GetClock().Now());
  app::Application& app = session.App();
  // The lock is taken before the project is read, so its running number is the one the last run left.
  app::RunLock lock(session.DataDir(), app::kRunLockWaitMs);
  // When the lock is not held after construction, the command stops before the application is even
  // started.
  if (!lock.Held()) {
    const std::string message = lock.RefusalMessage(session.DataDir());
    std::cerr << message << "\n";
    ReportFailure(options.on_failure, app::Trim(options.name), message);
    return kExitError;
  }
  app.Start();
  // Fails when the name is not in the project list; the message names the project file that was
  // searched.
  if (!app.SelectProject(options.name)) {
    const std::string message = "Project '" + app::Trim(options.name) + "' not found in " + app.ProjectFilePath();
    std::cerr << message << "\n";
    ReportFailure(options.on_failure, app::Trim(options.name), message);
    return kExitError;
  }
  if (!app.LoadSelectedProject()) {
    ReportFailure(options.on_failure, app::Trim(options.name), "The project could not be loaded");
    return kExitError;
  }
  // The preview returns before the prompt and thread overrides, the keyring password and any run,
  // so --dry-run neither asks nor writes.
  if (options.dry_run) return PrintBackupPreview(app, app::Trim(options.name), options.json);
  // Overrides the stored prompt setting in memory in both directions: without --ask no
  // confirmation is asked.
  app.Settings().prompt_before_backup = options.ask;
  if (options.threads >= 0) app.Settings().threads = options.threads;
  UsePasswordGivenForKeyring(state, app);

  app::BackupRun run(app);
  ProgressLine progress(!state.quiet);
  // The progress line is drawn only when not quiet. BeforeOutput ends it before any user-interface
  // message, so the message does not land in the middle of the line.
  session.Ui().BeforeOutput = [&progress] { progress.Finish(); };
  zip::TVCLZip& writer = run.Writer();
  // With message processing on, the writer calls OnProcessMessages during its work.
  // ThrowIfInterrupted throws there after Ctrl-C, which ends the run early.
  writer.SetDoProcessMessages(true);
  writer.OnProcessMessages = [](zip::TVCLUnZip&) { ThrowIfInterrupted(); };
  // Files the run leaves out because they cannot be read are named; the run goes on with the others.
  int unreadable = 0;
  writer.OnSkippingFile = [&](zip::TVCLUnZip&, zip::TSkipReason reason, const std::string& name, int, bool&) {
    // Duplicate names are skipped silently and not counted. Any other reason ends the progress
    // line, prints a warning naming the file, and adds to the count.
    if (reason == zip::kSkipDuplicateName) return;
    progress.Finish();
    std::cerr << "kzb: warning: " << name << ": " << zip::WriterSkipText(reason) << ", not backed up\n";
    ++unreadable;
  };
  // The size, file and percent hooks are set only when a progress line is drawn.
  if (progress.Enabled()) {
    writer.OnStartZipInfo = [&progress](zip::TVCLZip&, int, std::int64_t total_bytes, zip::TEndCentral&, bool&) {
      progress.SetTotal(total_bytes);
    };
    run.OnFile = [&progress](const std::string& file_name) { progress.SetFile(file_name); };
    run.OnProgress = [&progress](int percent) { progress.SetPercent(percent); };
  }
  app::BackupResult result = run.RunBackup();
  progress.Finish();
  // Ctrl-C returns before the left-out count, --on-failure and the JSON document.
  if (Interrupted()) return kExitCancelled;
  // The count is printed only for a run that wrote its archive.
  if (unreadable > 0 && result.outcome == app::BackupOutcome::kSucceeded) {
    std::cerr << "kzb: " << unreadable << (unreadable == 1 ? " file" : " files") << " left out\n";
  }
  if (result.outcome == app::BackupOutcome::kDeclined) std::cerr << "Backup not started.\n";
  if (RunFailed(result.outcome)) ReportFailure(options.on_failure, result.project, result.message);
  // started was read before the lock was taken, so the span includes the wait for the lock.
  if (options.json) PrintJson(BackupJson(result, started, IsoTime(app.GetClock().Now())));
  return BackupStatus(result);
}

void AddBackupCommand(CLI::App& parent, CommandState& state) {
  // The options live in a shared_ptr copied into the callback, so CLI11 can still write into them
  // after this function returns.
  auto options = std::make_shared<BackupOptions>();
  CLI::App* sub = parent.add_subcommand("backup", "Back up a project now, as the scheduler does");
  sub->add_option("NAME", options->name, "Project name")->required();
  sub->add_flag("--ask", options->ask, "Ask for confirmation first");
  sub->add_option("--threads", options->threads,
                  "Compress on this many threads (default: the \"Threads\" setting, else one per core)")
      ->check(CLI::Range(1, 256));
  sub->add_option("--on-failure", options->on_failure, kOnFailureHelp);
  sub->add_flag("--json", options->json,
                "One JSON document on standard output (see below); messages go to standard error");
  sub->add_flag("--dry-run", options->dry_run,
                "Only show what the backup would do: the archive, the files and their size, the archives retention "
                "would delete; writes and logs nothing");
  sub->footer(
      "Exit status: 0 the archive was written, 1 the run failed or was refused, 3 the archive exists\n"
      "and overwriting is off, 5 the archive was written but files or folders that could not be read\n"
      "were left out (they are listed), 6 the archive was written but keeping the last archives or\n"
      "saving the running number failed, 7 nothing to back up (no archive was written), 130 cancelled\n"
      "with Ctrl-C (the previous archive is left as it was).\n"
      "--on-failure runs for statuses 1 and 3, e.g. --on-failure 'notify-send \"Backup failed\"' runs\n"
      "  notify-send \"Backup failed\" PROJECT MESSAGE\n"
      "--json: {project, result, archive, files, archive_size, left_out: [text], message, started, finished};\n"
      "archive is null when none was written, archive_size in bytes, times ISO 8601 local time with the\n"
      "offset from UTC. With --dry-run: {project, dry_run, archive, archive_exists, would_interrupt, files,\n"
      "bytes, would_delete: [path], missing: [path]}; the status is the one the run would end with (0, 3\n"
      "or 7).");
  sub->callback([&state, options]() { RunCommand(state, [&]() { return RunBackupCommand(state, *options); }); });
}

// ---- schedule -------------------------------------------------------------------------------------------

volatile std::sig_atomic_t g_stop_requested = 0;

// Only sets the flag. The polling loop and the scheduler's ShouldStop read it.
extern "C" void OnStopSignal(int /*signal*/) {
  g_stop_requested = 1;
}

// What decides the schedule table: the listed projects and their stored kinds and values. A change (a
// project added, renamed, deleted or given another schedule) rebuilds the table, as a save in the window
// does; the scheduler's own writes ("Value", "NewDateTime") change none of it.
std::vector<std::string> ScheduleSignature(const app::Application& app) {
  platform::IniFile ini = app.ProjectFile();
  app::AppSettings settings;
  app::ProjectList projects;
  app::ReadSettings(ini, settings, projects);
  std::vector<std::string> signature;
  for (const std::string& name : projects.Names()) {
    std::string section = app::Trim(name);
    signature.push_back(name + "\n" + std::to_string(ini.ReadInteger(section, "BackupMode", 3)) + "\n" +
                        ini.ReadString(section, "StartTime_or_Increase", ""));
  }
  return signature;
}

// Takes over the settings a run reads (prompt, numbers, overwriting, log size, the scheduling switch) from
// project.ini, where the preferences of another front end may have changed them.
void RefreshSettings(app::Application& app) {
  app::AppSettings settings = app.Settings();
  app::ProjectList projects;
  app::ReadSettings(app.ProjectFile(), settings, projects);
  app.Settings() = settings;
}

// When the schedule's timer is not running, one line says so in place of the entries.
void PrintSchedule(const app::Application& app, std::ostream& out) {
  if (!app.Schedule().TimerRunning()) {
    out << "No project is scheduled.\n";
    return;
  }
  for (const app::ScheduleEntry& entry : app.Schedule().Entries()) {
    out << "  " << entry.project_name << ": next run " << entry.next_run.FormatDateTime() << "\n";
  }
}

// Texts for the scheduler's lines; BackupOutcomeName has the one-word forms for --json.
const char* OutcomeText(app::BackupOutcome outcome) {
  switch (outcome) {
    case app::BackupOutcome::kSucceeded:
      return "succeeded";
    case app::BackupOutcome::kNothingToBackUp:
      return "found nothing to back up";
    case app::BackupOutcome::kInterrupted:
      return "interrupted (the archive exists)";
    case app::BackupOutcome::kInvalid:
      return "refused (the project is not complete)";
    case app::BackupOutcome::kLocked:
      return "refused (another run holds the data folder)";
    case app::BackupOutcome::kFailed:
      return "failed";
    case app::BackupOutcome::kDeclined:
      return "declined";
    case app::BackupOutcome::kNoProject:
      return "not started (no project)";
  }
  return "";
}

struct ScheduleOptions {
  bool once = false;
  std::string on_failure;
};

// Refuses while the window runs on the data folder, then takes the scheduler's file lock so that
// only one kzb schedule runs per folder; both refusals come before app.Start. With --once it runs
// one tick and returns its status. Otherwise it ticks every kSchedulerPeriodMs until SIGINT or
// SIGTERM.
int RunScheduleCommand(CommandState& state, const ScheduleOptions& options) {
  Session session(state, /*assume_yes=*/false);
  app::Application& app = session.App();
  const std::string& data_dir = session.DataDir();
  if (app::WindowRunning(data_dir)) {
    std::cerr << "The Kestrova ZIP Backup window runs the scheduler of the data folder " << data_dir
              << "; close it before starting kzb schedule.\n";
    return kExitError;
  }
  // The lock object stays in scope for the whole command, including the polling loop.
  platform::FileLock scheduler_lock(app::SchedulerLockPath(data_dir));
  if (!scheduler_lock.Held()) {
    std::cerr << "Another kzb schedule runs on the data folder " << data_dir << ".\n";
    return kExitError;
  }

  app.Start();
  // The signature taken at start is the baseline the loop compares against.
  std::vector<std::string> signature = ScheduleSignature(app);
  // The handlers are in place before the start line is printed, so whoever waits for that line may stop
  // the scheduler at once.
  g_stop_requested = 0;
  // --once installs no handlers, so Ctrl-C during its single tick keeps the default behaviour.
  if (!options.once) {
    std::signal(SIGINT, OnStopSignal);
    std::signal(SIGTERM, OnStopSignal);
  }
  std::cout << Now() << " Scheduler started on " << data_dir << (options.once ? " (one tick)" : "") << "\n";
  PrintSchedule(app, std::cout);
  // The start line is printed even when scheduling is switched off; this note tells why nothing
  // will run.
  if (!app.Settings().scheduling_enabled) std::cout << "Scheduling is switched off (\"Enable schedule\").\n";
  std::cout << std::flush;

  // A failed run reaches --on-failure when it ends (below); an overdue project through its alert.
  session.Ui().OnAlert = [&options](app::AlertKind kind, const std::string& project, const std::string& text) {
    // Alerts of other kinds are ignored here. An overdue one is printed with a time stamp and
    // passed to --on-failure.
    if (kind != app::AlertKind::kOverdue) return;
    std::cout << Now() << " " << text << "\n" << std::flush;
    ReportFailure(options.on_failure, project, text);
  };
  app::BackupRun backup(app);
  app::Scheduler scheduler(app, backup);
  // The scheduler polls this, so a signal during a tick is seen by the scheduler as well as by the
  // loop below.
  scheduler.ShouldStop = []() { return g_stop_requested != 0; };
  scheduler.OnStart = [](const app::ScheduleEntry& entry) {
    std::cout << Now() << " Starting backup of project '" << entry.project_name << "'\n" << std::flush;
  };
  scheduler.OnEnd = [&options](const app::ScheduledStart& start) {
    // Three cases. A project gone from the list is skipped without --on-failure. One that could
    // not be loaded is reported. One that ran prints its outcome, plus, on success, the archive,
    // its size in Kb, the left-out count and any errors afterwards.
    if (!start.found) {
      std::cout << Now() << " Project '" << start.project << "' is no longer listed; skipped\n";
    } else if (!start.loaded) {
      std::cout << Now() << " Project '" << start.project << "' could not be loaded\n" << std::flush;
      ReportFailure(options.on_failure, start.project, "The project could not be loaded");
    } else {
      std::cout << Now() << " Backup of project '" << start.project << "' " << OutcomeText(start.result.outcome);
      if (start.result.outcome == app::BackupOutcome::kSucceeded) {
        std::cout << ": " << start.result.archive << " (" << start.result.size_kb << " Kb)";
        if (!start.result.left_out.empty()) {
          std::cout << ", " << start.result.left_out.size() << " not backed up";
        }
        if (!start.result.after_error.empty()) std::cout << ", with errors afterwards";
      }
      std::cout << "\n" << std::flush;
      if (RunFailed(start.result.outcome)) ReportFailure(options.on_failure, start.project, start.result.message);
    }
    std::cout << std::flush;
  };

  if (options.once) {
    app::TickReport report = scheduler.Tick();
    // A run lock that could not be taken means the tick did nothing. It is the only case that ends
    // --once before the starts are looked at.
    if (report.skipped == app::TickSkip::kLockFailed) {
      std::cerr << Now() << " " << report.failure << "\n";
      return kExitError;
    }
    if (report.starts.empty()) std::cout << Now() << " Nothing is due.\n";
    // A start that was not loaded counts as failed. A found and loaded one fails unless it
    // succeeded or was interrupted, so nothing to back up, declined, locked and invalid all give
    // kExitError here.
    bool failed = std::any_of(report.starts.begin(), report.starts.end(), [](const app::ScheduledStart& s) {
      return !s.loaded || (s.found && s.result.outcome != app::BackupOutcome::kSucceeded &&
                           s.result.outcome != app::BackupOutcome::kInterrupted);
    });
    return failed ? kExitError : kExitOk;
  }

  // The loop looks at the clock every 100 ms, so between ticks a stop request is seen within that
  // time.
  const auto period = std::chrono::milliseconds(app::kSchedulerPeriodMs);
  std::string lock_failure;
  auto next_tick = std::chrono::steady_clock::now() + period;
  while (g_stop_requested == 0) {
    // Example with a 30-second period: if next_tick is 60 s and the clock reads 125 s after a long
    // backup, next_tick becomes 125 s, not 90 s. The due times at 90 s and 120 s are therefore not
    // run one after another.
    if (std::chrono::steady_clock::now() < next_tick) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      continue;
    }
    // Ticks missed during a long backup are not made up one by one (a timer's ticks coalesce).
    next_tick = std::max(next_tick + period, std::chrono::steady_clock::now());
    try {
      // The signature is read on every tick. A change reloads the settings and rebuilds the table
      // through LoadSettings; otherwise only the settings are refreshed.
      std::vector<std::string> current = ScheduleSignature(app);
      if (current != signature) {
        signature = std::move(current);
        app.LoadSettings();
        std::cout << Now() << " The projects changed; schedule rebuilt\n";
        PrintSchedule(app, std::cout);
        std::cout << std::flush;
      } else {
        RefreshSettings(app);
      }
      const app::TickReport report = scheduler.Tick();
      // A run lock that cannot be taken holds every tick off: said once, and again when the cause changes.
      if (report.failure != lock_failure && !report.failure.empty()) {
        std::cerr << Now() << " " << report.failure << "\n";
      }
      lock_failure = report.failure;
    } catch (const std::exception& e) {
      // A tick that fails (project.ini unreadable for a moment) is reported; the scheduler goes on.
      std::cerr << Now() << " " << e.what() << "\n";
    }
  }
  // The default handlers are restored before the final line.
  std::signal(SIGINT, SIG_DFL);
  std::signal(SIGTERM, SIG_DFL);
  std::cout << Now() << " Scheduler stopped\n";
  return kExitOk;
}

void AddScheduleCommand(CLI::App& parent, CommandState& state) {
  auto options = std::make_shared<ScheduleOptions>();
  CLI::App* sub = parent.add_subcommand(
      "schedule", "Run the scheduler without the window: a tick every 30 seconds until interrupted");
  sub->add_flag("--once", options->once, "Run one tick now and end");
  sub->add_option("--on-failure", options->on_failure, kOnFailureHelp);
  sub->footer(
      "Each project runs once per due time. When the computer slept or was off past a due time, the\n"
      "project runs once when the scheduler runs again (not once for every missed interval), and its next\n"
      "due time is the first one after that moment. Each project's last run is kept in runs.ini in the data\n"
      "folder, so neither a restart, --once from cron, nor the window runs a due time again; a project\n"
      "every N minutes runs N minutes after its last run started. A project that never ran runs at the\n"
      "first tick once its time today has passed. --on-failure also runs when a scheduled project's last\n"
      "successful backup is older than three of its intervals (at least a day; \"Overdue after days\" in\n"
      "section Common sets another number of days), once until it succeeds again.\n"
      "Messages go to standard output (the journal under systemd: the package\n"
      "installs the user unit kzb-schedule.service, not enabled; 'systemctl --user enable --now\n"
      "kzb-schedule' starts it, 'journalctl --user -u kzb-schedule' shows what it did).\n"
      "Ctrl-C or SIGTERM ends the scheduler after the running backup.");
  sub->callback([&state, options]() { RunCommand(state, [&]() { return RunScheduleCommand(state, *options); }); });
}

// ---- archives and entries -------------------------------------------------------------------------------

void PrintTable(const std::vector<std::vector<std::string>>& rows, const std::vector<bool>& right_aligned,
                std::ostream& out) {
  // Column widths come from every row, the header included. right_aligned gives the column count,
  // so no row may have more cells than it has entries. Cells are joined by two blanks. Example: an
  // 8-character "Size(KB)" header and a cell "12" give six blanks before "12".
  std::vector<std::size_t> widths(right_aligned.size(), 0);
  for (const auto& row : rows) {
    for (std::size_t c = 0; c < row.size(); ++c) widths[c] = std::max(widths[c], row[c].size());
  }
  for (const auto& row : rows) {
    std::string line;
    for (std::size_t c = 0; c < row.size(); ++c) {
      const std::string& cell = row[c];
      const std::string pad(widths[c] - cell.size(), ' ');
      // The last column, when left-aligned, gets no padding.
      if (c + 1 == row.size() && !right_aligned[c]) {
        line += cell;  // no trailing blanks
      } else {
        line += right_aligned[c] ? pad + cell : cell + pad;
      }
      if (c + 1 < row.size()) line += "  ";
    }
    out << line << "\n";
  }
}

struct ArchivesOptions {
  std::string folder;
  std::string sort;
  bool descending = false;
  bool json = false;
};

// Works without a Session or the application core. It resolves the data folder, reads the settings
// from the project file only for the sort default, then lists and sorts the folder's archives.
// --sort sets column and direction together, so --sort alone sorts ascending even when the setting
// is descending; --descending alone changes only the direction.
int RunArchivesCommand(CommandState& state, const ArchivesOptions& options) {
  const std::string data_dir = app::ResolveDataDir(state.data_dir);
  app::AppSettings settings;
  app::ProjectList projects;
  app::ReadSettings(platform::IniFile(data_dir + app::kProjectFileName), settings, projects);
  app::SortField field = settings.sort_field;
  bool descending = settings.sort_descending;
  if (!options.sort.empty()) {
    // Any --sort other than name or size means date; the option check admits date as the only
    // other value.
    field = options.sort == "name"   ? app::SortField::kName
            : options.sort == "size" ? app::SortField::kSize
                                     : app::SortField::kDate;
    descending = options.descending;
  } else if (options.descending) {
    descending = true;
  }
  // A missing folder is an error. An existing folder with no archives still prints the header and
  // a total.
  if (!platform::DirectoryExists(options.folder)) {
    std::cerr << "Folder '" << options.folder << "' does not exist\n";
    return kExitError;
  }
  std::vector<app::ArchiveRow> rows = app::ArchiveBrowser::FindArchives(options.folder);
  app::SortArchiveRows(rows, field, descending);
  if (options.json) {
    Json archives = Json::array();
    for (const app::ArchiveRow& row : rows) {
      // JSON gives the size in bytes and a path made of the folder and the name. The text table
      // uses the row's own KB and date strings.
      archives.push_back({{"name", row.name},
                          {"path", platform::IncludeTrailingSeparator(options.folder) + row.name},
                          {"size", row.size_bytes},
                          {"modified", row.date_key.FormatDateTime()}});
    }
    PrintJson({{"folder", options.folder}, {"archives", archives}, {"count", rows.size()}});
    return kExitOk;
  }
  std::vector<std::vector<std::string>> table;
  table.push_back({"Filename", "Size(KB)", "Date"});
  for (const app::ArchiveRow& row : rows) table.push_back({row.name, row.size_kb, row.date});
  PrintTable(table, {false, true, false}, std::cout);
  std::cout << app::ArchiveBrowser::TotalLabel(rows.size()) << "\n";
  return kExitOk;
}

void AddArchivesCommand(CLI::App& parent, CommandState& state) {
  auto options = std::make_shared<ArchivesOptions>();
  CLI::App* sub = parent.add_subcommand("archives", "List the ZIP archives of a folder, as the Restore page does");
  sub->add_option("FOLDER", options->folder, "Folder of the archives")->required();
  sub->add_option("--sort", options->sort, "Sort column (default: the setting in project.ini)")
      ->check(CLI::IsMember({"name", "size", "date"}));
  sub->add_flag("--descending", options->descending, "Sort in descending order");
  sub->add_flag("--json", options->json, "One JSON document (see below)");
  sub->footer(
      "--json: {folder, archives: [{name, path, size, modified}], count}; size in bytes, modified as\n"
      "\"yyyy-mm-dd HH:mm:ss\" local time; in the listing's order.");
  sub->callback([&state, options]() { RunCommand(state, [&]() { return RunArchivesCommand(state, *options); }); });
}

int RunEntriesCommand(CommandState& state, const std::string& archive, bool json) {
  if (!state.data_dir.empty()) app::ResolveDataDir(state.data_dir);  // a bad --data-dir is an error here too
  if (!platform::FileExists(archive)) {
    std::cerr << "Archive '" << archive << "' does not exist\n";
    return kExitError;
  }
  zip::TVCLUnZip reader;
  // A damaged archive lists what its local headers still hold; the report below says it is damaged.
  reader.OnInCompleteZip = [](zip::TVCLUnZip&, zip::TIncompleteZipMode& mode) {
    mode = zip::TIncompleteZipMode::izAssumeBad;
  };
  // The damage flag and the problem report are read from the same reader after the listing.
  std::vector<app::EntryRow> rows = app::ReadArchiveEntries(reader, archive);
  if (json) {
    Json entries = Json::array();
    for (const app::EntryRow& row : rows) {
      // compressed_size is text in the row and is converted with std::stoll for JSON; the table
      // prints the text unchanged.
      entries.push_back({{"name", row.name}, {"path", row.path}, {"compressed_size", std::stoll(row.compressed_size)}});
    }
    PrintJson({{"archive", archive},
               {"entries", entries},
               {"count", rows.size()},
               {"damaged", reader.ArchiveDamaged()},
               {"problems", reader.Report().Lines(reader.Count())}});
    return reader.ArchiveDamaged() ? kExitDamaged : kExitOk;
  }
  std::vector<std::vector<std::string>> table;
  table.push_back({"Filename", "Size(B)", "Path"});
  for (const app::EntryRow& row : rows) {
    // Names and paths pass through PrintableName for the terminal; the JSON output keeps them as
    // read.
    table.push_back({zip::PrintableName(row.name), row.compressed_size, zip::PrintableName(row.path)});
  }
  PrintTable(table, {false, true, false}, std::cout);
  std::cout << app::ArchiveBrowser::TotalLabel(rows.size()) << "\n";
  // Problems go to standard error after the table and total, so standard output holds only the
  // listing.
  for (const std::string& line : reader.Report().Lines(reader.Count())) std::cerr << line << "\n";
  // A damaged archive still has its entries listed, but the command returns kExitDamaged.
  return reader.ArchiveDamaged() ? kExitDamaged : kExitOk;
}

void AddEntriesCommand(CLI::App& parent, CommandState& state) {
  auto archive = std::make_shared<std::string>();
  auto json = std::make_shared<bool>(false);
  CLI::App* sub = parent.add_subcommand("entries", "List the entries of an archive, as the Restore page does");
  sub->add_option("ARCHIVE", *archive, "The archive")->required();
  sub->add_flag("--json", *json, "One JSON document (see below)");
  sub->footer(
      "--json: {archive, entries: [{name, path, compressed_size}], count, damaged, problems: [text]};\n"
      "path is the entry's folder with its trailing /, or \"\"; compressed_size in bytes.");
  sub->callback(
      [&state, archive, json]() { RunCommand(state, [&]() { return RunEntriesCommand(state, *archive, *json); }); });
}

// ---- restore --------------------------------------------------------------------------------------------

struct RestoreOptions {
  std::string archive;
  std::string dest;
  std::string overwrite = "never";
  bool no_folders = false;
  std::string password;
  bool password_given = false;
  bool yes = false;
  bool json = false;
  int threads = -1;  // -1: the "Threads" setting
};

std::string RestoreOutcomeName(app::RestoreOutcome outcome) {
  // Any outcome other than the four named here becomes "error".
  switch (outcome) {
    case app::RestoreOutcome::kSucceeded:
      return "succeeded";
    case app::RestoreOutcome::kFailed:
      return "failed";
    case app::RestoreOutcome::kDeclined:
      return "declined";
    case app::RestoreOutcome::kLocked:
      return "locked";
    default:
      return "error";
  }
}

Json RestoreJson(const app::RestoreResult& result, const std::string& dest, const std::string& started,
                 const std::string& finished) {
  const app::RestoreCounts& c = result.counts;
  // Carriage returns in problem texts become newlines. archive_size is 0 when the archive is gone
  // at the time of the check.
  Json problems = Json::array();
  for (const std::string& problem : result.problems) problems.push_back(app::CarriageReturnsToNewlines(problem));
  return {{"archive", result.archive},
          {"destination", dest},
          {"result", RestoreOutcomeName(result.outcome)},
          {"restored", c.restored},
          {"replaced", c.replaced},
          {"left", c.Left()},
          {"left_newer", c.left_newer},
          {"left_kept", c.left_kept},
          {"failed", c.failed},
          {"bytes", c.bytes},
          {"archive_size", platform::FileExists(result.archive) ? platform::FileSize(result.archive) : 0},
          {"started", started},
          {"finished", finished},
          {"problems", problems}};
}

// Checks the archive before a Session exists, so a wrong path fails without starting the
// application. A password is asked only when --password was not typed and the archive holds
// encrypted entries; a typed empty --password is used as it is. The run gets the archive's
// expanded path, and the JSON reports the destination expanded too.
int RunRestoreCommand(CommandState& state, const RestoreOptions& options) {
  CatchInterrupts();
  if (!platform::FileExists(options.archive)) {
    std::cerr << "Archive '" << options.archive << "' does not exist\n";
    return kExitError;
  }
  Session session(state, options.yes, options.json ? std::cerr : std::cout);
  app::Application& app = session.App();
  app.Start();
  if (options.threads >= 0) app.Settings().threads = options.threads;
  const std::string started = IsoTime(app.GetClock().Now());
  zip::TVCLUnZip reader;
  app::RestoreRun run(app, reader);
  run.SetDestDir(options.dest);
  run.SetOverwriteMode(OverwriteModeOf(options.overwrite));
  // --no-folders turns folder names off, so every entry lands directly in the destination.
  run.SetUseFolderNames(!options.no_folders);
  const bool ask = !options.password_given && HoldsEncryptedEntries(options.archive);
  run.SetPassword(ask ? PasswordToOpen(state, false, "") : options.password);

  ProgressLine progress(!state.quiet);
  session.Ui().BeforeOutput = [&progress] { progress.Finish(); };
  reader.SetDoProcessMessages(true);
  // As in backup, throwing from the message hook ends the restore after Ctrl-C. The command then
  // returns kExitCancelled without JSON.
  reader.OnProcessMessages = [](zip::TVCLUnZip&) { ThrowIfInterrupted(); };
  if (progress.Enabled()) {
    reader.OnStartUnZipInfo = [&progress](zip::TVCLUnZip&, int, std::int64_t total_bytes, bool&) {
      progress.SetTotal(total_bytes);
    };
    reader.OnStartUnZip = [&progress](zip::TVCLUnZip&, int, std::string& fname, bool&) {
      progress.SetFile(zip::PrintableName(fname));
    };
    run.OnProgress = [&progress](int percent) { progress.SetPercent(percent); };
  }
  app::RestoreResult result = run.RestoreArchive(platform::ExpandFileName(options.archive));
  progress.Finish();
  if (Interrupted()) return kExitCancelled;
  if (options.json) {
    PrintJson(RestoreJson(result, platform::ExpandFileName(options.dest), started, IsoTime(app.GetClock().Now())));
  }
  // Every outcome but success, declined included, ends with kExitError. Declined also prints a
  // line saying the restore did not start.
  switch (result.outcome) {
    case app::RestoreOutcome::kSucceeded:
      return kExitOk;
    case app::RestoreOutcome::kDeclined:
      std::cerr << "Restore not started.\n";
      return kExitError;
    default:
      return kExitError;
  }
}

void AddRestoreCommand(CLI::App& parent, CommandState& state) {
  auto options = std::make_shared<RestoreOptions>();
  CLI::App* sub = parent.add_subcommand("restore", "Restore every entry of an archive into a folder");
  sub->add_option("ARCHIVE", options->archive, "The archive")->required();
  sub->add_option("--dest", options->dest, "Destination folder")->required();
  sub->add_option("--overwrite", options->overwrite, "What to do with existing files (default: never)")
      ->check(CLI::IsMember({"prompt", "always", "never", "newer", "older"}));
  sub->add_flag("--no-folders", options->no_folders, "Put every file directly into the destination");
  auto* password = sub->add_option("--password", options->password, "Password of encrypted entries");
  sub->add_flag("--yes", options->yes, "Answer yes to the questions");
  sub->add_option("--threads", options->threads,
                  "Decompress on this many threads (default: the \"Threads\" setting, else one per core)")
      ->check(CLI::Range(1, 256));
  sub->add_flag("--json", options->json,
                "One JSON document on standard output (see below); messages go to standard error");
  sub->footer(
      "Exit status: 0 every file was restored or left as it was as asked, 1 a file could not be restored or\n"
      "the restore failed.\n"
      "--json: {archive, destination, result, restored, replaced, left, left_newer, left_kept, failed, bytes,\n"
      "archive_size, started, finished, problems: [text]}; left counts the files the overwrite rule kept\n"
      "(left_newer: the file there is as new or newer, left_kept: kept as asked); bytes restored and\n"
      "archive_size in bytes; times ISO 8601 local time with the offset from UTC.");
  sub->callback([&state, options, password]() {
    // Read from the option's count after parsing, so an empty --password still counts as given and
    // no prompt follows.
    options->password_given = password->count() > 0;
    RunCommand(state, [&]() { return RunRestoreCommand(state, *options); });
  });
}

}  // namespace

void AddRunCommands(CLI::App& app, CommandState& state) {
  AddBackupCommand(app, state);
  AddScheduleCommand(app, state);
  AddArchivesCommand(app, state);
  AddEntriesCommand(app, state);
  AddRestoreCommand(app, state);
}

}  // namespace kzb::cli
