// kzb projects, show, add, edit, rename, copy, delete and log: the project store from the command line.
// Every command runs the same application core as the window: add goes through the wizard's checks and
// its Finish write, edit through the panel and the project save, rename, copy and delete through the
// project commands. Commands that change files refuse while the window runs on the same data folder,
// because the window writes the project list back when it closes.
#include <CLI/CLI.hpp>

#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "app/common/data_dir.h"
#include "app/common/text_utils.h"
#include "app/project/archive_naming.h"
#include "app/project/project_store.h"
#include "app/schedule/schedule_table.h"
#include "app/session/application.h"
#include "cli/cli_session.h"
#include "cli/cli_user_interface.h"
#include "cli/command_runner.h"
#include "cli/commands.h"
#include "cli/json_output.h"
#include "platform/date_time.h"
#include "platform/file_system.h"
#include "platform/path.h"
#include "platform/system.h"
#include "zip/filelist/match_pattern.h"

namespace kzb::cli {

namespace {

// The project options shared by add and edit; the turn-off switches exist for edit only.
struct ProjectOptions {
  // Each value is one include entry. When --include appears at all, ApplyProjectOptions replaces
  // the whole stored list with these, made absolute, so an edit cannot add one entry without
  // repeating the others.
  std::vector<std::string> include;
  std::vector<std::string> exclude;
  // Made absolute and given a trailing separator before the panel stores it as the save path.
  std::string dest;
  std::string prefix;
  std::string suffix;
  // Like every option that has a pointer in Given, this initial value reaches the project only
  // when the option was typed. Otherwise the value the wizard page or the loaded project holds
  // stays.
  int next = 1;
  int step = 1;
  // Flags carry no Given pointer. ApplyProjectOptions acts on a flag whenever it is true, and a
  // false flag leaves its field alone.
  bool no_recurse = false;
  // With --ask-password this is filled in the subcommand's callback from PasswordToSet before the
  // command runs, so both ways of giving a password end up here.
  std::string password;
  std::string encryption;
  std::string comment;
  bool no_paths = false;
  int level = 6;
  int keep = 50;
  bool no_verify = false;
  int verify_days = app::kDefaultVerifyDays;
  // Kept as the typed text. DateTimeValidator has already parsed it once, and ApplyProjectOptions
  // parses it again into the threshold.
  std::string newer_than;
  bool since_last = false;
  // Time text accepted by TimeValidator; only its time of day is stored in the project.
  std::string daily;
  int every = 20;
  // After WeekdayValidator this holds the weekday table's spelling, not the text as typed.
  std::string weekly;
  // edit only
  bool recurse = false;
  bool verify = false;
  bool paths = false;
  bool no_password = false;
  bool no_comment = false;
  bool no_exclude = false;
  bool no_newer_than = false;
  bool no_schedule = false;
  // Registered for add as well as edit. It excludes --password, so a password comes from one
  // source only.
  bool ask_password = false;

  // The options the command line gave (an option's count tells whether it was given).
  struct Given {
    // Filled by AddProjectOptions. A null pointer reads as not given in WasGiven, so options never
    // registered change nothing but what their flags set.
    CLI::Option* include = nullptr;
    CLI::Option* exclude = nullptr;
    CLI::Option* dest = nullptr;
    CLI::Option* prefix = nullptr;
    CLI::Option* suffix = nullptr;
    CLI::Option* next = nullptr;
    CLI::Option* step = nullptr;
    CLI::Option* password = nullptr;
    CLI::Option* encryption = nullptr;
    CLI::Option* comment = nullptr;
    CLI::Option* level = nullptr;
    CLI::Option* keep = nullptr;
    CLI::Option* verify_days = nullptr;
    CLI::Option* newer_than = nullptr;
    CLI::Option* daily = nullptr;
    CLI::Option* every = nullptr;
    CLI::Option* weekly = nullptr;
  } given;
};

// count() is how many times CLI11 matched the option on this command line. Zero means the field
// still holds its initial value.
bool WasGiven(const CLI::Option* option) {
  return option != nullptr && option->count() > 0;
}

// A CLI11 validator accepts by returning an empty string and rejects by returning the error text.
// Here the parse's exception text becomes that message, and the value is left as typed. The second
// argument is the description CLI11 shows for the value.
CLI::Validator TimeValidator() {
  return CLI::Validator(
      [](std::string& text) -> std::string {
        try {
          platform::DateTime::ParseTime(text);
        } catch (const platform::EConvertError& e) {
          return e.what();
        }
        return "";
      },
      "HH:mm:ss");
}

// Same pattern for a date with a time. The description is quoted because the value holds a space
// and must reach the program as one shell word.
CLI::Validator DateTimeValidator() {
  return CLI::Validator(
      [](std::string& text) -> std::string {
        try {
          platform::DateTime::ParseDateTime(text);
        } catch (const platform::EConvertError& e) {
          return e.what();
        }
        return "";
      },
      "\"yyyy-mm-dd HH:mm:ss\"");
}

// Unlike the two validators above, this one rewrites its input. A trimmed, case-insensitive match
// is replaced by the table's name, so later lookups of o.weekly always see the table's own
// spelling.
CLI::Validator WeekdayValidator() {
  return CLI::Validator(
      [](std::string& text) -> std::string {
        auto index = app::WeekdayIndexNoCase(app::Trim(text));
        if (!index) return "'" + text + "' is not a weekday (Sunday to Saturday)";
        text = std::string(app::kWeekdayNames[static_cast<std::size_t>(*index)]);
        return "";
      },
      "DAY");
}

// Registers the options on one subcommand and keeps the Option pointers in o.given, so later code
// can tell typed values from initial ones. CLI11 writes into o's fields during the parse, so o
// must outlive it. With for_edit, each setting that is a flag also gets its opposite, and each
// list or text gets a switch that turns it off.
void AddProjectOptions(CLI::App* sub, ProjectOptions& o, bool for_edit) {
  auto& g = o.given;
  g.include = sub->add_option("--include", o.include, "Files to back up: file names or folder/mask entries");
  g.exclude = sub->add_option("--exclude", o.exclude, "Files to leave out: file names or folder/mask entries");
  g.dest = sub->add_option("--dest", o.dest, "Destination folder of the archives");
  g.prefix = sub->add_option("--prefix", o.prefix, "First part of every archive name");
  g.suffix = sub->add_option("--suffix", o.suffix, "What follows the prefix: none, date or number")
                 ->check(CLI::IsMember({"none", "date", "number"}));
  g.next = sub->add_option("--next", o.next, "Next running number (1 to 1000)")->check(CLI::Range(1, 1000));
  g.step = sub->add_option("--step", o.step, "Added to the number after each backup (1 to 1000)")
               ->check(CLI::Range(1, 1000));
  // Flag pointers such as this one are kept only so the edit-only opposites can be tied to them
  // with excludes.
  auto* no_recurse = sub->add_flag("--no-recurse", o.no_recurse, "Do not look for the files in subfolders");
  g.password = sub->add_option("--password", o.password,
                               "Encrypt the archives with this password (every user can read it in the process "
                               "list; prefer --ask-password)");
  // The password itself is read in the subcommand's callback, not here. excludes makes CLI11
  // reject a command line that also has --password.
  sub->add_flag("--ask-password", o.ask_password,
                "Encrypt the archives with a password from --password-file or KZB_PASSWORD, else asked twice "
                "without echo on the terminal")
      ->excludes(g.password);
  // The help text differs because add starts from the wizard's fields, while edit starts from the
  // stored project.
  g.encryption = sub->add_option("--encryption", o.encryption,
                                 for_edit ? "Cipher of a password: aes256 or zipcrypto (traditional, weak)"
                                          : "Cipher of a password: aes256 (default) or zipcrypto (traditional, weak)")
                     ->check(CLI::IsMember({"aes256", "zipcrypto"}));
  g.comment = sub->add_option("--comment", o.comment, "Give the archives this comment");
  auto* no_paths = sub->add_flag("--no-paths", o.no_paths, "Store names without path information");
  g.level = sub->add_option("--level", o.level, "Compression level 0 to 9")->check(CLI::Range(0, 9));
  g.keep = sub->add_option("--keep", o.keep, "Number of archives kept (2 to 50000)")->check(CLI::Range(2, 50000));
  auto* no_verify =
      sub->add_flag("--no-verify", o.no_verify, "Do not read each new archive back before older ones are deleted");
  g.verify_days = sub->add_option("--verify-days", o.verify_days,
                                  "A scheduled run also checks the newest older archive every N days (0: never, "
                                  "up to 3650; default 7)")
                      ->check(CLI::Range(app::kMinVerifyDays, app::kMaxVerifyDays));
  g.newer_than = sub->add_option("--newer-than", o.newer_than, "Only files modified at or after this time")
                     ->check(DateTimeValidator());
  auto* since_last = sub->add_flag("--since-last", o.since_last, "Only files modified since the last backup");
  // A fixed date and following the last backup both decide the same threshold, so giving both is a
  // parse error.
  g.newer_than->excludes(since_last);
  g.daily = sub->add_option("--daily", o.daily, "Run every day at this time")->check(TimeValidator());
  g.every = sub->add_option("--every", o.every, "Run every N minutes (2 to 1000)")->check(CLI::Range(2, 1000));
  g.weekly = sub->add_option("--weekly", o.weekly, "Run every week on this day at 12:00:00")->check(WeekdayValidator());
  // The three schedule kinds exclude each other pairwise, so at most one of them reaches
  // ApplyProjectOptions.
  g.daily->excludes(g.every)->excludes(g.weekly);
  g.every->excludes(g.weekly);
  // Each opposite excludes its partner. ApplyProjectOptions therefore never sees --recurse with
  // --no-recurse, --no-exclude with --exclude, or --no-schedule with a schedule, and the order of
  // its tests never has to choose between them.
  if (for_edit) {
    sub->add_flag("--recurse", o.recurse, "Look for the files in subfolders too")->excludes(no_recurse);
    sub->add_flag("--paths", o.paths, "Store full path information")->excludes(no_paths);
    sub->add_flag("--verify", o.verify, "Read each new archive back before older ones are deleted")
        ->excludes(no_verify);
    sub->add_flag("--no-password", o.no_password, "Do not encrypt the archives")->excludes(g.password);
    sub->add_flag("--no-comment", o.no_comment, "Give the archives no comment")->excludes(g.comment);
    sub->add_flag("--no-exclude", o.no_exclude, "Empty the exclude list")->excludes(g.exclude);
    sub->add_flag("--no-newer-than", o.no_newer_than, "Take files of any age")
        ->excludes(g.newer_than)
        ->excludes(since_last);
    sub->add_flag("--no-schedule", o.no_schedule, "Do not run unattended")
        ->excludes(g.daily)
        ->excludes(g.every)
        ->excludes(g.weekly);
  }
}

// Entries and folders typed relative to the current directory are stored as absolute paths, as the
// selection dialogs would give them.
std::string Absolute(const std::string& path) {
  return platform::IsAbsolutePath(path) ? path : platform::ExpandFileName(path);
}

// Copies onto the panel only what the command line gave, leaving every other field as the wizard
// page or the loaded project holds it. Most fields are written directly. The schedule kind,
// destination, prefix, suffix, step and next number go through panel setters instead.
void ApplyProjectOptions(const ProjectOptions& o, app::ProjectPanel& panel) {
  const auto& g = o.given;
  app::ProjectFields& f = panel.MutableFields();
  if (WasGiven(g.include)) {
    f.include_entries.clear();
    for (const auto& entry : o.include) f.include_entries.push_back(Absolute(entry));
  }
  if (WasGiven(g.exclude)) {
    f.exclude_entries.clear();
    for (const auto& entry : o.exclude) f.exclude_entries.push_back(Absolute(entry));
  }
  if (o.no_exclude) f.exclude_entries.clear();
  if (o.no_recurse) f.recurse = false;
  if (o.recurse) f.recurse = true;
  // The password and its confirmation get the same text, so a match check between them passes.
  // With --ask-password, o.password already holds what PasswordToSet returned.
  if (WasGiven(g.password) || o.ask_password) {
    f.use_password = true;
    f.password = o.password;
    f.confirm_password = o.password;
  }
  // --no-password only switches encryption off; the password text already in the fields is left
  // there.
  if (o.no_password) f.use_password = false;
  if (WasGiven(g.encryption)) {
    // Any value other than "zipcrypto" maps to AES-256, and the IsMember check leaves "aes256" as
    // the only such value.
    f.encryption = o.encryption == "zipcrypto" ? app::EncryptionKind::kZipCrypto : app::EncryptionKind::kAes256;
  }
  if (WasGiven(g.comment)) {
    f.use_comment = true;
    f.comment = o.comment;
  }
  if (o.no_comment) f.use_comment = false;
  if (o.no_paths) f.store_paths = false;
  if (o.paths) f.store_paths = true;
  if (WasGiven(g.level)) f.pack_level = o.level;
  if (WasGiven(g.keep)) f.keep_count = o.keep;
  if (o.no_verify) f.verify_after_backup = false;
  if (o.verify) f.verify_after_backup = true;
  if (WasGiven(g.verify_days)) f.verify_days = o.verify_days;
  if (WasGiven(g.newer_than)) {
    f.newer_than = true;
    f.threshold_follows_last_backup = false;
    // The validator already parsed this same text. The follows-last-backup switch is cleared so
    // that the fixed date is what counts.
    f.SetThreshold(platform::DateTime::ParseDateTime(o.newer_than));
  }
  // The stored threshold value is left as it was; only the switch to follow the last backup is
  // set.
  if (o.since_last) {
    f.newer_than = true;
    f.threshold_follows_last_backup = true;
  }
  // Turns the filter off but keeps the threshold and the follows-last-backup switch as stored.
  if (o.no_newer_than) f.newer_than = false;
  if (WasGiven(g.daily)) {
    panel.SetScheduleKind(app::ScheduleKind::kDailyOnce);
    // TimePart keeps only the time of day of the parsed value.
    f.schedule_time = platform::DateTime::ParseTime(o.daily).TimePart();
  }
  if (WasGiven(g.every)) {
    panel.SetScheduleKind(app::ScheduleKind::kEveryMinutes);
    f.schedule_minutes = o.every;
  }
  if (WasGiven(g.weekly)) {
    // The day is stored before the kind is switched. The validator's spelling makes this lookup
    // find a weekday.
    f.schedule_weekday = app::WeekdayIndexNoCase(o.weekly);
    panel.SetScheduleKind(app::ScheduleKind::kWeekly);
  }
  // Comes after the three kinds, but excludes keeps it from ever meeting any of them.
  if (o.no_schedule) panel.SetScheduleKind(app::ScheduleKind::kNone);
  // Naming inputs last, each rebuilding the archive name as the panel does.
  if (WasGiven(g.dest)) panel.SetSavePath(platform::IncludeTrailingSeparator(Absolute(o.dest)));
  if (WasGiven(g.prefix)) panel.SetPrefix(o.prefix);
  if (WasGiven(g.suffix)) {
    panel.SetSuffixKind(o.suffix == "none"   ? app::SuffixKind::kNone
                        : o.suffix == "date" ? app::SuffixKind::kDate
                                             : app::SuffixKind::kNumber);
  }
  // The step is set before the next number. Both go through setters like the other naming inputs.
  if (WasGiven(g.step)) panel.SetNumberStep(o.step);
  if (WasGiven(g.next)) panel.SetNextNumber(o.next);
}

// The entry's folder (a pattern, its recursion prefix taken off) or the entry itself exists.
bool IncludeEntryExists(const std::string& entry) {
  std::string path = entry;
  if (!path.empty() && (path[0] == '|' || path[0] == '>')) path.erase(0, 1);
  if (!zip::HasWildcard(path)) return platform::FileExists(path) || platform::DirectoryExists(path);
  const std::string folder = platform::ExtractFilePath(path);
  return folder.empty() || platform::DirectoryExists(folder);
}

// The checks of add and edit beyond the project's own: a prefix that would put the archives elsewhere
// is refused (false, after the message); include entries and a destination that do not exist (yet) are
// only warned about, since a folder may be mounted or made later.
bool CheckProjectOptions(const char* command, const ProjectOptions& o, const app::ProjectFields& fields,
                         bool prefix_is_new) {
  // add always passes true. edit passes true only when --prefix was typed, so a stored prefix the
  // command did not touch is not checked again. The prefix is trimmed before PrefixProblem sees
  // it.
  if (prefix_is_new) {
    if (std::optional<std::string> problem = app::PrefixProblem(app::Trim(fields.prefix))) {
      std::cerr << "kzb " << command << ": " << *problem << "\n";
      return false;
    }
  }
  // Goes over the stored, already absolute entries, and only when --include was typed, so editing
  // other fields never warns about entries the project already had.
  if (WasGiven(o.given.include)) {
    for (const std::string& entry : fields.include_entries) {
      if (!IncludeEntryExists(entry)) {
        std::cerr << "kzb " << command << ": warning: include entry '" << entry << "' does not exist\n";
      }
    }
  }
  // save_path already carries the trailing separator SetSavePath was given.
  if (WasGiven(o.given.dest) && !platform::DirectoryExists(fields.save_path)) {
    std::cerr << "kzb " << command << ": warning: destination folder '" << fields.save_path
              << "' does not exist; backups fail until it does\n";
  }
  // Warnings never change the result; only the prefix refusal returns false.
  return true;
}

const char* YesNo(bool value) {
  return value ? "yes" : "no";
}

// Appended to values the window would show greyed out; the value itself is still printed.
std::string Disabled(bool enabled) {
  return enabled ? "" : " (disabled)";
}

// Prints the project already loaded into the panel, so it must follow LoadSelectedProject. Each
// line is "Label: value".
void PrintProject(const app::Application& app, std::ostream& out) {
  const app::ProjectPanel& panel = app.Panel();
  const app::ProjectFields& f = panel.Fields();
  // Indexed by the enum's integer value, so this order must match SuffixKind's.
  static const char* const kSuffixNames[] = {"none", "date", "number"};
  out << "Project: " << app.Projects().SelectedName() << "\n";
  out << "Prefix: " << f.prefix << "\n";
  out << "Suffix: " << kSuffixNames[static_cast<int>(f.suffix_kind)] << "\n";
  out << "Next number: " << f.next_number << Disabled(panel.NumberFieldsEnabled()) << "\n";
  out << "Next increase: " << f.number_step << Disabled(panel.NumberFieldsEnabled()) << "\n";
  out << "Destination: " << f.save_path << "\n";
  out << "Filename: " << f.archive_name << "\n";
  // An empty list prints one "(none)" line; otherwise there is one labelled line per entry.
  if (f.include_entries.empty()) out << "Include: (none)\n";
  for (const auto& entry : f.include_entries) out << "Include: " << entry << "\n";
  if (f.exclude_entries.empty()) out << "Exclude: (none)\n";
  for (const auto& entry : f.exclude_entries) out << "Exclude: " << entry << "\n";
  out << "Include subdirectories: " << YesNo(f.recurse) << "\n";
  out << "Only files newer than: " << YesNo(f.newer_than) << "\n";
  out << "Threshold: " << f.Threshold().FormatDateTime() << Disabled(panel.ThresholdFieldsEnabled()) << "\n";
  out << "Use last backup date: " << YesNo(f.threshold_follows_last_backup) << Disabled(panel.UseLastBackupEnabled())
      << "\n";
  out << "Use password: " << YesNo(f.use_password) << "\n";
  out << "Password in keyring: " << YesNo(f.password_in_keyring) << "\n";
  // Only whether a password is set is printed, never its text.
  out << "Password: " << (f.password.empty() ? "(empty)" : "(set)") << Disabled(panel.PasswordFieldsEnabled()) << "\n";
  out << "Encryption: " << (f.encryption == app::EncryptionKind::kAes256 ? "AES-256" : "traditional (ZipCrypto)")
      << Disabled(panel.PasswordFieldsEnabled()) << "\n";
  out << "Save full path information: " << YesNo(f.store_paths) << "\n";
  out << "Add comment: " << YesNo(f.use_comment) << "\n";
  out << "Comment: " << f.comment << Disabled(panel.CommentFieldEnabled()) << "\n";
  out << "Compression level: " << f.pack_level << "\n";
  out << "Keep the last: " << f.keep_count << "\n";
  out << "Verify after backup: " << YesNo(f.verify_after_backup) << "\n";
  // A verify_days of 0 prints "never"; 7 prints "7 days".
  out << "Check older archives every: "
      << (f.verify_days == 0 ? std::string("never") : std::to_string(f.verify_days) + " days") << "\n";
  std::string schedule = "none";
  switch (f.schedule_kind) {
    case app::ScheduleKind::kDailyOnce:
      schedule = "daily at " + f.schedule_time.FormatTime();
      break;
    case app::ScheduleKind::kEveryMinutes:
      schedule = "every " + std::to_string(f.schedule_minutes) + " minutes";
      break;
    case app::ScheduleKind::kWeekly:
      // A weekly schedule with no stored day prints "(no day)" in place of a weekday.
      schedule = "weekly on " + (f.schedule_weekday ? f.ScheduleValueText() : "(no day)");
      break;
    case app::ScheduleKind::kNone:
      break;
  }
  out << "Schedule: " << schedule << "\n";
}

// Lists every project in the list's order. The schedule kind and value are read straight from the
// project file's sections, the run records once before the loop, and "now" once from the
// application's clock, so every row's due test uses the same moment.
int ListProjects(Session& session, bool json) {
  app::Application& app = session.App();
  app.LoadSettings(false);
  platform::IniFile ini = app.ProjectFile();
  const app::RunRecords records = app.ReadRunRecords();
  const platform::DateTime now = app.GetClock().Now();
  Json projects = Json::array();
  auto iso = [](const std::optional<platform::DateTime>& time) {
    return time ? Json(app::FormatLocalIso(*time)) : Json();
  };
  for (const std::string& name : app.Projects().Names()) {
    // A missing BackupMode reads as 3 and a missing value as empty, the same defaults
    // ScheduleSignature in the run commands uses.
    std::int64_t kind = ini.ReadInteger(name, "BackupMode", 3);
    std::string value = ini.ReadString(name, "StartTime_or_Increase", "");
    app::RunStatus status = app.RunStatusOf(name, records);
    // A next run is dropped for a kind that is not a scheduled one, so such a row shows "-" in
    // text and null in JSON.
    if (!app::IsScheduledKind(kind)) status.next_run.reset();
    const std::string next = status.next_run ? status.next_run->FormatDateTime() : "-";
    if (json) {
      const app::RunRecord* record = records.Find(name);
      std::optional<platform::DateTime> last_success;
      if (record != nullptr && record->last_success) {
        // The record keeps the last success as Unix time; it is converted here so it can be
        // printed like the other times.
        last_success = platform::DateTime::FromUnixTime(*record->last_success);
      }
      projects.push_back(
          {{"name", name},
           {"schedule", app::DescribeSchedule(kind, value)},
           {"next_run", iso(status.next_run)},
           {"next_run_due", status.next_run ? Json(*status.next_run < now) : Json()},
           {"last_run", iso(status.last_start)},
           {"last_result", status.last_start ? Json(status.result) : Json()},
           {"last_message", status.last_start ? Json(status.message) : Json()},
           {"last_success", iso(last_success)},
           {"last_archive", record != nullptr && !record->archive.empty() ? Json(record->archive) : Json()},
           {"last_verified",
            record != nullptr && !record->last_verified.empty() ? Json(record->last_verified) : Json()}});
    } else {
      // The first three columns as they always were; last run and its result follow.
      std::cout << name << "\t" << app::DescribeSchedule(kind, value) << "\t" << next << "\t"
                << (status.last_start ? status.last_start->FormatDateTime() : "-") << "\t"
                << (status.last_start ? status.result : "never") << "\n";
    }
  }
  // In JSON mode nothing is printed until every row is built, so the output is a single document.
  if (json) PrintJson({{"projects", projects}});
  return kExitOk;
}

// Gives the same texts as the schedule line of PrintProject, for the JSON "schedule" field.
std::string ScheduleText(const app::ProjectFields& f) {
  switch (f.schedule_kind) {
    case app::ScheduleKind::kDailyOnce:
      return "daily at " + f.schedule_time.FormatTime();
    case app::ScheduleKind::kEveryMinutes:
      return "every " + std::to_string(f.schedule_minutes) + " minutes";
    case app::ScheduleKind::kWeekly:
      return "weekly on " + (f.schedule_weekday ? f.ScheduleValueText() : "(no day)");
    case app::ScheduleKind::kNone:
      break;
  }
  return "none";
}

// Mirrors PrintProject field by field in machine-readable form. The password is reduced to
// password_set, and the enums become the words the show command's footer lists.
Json ProjectJson(const app::Application& app) {
  const app::ProjectFields& f = app.Panel().Fields();
  static const char* const kSuffixNames[] = {"none", "date", "number"};
  return {{"name", app.Projects().SelectedName()},
          {"prefix", f.prefix},
          {"suffix", kSuffixNames[static_cast<int>(f.suffix_kind)]},
          {"next_number", f.next_number},
          {"number_step", f.number_step},
          {"destination", f.save_path},
          {"filename", f.archive_name},
          {"include", f.include_entries},
          {"exclude", f.exclude_entries},
          {"recurse", f.recurse},
          {"newer_than", f.newer_than},
          {"threshold", f.Threshold().FormatDateTime()},
          {"threshold_follows_last_backup", f.threshold_follows_last_backup},
          {"use_password", f.use_password},
          {"password_set", !f.password.empty()},
          {"password_in_keyring", f.password_in_keyring},
          {"encryption", f.encryption == app::EncryptionKind::kAes256 ? "aes256" : "zipcrypto"},
          {"store_paths", f.store_paths},
          {"use_comment", f.use_comment},
          {"comment", f.comment},
          {"level", f.pack_level},
          {"keep", f.keep_count},
          {"verify_after_backup", f.verify_after_backup},
          {"verify_days", f.verify_days},
          {"schedule", ScheduleText(f)}};
}

// Only reads, so unlike the commands that write it does not check for a running window. A failing
// Select or LoadSelectedProject gives kExitError.
int ShowProject(Session& session, const std::string& name, bool json) {
  app::Application& app = session.App();
  app.LoadSettings(false);
  if (!session.Select(name)) return kExitError;
  if (!app.LoadSelectedProject()) return kExitError;
  if (json) {
    PrintJson(ProjectJson(app));
  } else {
    PrintProject(app, std::cout);
  }
  return kExitOk;
}

// Drives the add-project wizard page by page, so each page's Next runs that page's checks and the
// last Next is the Finish that writes. The order is: refusal while the window runs, the name page,
// the options, the extra checks, the pages up to the schedule page, the data folder, then Finish.
int AddProject(Session& session, const std::string& name, const ProjectOptions& options) {
  if (!session.WindowNotRunning()) return kExitError;
  app::Application& app = session.App();
  app.LoadSettings(false);
  app::ProjectWizard wizard = app.NewProjectWizard();
  wizard.SetName(name);
  // The name page first (it fills a blank prefix with the name); the options are what the later pages
  // would be given.
  if (!wizard.Next()) return kExitError;
  // The options go onto the wizard's panel after the name page, so a typed --prefix replaces the
  // prefix that page filled in from the name.
  ApplyProjectOptions(options, wizard.Panel());
  // true: a new project's prefix is always checked, whether it was typed or taken from the name.
  if (!CheckProjectOptions("add", options, wizard.Panel().Fields(), true)) return kExitError;
  // Stops on the schedule page; the Next below is the one that finishes.
  while (wizard.PageIndex() < app::ProjectWizard::kSchedulePage) {
    if (!wizard.Next()) return kExitError;
  }
  // Finish writes into the data folder, which may not exist yet, so it is created with its parents
  // first.
  if (!platform::ForceDirectories(session.DataDir())) {
    std::cerr << "Cannot create the data folder '" << session.DataDir() << "'\n";
    return kExitError;
  }
  if (!wizard.Next()) return kExitError;  // Finish
  app.ProjectAdded();
  // The name is echoed trimmed, and the archive name as the panel built it.
  std::cout << "Project '" << app::Trim(name) << "' added: " << wizard.Panel().Fields().archive_name << "\n";
  return kExitOk;
}

// Loads the stored project, switches the application into editing, applies the options and saves.
// A refused check returns kExitError before SaveProject is called.
int EditProject(Session& session, const std::string& name, const ProjectOptions& options) {
  if (!session.WindowNotRunning()) return kExitError;
  app::Application& app = session.App();
  app.LoadSettings(false);
  if (!session.Select(name)) return kExitError;
  if (!app.LoadSelectedProject()) return kExitError;
  app.EditProject();
  ApplyProjectOptions(options, app.Panel());
  // The prefix is checked only when --prefix was typed.
  if (!CheckProjectOptions("edit", options, app.Panel().Fields(), WasGiven(options.given.prefix))) return kExitError;
  if (!app.SaveProject()) return kExitError;
  std::cout << "Project '" << app.Projects().SelectedName() << "' saved.\n";
  return kExitOk;
}

// Rename and copy: the project is loaded into the panel first, as the window shows it.
int RenameOrCopy(Session& session, const std::string& name, const std::string& new_name, bool copy) {
  if (!session.WindowNotRunning()) return kExitError;
  app::Application& app = session.App();
  app.LoadSettings(false);
  if (!session.Select(name)) return kExitError;
  std::string old_name = app.Projects().SelectedName();
  if (!app.LoadSelectedProject()) return kExitError;
  session.Ui().QueueText(new_name);
  bool done = copy ? app.CopyProject() : app.RenameProject();
  if (done) {
    std::cout << "Project '" << old_name << "' " << (copy ? "copied" : "renamed") << " to '"
              << app.Projects().SelectedName() << "'.\n";
  }
  return session.Status(done);
}

// The session answers the confirmation question, and answers it with yes on its own when --yes was
// given. The name is read before the delete so the message can still show it.
int DeleteProject(Session& session, const std::string& name) {
  if (!session.WindowNotRunning()) return kExitError;
  app::Application& app = session.App();
  app.LoadSettings(false);
  if (!session.Select(name)) return kExitError;
  std::string deleted = app.Projects().SelectedName();
  bool done = app.DeleteProject();
  if (done) std::cout << "Project '" << deleted << "' deleted; its archives stay on disk.\n";
  return session.Status(done);
}

// Reading the log changes nothing, but clearing writes it, so only --clear is refused while the
// window runs. The log is loaded before use in both branches.
int ShowLog(Session& session, bool clear, bool json) {
  app::Application& app = session.App();
  app.LoadSettings(false);
  if (clear) {
    if (!session.WindowNotRunning()) return kExitError;
    app.LoadLog();
    app.Log().ClearLog();
    std::cout << "Log cleared.\n";
    return kExitOk;
  }
  app.LoadLog();
  if (json) {
    Json entries = Json::array();
    // Entries come out in the log's own order, which the subcommand's help gives as newest first.
    for (const app::LogRow& row : app.Log().Entries()) {
      entries.push_back({{"date", row.date},
                         {"operation", row.operation},
                         {"status", row.status},
                         {"project", row.project},
                         {"information", row.information}});
    }
    PrintJson({{"entries", entries}});
    return kExitOk;
  }
  for (const app::LogRow& row : app.Log().Entries()) {
    std::cout << row.date << "\t" << row.operation << "\t" << row.status << "\t" << row.project << "\t"
              << row.information << "\n";
  }
  return kExitOk;
}

}  // namespace

// Each subcommand keeps its parsed values in shared_ptr objects copied into its callback, so the
// storage CLI11 writes into outlives this function. state is captured by reference and must
// outlive parsing and the callbacks. Each callback runs its command through RunCommand with a
// fresh Session.
void AddProjectCommands(CLI::App& app, CommandState& state) {
  {
    auto* sub = app.add_subcommand("projects", "List the projects with their schedules, next and last runs");
    auto json = std::make_shared<bool>(false);
    sub->add_flag("--json", *json,
                  "One JSON document: {projects: [{name, schedule, next_run, next_run_due, last_run, "
                  "last_result, last_message, last_success, last_archive, last_verified}]}");
    sub->footer(
        "One line per project: name, schedule, next run, last run, and its result (succeeded, failed,\n"
        "cancelled, or never), separated by tabs; times are \"yyyy-mm-dd HH:mm:ss\" local time, \"-\" for none.\n"
        "A next run in the past is due at the scheduler's next tick.\n"
        "In --json, times are ISO 8601 local time with the offset from UTC (2024-03-04T08:00:00+01:00),\n"
        "null for none.");
    sub->callback([&state, json] {
      RunCommand(state, [&] {
        Session session(state, false);
        return ListProjects(session, *json);
      });
    });
  }
  {
    auto* sub = app.add_subcommand("show", "Show every field of a project");
    auto name = std::make_shared<std::string>();
    auto json = std::make_shared<bool>(false);
    sub->add_option("NAME", *name, "Project name")->required();
    sub->add_flag("--json", *json, "One JSON document (see below)");
    sub->footer(
        "--json: {name, prefix, suffix (\"none\"|\"date\"|\"number\"), next_number, number_step, destination,\n"
        "filename, include: [entry], exclude: [entry], recurse, newer_than, threshold, threshold_follows_last_backup,\n"
        "use_password, password_set, password_in_keyring, encryption (\"aes256\"|\"zipcrypto\"), store_paths,\n"
        "use_comment, comment, level, keep, verify_after_backup, verify_days, schedule}. The password itself\n"
        "is never shown.");
    sub->callback([&state, name, json] {
      RunCommand(state, [&] {
        Session session(state, false);
        return ShowProject(session, *name, *json);
      });
    });
  }
  {
    auto* sub = app.add_subcommand("add", "Add a project (the add-project wizard's checks and Finish)");
    auto name = std::make_shared<std::string>();
    auto options = std::make_shared<ProjectOptions>();
    sub->add_option("NAME", *name, "Project name")->required();
    AddProjectOptions(sub, *options, false);
    sub->callback([&state, name, options] {
      RunCommand(state, [&] {
        // The password is obtained before the Session is opened, so any prompt comes before any
        // project is read.
        if (options->ask_password) options->password = PasswordToSet(state);
        Session session(state, false);
        return AddProject(session, *name, *options);
      });
    });
  }
  {
    auto* sub = app.add_subcommand("edit", "Change fields of a project and save it");
    auto name = std::make_shared<std::string>();
    auto options = std::make_shared<ProjectOptions>();
    sub->add_option("NAME", *name, "Project name")->required();
    AddProjectOptions(sub, *options, true);
    sub->callback([&state, name, options] {
      RunCommand(state, [&] {
        if (options->ask_password) options->password = PasswordToSet(state);
        Session session(state, false);
        return EditProject(session, *name, *options);
      });
    });
  }
  // One body registers both subcommands. copy is captured by value, so each callback keeps its own
  // value.
  for (bool copy : {false, true}) {
    auto* sub = copy ? app.add_subcommand("copy", "Copy a project under a new name")
                     : app.add_subcommand("rename", "Rename a project");
    auto names = std::make_shared<std::pair<std::string, std::string>>();
    // The first positional is called NAME for copy and OLD for rename; both land in names->first.
    sub->add_option(copy ? "NAME" : "OLD", names->first, "Project name")->required();
    sub->add_option("NEW", names->second, "New project name")->required();
    sub->callback([&state, names, copy] {
      RunCommand(state, [&] {
        Session session(state, false);
        return RenameOrCopy(session, names->first, names->second, copy);
      });
    });
  }
  {
    auto* sub = app.add_subcommand("delete", "Delete a project (its archives stay on disk)");
    auto name = std::make_shared<std::string>();
    auto yes = std::make_shared<bool>(false);
    sub->add_option("NAME", *name, "Project name")->required();
    sub->add_flag("--yes,-y", *yes, "Answer yes to the confirmation question");
    sub->callback([&state, name, yes] {
      RunCommand(state, [&] {
        // --yes becomes the session's assume-yes, which answers the delete confirmation.
        Session session(state, *yes);
        return DeleteProject(session, *name);
      });
    });
  }
  {
    auto* sub = app.add_subcommand("log", "Show the activity log, newest first");
    auto clear = std::make_shared<bool>(false);
    auto json = std::make_shared<bool>(false);
    sub->add_flag("--clear", *clear, "Clear the log");
    sub->add_flag("--json", *json,
                  "One JSON document: {entries: [{date, operation, status, project, information}]}, newest first");
    sub->callback([&state, clear, json] {
      RunCommand(state, [&] {
        Session session(state, false);
        return ShowLog(session, *clear, *json);
      });
    });
  }
}

}  // namespace kzb::cli
