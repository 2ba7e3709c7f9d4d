/*
 * Maps section Common of the INI file to AppSettings and the project list, and back. ReadSettings
 * loads the list before choosing the selection, because the last project is looked up by name in
 * the loaded list. WriteSettings rebuilds the section from the in-memory values, while
 * WriteProjectList writes only the count and names. Integer keys are read as 64-bit and saturated
 * to int before any clamping.
 */
#include "app/project/app_settings.h"

#include <algorithm>
#include <cstdint>

#include "app/common/ini_lists.h"

namespace kzb::app {

namespace {

// Highest "Threads" value taken; more threads than this only cost memory.
constexpr int kMaxThreadsSetting = 64;

int ToInt(std::int64_t value) {
  // This saturates rather than truncates. A hand-edited 5000000000 becomes INT32_MAX and then
  // clamps to the top of a range instead of wrapping.
  if (value > INT32_MAX) return INT32_MAX;
  if (value < INT32_MIN) return INT32_MIN;
  return static_cast<int>(value);
}

}  // namespace

void ReadSettings(const platform::IniFile& ini, AppSettings& settings, ProjectList& projects) {
  const std::string common = kCommonSection;
  settings.prompt_before_backup = ini.ReadBool(common, "PromptBeforeBackup", false);

  std::int64_t count = ini.ReadInteger(common, "Project Count", 0);
  projects.Load(ReadNumberedList(ini, common, count, "Count"));

  std::string last_project = ini.ReadString(common, "Last Project", "");
  // The stored name is used only when it is non-empty and found in the list. Otherwise the first
  // project is selected, and an empty list selects nothing.
  if (auto index = projects.IndexOf(last_project); index && !last_project.empty()) {
    projects.Select(*index);
  } else if (!projects.Empty()) {
    projects.Select(0);
  }

  // The default 2 applies only when the key is absent; an unknown number matches no case and keeps
  // whatever sort_field held before the call.
  switch (ini.ReadInteger(common, "By Field", 2)) {
    case 0:
      settings.sort_field = SortField::kName;
      break;
    case 1:
      settings.sort_field = SortField::kSize;
      break;
    case 2:
      settings.sort_field = SortField::kDate;
      break;
    default:
      break;
  }
  switch (ini.ReadInteger(common, "Sort", 0)) {
    case 0:
      settings.sort_descending = false;
      break;
    case 1:
      settings.sort_descending = true;
      break;
    default:
      break;
  }

  // Both keys must be true, and an absent key counts as false.
  settings.start_minimized = ini.ReadBool(common, "Auto Run", false) && ini.ReadBool(common, "Is Minimized", false);
  settings.pad_number = ini.ReadBool(common, "Is Append 0", false);
  // Width and Log Count are only saturated here, so a hand-edited value outside the preference
  // ranges is kept as read.
  settings.number_width = ToInt(ini.ReadInteger(common, "Width", 2));
  settings.overwrite_existing = ini.ReadBool(common, "IsOverWrite", false);
  settings.log_count = ToInt(ini.ReadInteger(common, "Log Count", 50));
  settings.scheduling_enabled = ini.ReadBool(common, "Enable schedule", true);
  // Kept by hand in the file; the close-time write leaves it as it is.
  settings.threads = std::clamp(ToInt(ini.ReadInteger(common, "Threads", 0)), 0, kMaxThreadsSetting);
  // A negative value clamps to 0, the automatic threshold, and 5000 clamps to 3650.
  settings.overdue_days = std::clamp(ToInt(ini.ReadInteger(common, kOverdueDaysKey, 0)), 0, kMaxOverdueDays);
}

bool WriteSettings(platform::IniFile& ini, const AppSettings& settings, const ProjectList& projects) {
  // Returning before anything is built means an empty list never overwrites the stored project
  // list or settings.
  if (projects.Empty()) return false;
  std::vector<platform::IniFile::Entry> entries = {
      {"Is Append 0", settings.pad_number ? "1" : "0"},
      {"Width", std::to_string(settings.number_width)},
      {"IsOverWrite", settings.overwrite_existing ? "1" : "0"},
      {"PromptBeforeBackup", settings.prompt_before_backup ? "1" : "0"},
      {"Last Project", projects.SelectedName()},
  };
  AppendNumberedList(entries, "Project Count", "Count", projects.Names());
  // Writes the codes ReadSettings accepts; anything other than kName and kSize writes 2.
  int by_field = settings.sort_field == SortField::kName ? 0 : settings.sort_field == SortField::kSize ? 1 : 2;
  entries.push_back({"By Field", std::to_string(by_field)});
  entries.push_back({"Sort", settings.sort_descending ? "1" : "0"});
  entries.push_back({"Log Count", std::to_string(settings.log_count)});
  entries.push_back({"Enable schedule", settings.scheduling_enabled ? "1" : "0"});
  // The automatic threshold needs no key; a file that has one keeps it up to date.
  if (settings.overdue_days != 0 || ini.ValueExists(kCommonSection, kOverdueDaysKey)) {
    entries.push_back({kOverdueDaysKey, std::to_string(settings.overdue_days)});
  }
  ini.WriteSection(kCommonSection, entries);
  return true;
}

void WriteProjectList(platform::IniFile& ini, const ProjectList& projects) {
  std::vector<platform::IniFile::Entry> entries;
  AppendNumberedList(entries, "Project Count", "Count", projects.Names());
  ini.WriteSection(kCommonSection, entries);
}

}  // namespace kzb::app
