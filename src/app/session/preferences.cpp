/*
 * Builds and installs the XDG autostart desktop entry and moves the preference values between the
 * dialog model, project.ini and the settings in memory. AutostartEntryPath picks the entry's
 * place, AutostartEntryText builds its text with ExecValue escaping the program path, and
 * SetAutostartEntry writes or removes the file. Load reads the two start-up keys from the project
 * file and the rest from the settings. Apply sets the entry before it touches anything else, so
 * "Auto Run" in project.ini never claims an entry that could not be written.
 */
#include "app/session/preferences.h"

#include <algorithm>
#include <cstdlib>

#include "app/project/app_settings.h"
#include "platform/file_system.h"
#include "platform/path.h"

namespace kzb::app {

namespace {

// Characters that make a desktop entry's Exec argument need double quotes.
constexpr std::string_view kReservedExecCharacters = " \t\n\"'\\><~|&;$*?#()`";

// Quotes one Exec argument as desktop entries require, then escapes the value itself: inside quotes
// '"', '`', '$' and '\' take a backslash; a '%' is written twice (field codes); and every backslash of
// the result is doubled again because the value is a desktop entry string.
std::string ExecValue(const std::string& program) {
  std::string argument;
  // A path with no reserved character goes in bare; '%' is not reserved, so "/a/50%x" stays
  // unquoted here and becomes "/a/50%%x" below.
  if (program.find_first_of(kReservedExecCharacters) == std::string::npos) {
    argument = program;
  } else {
    argument = "\"";
    for (char c : program) {
      // Example: "/a/b$c" becomes "/a/b\$c" inside quotes here, then "/a/b\\$c" once the loop
      // below doubles each backslash.
      if (c == '"' || c == '`' || c == '$' || c == '\\') argument += '\\';
      argument += c;
    }
    argument += "\"";
  }
  std::string value;
  for (char c : argument) {
    // Both escapes apply to the quoted argument, so backslashes added in the first pass are
    // doubled too.
    if (c == '%') value += '%';
    if (c == '\\') value += '\\';
    value += c;
  }
  return value;
}

}  // namespace

std::string AutostartEntryPath() {
  // A relative or unset XDG_CONFIG_HOME is ignored and ~/.config is used instead.
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  std::string base = xdg != nullptr && platform::IsAbsolutePath(xdg) ? platform::IncludeTrailingSeparator(xdg)
                                                                     : platform::HomeDir() + ".config/";
  return base + "autostart/" + kDesktopEntryId + ".desktop";
}

std::string AutostartEntryText(const std::string& program) {
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=Kestrova ZIP Backup\n"
         "Comment=Start Kestrova ZIP Backup with the desktop session\n"
         "Exec=" +
         ExecValue(program) +
         "\n"
         "Icon=" +
         std::string(kDesktopEntryId) +
         "\n"
         "Terminal=false\n"
         "X-GNOME-Autostart-enabled=true\n";
}

bool SetAutostartEntry(const std::string& entry_path, const std::string& program, bool enabled) {
  if (!enabled) {
    // Removing an entry that is not there counts as success, so turning autostart off twice never
    // fails.
    if (!platform::FileExists(entry_path)) return true;
    return platform::DeleteFile(entry_path);
  }
  const std::string folder = platform::ExtractFilePath(entry_path);
  // An entry path without a folder part skips directory creation.
  if (!folder.empty() && !platform::ForceDirectories(folder)) return false;
  try {
    // Only EFileError is turned into false; any other exception leaves this function.
    platform::WriteFileAtomic(entry_path, AutostartEntryText(program), 0644);
  } catch (const platform::EFileError&) {
    return false;
  }
  return true;
}

Preferences::Preferences(Application& app, std::string program, std::string entry_path)
    : app_(&app), program_(std::move(program)), entry_path_(std::move(entry_path)) {}

PreferenceValues Preferences::Load() const {
  // Both keys default to false when project.ini lacks them.
  const platform::IniFile ini = app_->ProjectFile();
  const AppSettings& settings = app_->Settings();
  PreferenceValues values;
  values.run_at_startup = ini.ReadBool(kCommonSection, "Auto Run", false);
  values.run_minimized = ini.ReadBool(kCommonSection, "Is Minimized", false);
  values.prompt_before_backup = settings.prompt_before_backup;
  values.pad_number = settings.pad_number;
  values.number_width = settings.number_width;
  values.overwrite_existing = settings.overwrite_existing;
  values.log_count = settings.log_count;
  values.overdue_days = settings.overdue_days;
  return values;
}

bool Preferences::Apply(const PreferenceValues& values) {
  // The entry comes first: when it fails, the two keys keep their old values while the settings
  // below are still taken over.
  bool entry_set = SetAutostartEntry(entry_path_, program_, values.run_at_startup);
  if (entry_set) {
    platform::IniFile ini = app_->ProjectFile();
    // Both keys are written in one call, as "1" or "0".
    ini.WriteSection(kCommonSection, {{"Auto Run", values.run_at_startup ? "1" : "0"},
                                      {"Is Minimized", values.run_minimized ? "1" : "0"}});
  } else {
    app_->Ui().ShowError("Failed to set data for '" + entry_path_ + "'");
  }
  AppSettings& settings = app_->Settings();
  settings.prompt_before_backup = values.prompt_before_backup;
  settings.pad_number = values.pad_number;
  settings.number_width = values.number_width;
  settings.overwrite_existing = values.overwrite_existing;
  // Out-of-range days are clamped rather than refused: -5 becomes 0, and a value above
  // kMaxOverdueDays becomes kMaxOverdueDays.
  settings.overdue_days = std::clamp(values.overdue_days, 0, kMaxOverdueDays);
  app_->SetLogCount(values.log_count);
  // The result reports only the autostart entry; the settings are taken over either way.
  return entry_set;
}

}  // namespace kzb::app
