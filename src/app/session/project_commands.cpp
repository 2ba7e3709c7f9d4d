// Rename, copy and delete of projects. Each command checks everything it can before it writes, and writes
// the new state before it removes the old one, so that a refused or interrupted command never loses a
// project: rename and copy validate the project before anything changes and write the section under the
// new name before the list names it; rename erases the old section last. The files end as if the old
// section had been erased first and the project then saved under its new name. A password kept in the
// keyring goes with the project: stored under the new name with the section, removed under the old name
// (or a deleted project's) once the section is gone.
#include <algorithm>

#include "app/backup/backup_recovery.h"
#include "app/backup/retention.h"
#include "app/common/text_utils.h"
#include "app/project/archive_naming.h"
#include "app/project/project_store.h"
#include "app/session/application.h"
#include "platform/path.h"

namespace kzb::app {

namespace {

constexpr char kNameDialogLabel[] = "Please enter new project name";

// The prefix of a copy's archives: its name, with what would lead out of the destination folder (a path
// separator) or cannot stand in a file name (a control character) made "_".
std::string CopyPrefix(const std::string& name) {
  std::string prefix = name;
  for (char& c : prefix) {
    const auto byte = static_cast<unsigned char>(c);
    if (platform::IsPathSeparator(c) || byte < 0x20 || byte == 0x7F) c = '_';
  }
  return prefix;
}

}  // namespace

std::string Application::AskProjectName(const std::string& caption, const std::string& proposal) {
  std::string text = proposal;
  while (ui_->InputText(caption, kNameDialogLabel, text)) {
    if (!IsBlank(text)) return Trim(text);
    ui_->ShowMessage("Please enter project name", MessageKind::kWarning);
  }
  return "";
}

bool Application::NewNameIsFree(const std::string& new_name) {
  auto found = projects_.IndexOf(new_name);
  if (!found) return true;
  if (*found != projects_.Selected()) ui_->ShowError("Project Name exists,Rename fail!");
  return false;
}

bool Application::RenameProject() {
  if (!projects_.HasSelection() || IsBlank(projects_.SelectedName())) return false;
  const int index = projects_.Selected();
  const std::string old_name = Trim(projects_.SelectedName());
  std::string new_name = AskProjectName("Rename Project", old_name);
  if (new_name.empty() || !NewNameIsFree(new_name)) return false;
  if (!ValidateProject()) return false;

  platform::IniFile ini = ProjectFile();
  if (!WriteUnderNewName(ini, new_name)) return false;
  MovePendingBackup(ini, old_name, new_name);
  platform::IniFile store = StoreNumberFile();
  MoveRetentionSection(store, old_name, new_name);
  RenameRunRecord(old_name, new_name);
  projects_.Replace(index, new_name);
  projects_.Select(index);
  WriteProjectList(ini, projects_);
  BuildBackupMenu();
  ini.EraseSection(old_name);
  RemoveKeyringPassword(old_name);
  SetViewMode(true);
  RebuildSchedule();
  return true;
}

bool Application::CopyProject() {
  if (!projects_.HasSelection() || IsBlank(projects_.SelectedName())) return false;
  std::string new_name = AskProjectName("Copy Project", "Copy of " + Trim(projects_.SelectedName()));
  if (new_name.empty() || !NewNameIsFree(new_name)) return false;
  if (!ValidateProject()) return false;

  // The copy names its archives after itself and counts them from the start, so the two projects never
  // write (and overwrite) the same archive.
  panel_.SetPrefix(CopyPrefix(new_name));
  panel_.SetNextNumber(kMinNumber);
  panel_.RebuildArchiveName();
  platform::IniFile ini = ProjectFile();
  if (!WriteUnderNewName(ini, new_name)) return false;
  projects_.Select(projects_.Add(new_name));
  WriteProjectList(ini, projects_);
  BuildBackupMenu();
  SetViewMode(true);
  RebuildSchedule();
  return true;
}

bool Application::DeleteProject() {
  if (projects_.Empty()) return false;
  const std::string name = Trim(projects_.SelectedName());
  if (!ui_->AskYesNo("Do you want to delete '" + name + "' project?", MessageKind::kWarning)) return false;
  if (!projects_.HasSelection()) return false;

  projects_.Remove(projects_.Selected());
  platform::IniFile ini = ProjectFile();
  WriteProjectList(ini, projects_);
  ini.EraseSection(name);
  RemoveKeyringPassword(name);
  platform::IniFile store = StoreNumberFile();
  EraseRetentionSection(store, name);
  RenameRunRecord(name, "");
  BuildBackupMenu();
  if (projects_.Empty()) {
    panel_.ClearForNoProject();
  } else {
    projects_.Select(0);
    LoadSelectedProject();
  }
  RebuildSchedule();
  return true;
}

bool Application::WriteUnderNewName(platform::IniFile& ini, const std::string& new_name) {
  // A password the keyring did not give at load would be missing under the new name: read it first.
  if (std::string problem = KeyringPasswordProblem(); !problem.empty()) {
    ui_->ShowError(problem);
    return false;
  }
  try {
    WriteProjectSection(ini, new_name, panel_.MutableFields(), Keyring());
  } catch (const platform::ESecretStore& e) {
    ui_->ShowError(e.what());
    return false;
  }
  return true;
}

void Application::RemoveKeyringPassword(const std::string& name) {
  if (secrets_ == nullptr) return;
  try {
    // Listing needs no unlocking: a project that never used the keyring never makes it ask.
    const std::vector<std::string> held = secrets_->Projects(data_dir_);
    if (std::find(held.begin(), held.end(), name) != held.end()) secrets_->Remove(data_dir_, name);
  } catch (const platform::ESecretStore& e) {
    ui_->ShowMessage("The keyring still holds the password of project '" + name + "': " + e.what() +
                         ". kzb doctor --fix removes it later.",
                     MessageKind::kWarning);
  }
}

void Application::RenameRunRecord(const std::string& old_name, const std::string& new_name) {
  RunRecords records = ReadRunRecords();
  if (records.Find(old_name) == nullptr && !records.FirstDue(old_name)) return;
  if (new_name.empty()) {
    records.Erase(old_name);
  } else {
    records.Rename(old_name, new_name);
  }
  SaveRunRecords(DataDir(), records);
}

}  // namespace kzb::app
