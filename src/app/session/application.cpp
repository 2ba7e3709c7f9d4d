/*
 * Holds the application state and commands for one data folder, with every command reaching
 * project.ini through a new ProjectFile() rather than a cached copy. LoadSettings reads section
 * Common, builds the tray menu from the list and then rebuilds the schedule, which reads the run
 * records, sets the menu marks and refreshes the panel's run status. Run records are read from
 * disk each time they are needed, and UpdateRunRecord writes the whole file back. The log, the
 * panel and the scheduler share settings_ and clock_ with this object.
 */
#include "app/session/application.h"

#include <algorithm>

#include "app/common/data_dir.h"
#include "app/common/text_utils.h"
#include "app/project/project_store.h"
#include "platform/date_time.h"
#include "platform/file_system.h"
#include "platform/path.h"

namespace kzb::app {

// data_dir_ and settings_ are declared before log_, so log_ can be built from the normalised
// folder and from settings_.log_count; that count is the default one here, and LoadLog applies the
// loaded count.
Application::Application(const std::string& data_dir, UserInterface& ui, const Clock& clock)
    : data_dir_(platform::IncludeTrailingSeparator(data_dir)),
      ui_(&ui),
      clock_(&clock),
      panel_(settings_, clock),
      log_(data_dir_ + kLogFileName, settings_.log_count, clock) {}

std::string Application::ProjectFilePath() const {
  return data_dir_ + kProjectFileName;
}
std::string Application::LogFilePath() const {
  return data_dir_ + kLogFileName;
}
std::string Application::StoreNumberFilePath() const {
  return data_dir_ + kStoreNumberFileName;
}

void Application::Start() {
  LoadSettings();
  LoadLog();
}

void Application::LoadLog() {
  log_.SetLogCount(settings_.log_count);
  log_.LoadLog();
}

// The menu is built before the schedule is rebuilt, because the rebuild marks menu entries by
// their index in the project list.
void Application::LoadSettings(bool load_selected_project) {
  active_page_ = MainPage::kBackup;
  platform::IniFile ini = ProjectFile();
  ReadSettings(ini, settings_, projects_);
  menu_.Build(projects_);
  RebuildSchedule();
  if (load_selected_project) LoadSelectedProject();
}

bool Application::SaveSettings() {
  // The timer is stopped first, so no scheduler tick runs against a table while the settings are
  // being written at close.
  schedule_.SetTimerRunning(false);
  platform::IniFile ini = ProjectFile();
  return WriteSettings(ini, settings_, projects_);
}

bool Application::SelectProject(std::string_view name) {
  auto index = projects_.IndexOf(Trim(name));
  if (!index) return false;
  projects_.Select(*index);
  return true;
}

bool Application::LoadSelectedProject(std::string* error) {
  if (!projects_.HasSelection()) return true;
  try {
    LoadProject(ProjectFile(), projects_.SelectedName(), panel_, Keyring());
  } catch (const platform::EConvertError& e) {
    if (error != nullptr) *error = e.what();
    ui_->ShowError(e.what());
    return false;
  }
  // Reached only after a successful load, so the panel shows the loaded project's last and next
  // run.
  RefreshRunStatus();
  return true;
}

bool Application::EditProject() {
  if (projects_.Empty()) return false;
  active_page_ = MainPage::kBackup;
  SetViewMode(false);
  return true;
}

void Application::CancelEdit() {
  SetViewMode(true);
  LoadSelectedProject();
}

void Application::SetRunControls(bool on) {
  busy_ = !on;
  menu_.SetAllEnabled(on);
}

bool Application::ValidateProject() {
  if (auto message = CheckProject(panel_.Fields())) {
    ui_->ShowError(*message);
    return false;
  }
  return true;
}

bool Application::SaveProject() {
  if (!projects_.HasSelection()) return false;
  if (!ValidateProject()) return false;
  platform::IniFile ini = ProjectFile();
  try {
    WriteProjectSection(ini, Trim(projects_.SelectedName()), panel_.MutableFields(), Keyring());
  } catch (const platform::ESecretStore& e) {
    ui_->ShowError(e.what());
    return false;
  }
  SetViewMode(true);
  RebuildSchedule();
  return true;
}

void Application::ChooseSaveFolder() {
  std::string folder = panel_.Fields().save_path;
  if (ui_->ChooseFolder("Please select directory", folder) && !IsBlank(projects_.SelectedName())) {
    panel_.SetSavePath(folder);
  }
}

ProjectWizard Application::NewProjectWizard() {
  ProjectWizard wizard(ProjectFilePath(), settings_, projects_, *clock_, *ui_);
  wizard.UseKeyring(Keyring());
  return wizard;
}

std::string Application::KeyringPasswordProblem() {
  ProjectFields& f = panel_.MutableFields();
  // Returns "" without touching the keyring unless the password lives in the keyring and loading
  // it failed earlier.
  if (!f.use_password || !f.password_in_keyring || f.keyring_problem.empty()) return "";
  const std::string name = Trim(projects_.SelectedName());
  try {
    if (secrets_ == nullptr) {
      throw platform::ESecretStore(platform::SecretFailure::kUnavailable, "No keyring is available to this program");
    }
    // A project with no keyring item gets an empty password; clearing keyring_problem makes the
    // next call return "" at once.
    f.password = secrets_->Fetch(data_dir_, name).value_or("");
    f.confirm_password = f.password;
    f.keyring_problem.clear();
    return "";
  } catch (const platform::ESecretStore& e) {
    f.keyring_problem = e.what();
    return KeyringPasswordMessage(name, e.what());
  }
}

bool Application::MovePassword(bool to_keyring) {
  if (!projects_.HasSelection()) return false;
  ProjectFields& f = panel_.MutableFields();
  if (f.password_in_keyring == to_keyring) return true;
  // Before the password moves back into project.ini it must be in the panel, because SaveProject
  // writes the panel's fields.
  if (!to_keyring) {
    if (std::string problem = KeyringPasswordProblem(); !problem.empty()) {
      ui_->ShowError(problem);
      return false;
    }
  }
  f.password_in_keyring = to_keyring;
  if (!SaveProject()) {
    // The flag is restored so the panel agrees with the files, which SaveProject left unwritten.
    f.password_in_keyring = !to_keyring;
    return false;
  }
  return true;
}

std::vector<std::string> Application::OrphanKeyringItems() {
  std::vector<std::string> orphans;
  if (secrets_ == nullptr) return orphans;
  for (const std::string& project : secrets_->Projects(data_dir_)) {
    // Listed names are trimmed and then compared exactly, with case counting, unlike
    // SelectProject's lookup.
    const bool listed = std::any_of(projects_.Names().begin(), projects_.Names().end(),
                                    [&](const std::string& name) { return Trim(name) == project; });
    if (!listed) orphans.push_back(project);
  }
  return orphans;
}

void Application::RebuildSchedule() {
  const RunRecords records = ReadRunRecords();
  const platform::DateTime now = clock_->Now();
  // The qualified name calls the free function in schedule_table rather than this member.
  app::RebuildSchedule(ProjectFile(), projects_, now, schedule_, menu_, &records);
  for (const ScheduleEntry& entry : schedule_.Entries()) {
    const RunRecord* record = records.Find(entry.project_name);
    auto last_start = record != nullptr ? record->ServedUntilLocal() : std::nullopt;
    // Only a last start after now is logged. taken_as_now uses ApplyLastStart's rule: for a daily
    // entry the tolerance is one day, so a start 2 hours ahead counts as served, while one 30
    // hours ahead is taken as now.
    if (!last_start || *last_start <= now) continue;
    const bool taken_as_now = last_start->Value() > now.Value() + FutureStartTolerance(entry);
    LogQuietly(kLogSchedule, kLogClock, entry.project_name,
               "The last run started at " + last_start->FormatDateTime() +
                   ", after the clock's time now (the clock was put back); " +
                   (taken_as_now ? "the next run is the first due time from now" : "its due time counts as served"));
  }
  if (projects_.HasSelection()) RefreshRunStatus();
}

void Application::LogQuietly(const std::string& operation, const std::string& status, const std::string& project,
                             const std::string& information) {
  try {
    log_.AddLogEntry(operation, status, project, information);
  } catch (const platform::EFileError&) {
    // The log is where this would be said; the state it reports is handled without it.
  }
}

RunRecords Application::ReadRunRecords() {
  RunRecordLoad load = LoadRunRecords(data_dir_);
  // Damage belongs to the whole records file, so it is logged with no project name.
  if (!load.damage.empty()) LogQuietly(kLogSchedule, kLogFails, "", load.damage);
  return std::move(load.records);
}

void Application::UpdateRunRecord(const std::string& project, const std::function<void(RunRecord&)>& change) {
  RunRecords records = ReadRunRecords();
  const RunRecord* found = records.Find(project);
  // A project that never ran starts from a default record, so change always gets a record to alter
  // and Put stores it.
  RunRecord record = found != nullptr ? *found : RunRecord();
  change(record);
  records.Put(project, record);
  SaveRunRecords(data_dir_, records);
}

RunStatus Application::RunStatusOf(const std::string& project, const RunRecords& records) const {
  RunStatus status;
  if (const RunRecord* record = records.Find(project)) {
    status.last_start = record->LastAttemptLocal();
    status.result = RunResultText(record->result);
    status.message = record->message;
    status.archive = record->archive;
  }
  // When the timer is stopped the table may be left over from an earlier rebuild, so no next run
  // is reported from it.
  if (schedule_.TimerRunning()) {
    for (const ScheduleEntry& entry : schedule_.Entries()) {
      // Names match after trimming and without regard to case. Only entries with a positive
      // interval count, and if several entries match, the last one wins.
      if (SameTextNoCase(entry.project_name, Trim(project)) && entry.run_interval > 0) status.next_run = entry.next_run;
    }
  }
  return status;
}

void Application::RefreshRunStatus() {
  // With no selection the panel's run fields are cleared rather than left showing the previous
  // project.
  if (!projects_.HasSelection()) {
    panel_.SetRuns(RunStatus());
    return;
  }
  panel_.SetRuns(RunStatusOf(projects_.SelectedName(), ReadRunRecords()));
}

void Application::SetLogCount(int log_count) {
  settings_.log_count = log_count;
  log_.SetLogCount(log_count);
}

}  // namespace kzb::app
