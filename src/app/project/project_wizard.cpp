/*
 * Holds the add-project wizard's state: the typed name, the current page, a ProjectPanel of fields
 * and the keyring to use. The constructor fills the fields with defaults for a new project. Next
 * runs PageCheck for the current page and then moves on one page; on the schedule page it calls
 * Finish instead. Finish writes the project section through WriteProjectSection, then adds the
 * name to the common section, and it sets finished_ only when both writes happen.
 */
#include "app/project/project_wizard.h"

#include "app/common/text_utils.h"
#include "app/project/app_settings.h"
#include "app/project/project_store.h"
#include "platform/ini_file.h"

namespace kzb::app {

ProjectWizard::ProjectWizard(std::string project_file, const AppSettings& settings, const ProjectList& projects,
                             const Clock& clock, UserInterface& ui)
    : project_file_(std::move(project_file)), projects_(&projects), ui_(&ui), panel_(settings, clock) {
  ProjectFields& f = panel_.MutableFields();
  // These defaults differ from the ones LoadProject uses for absent keys. Password and comment are
  // off, and there are 20 minutes for the every-minutes schedule.
  f.save_path = std::string(kDefaultSavePath);
  f.use_password = false;
  f.encryption = EncryptionKind::kAes256;  // new projects encrypt with AES-256 once a password is set
  f.use_comment = false;
  f.newer_than = false;
  f.threshold_follows_last_backup = false;
  // The threshold starts at 1 January 1980, not at the current time as in LoadProject.
  f.SetThreshold(platform::DateTime::FromDate(1980, 1, 1));
  f.pack_level = 6;
  f.keep_count = 50;
  f.verify_after_backup = true;
  f.verify_days = kDefaultVerifyDays;
  f.schedule_kind = ScheduleKind::kNone;
  f.schedule_time = platform::DateTime::FromTime(12, 0, 0);
  f.schedule_minutes = 20;
  f.schedule_weekday.reset();
}

void ProjectWizard::ChooseSaveFolder() {
  std::string folder = panel_.Fields().save_path;
  // The folder is taken only when the dialog was confirmed and a name has been typed. SetSavePath
  // also rebuilds the archive name.
  if (ui_->ChooseFolder("Please select directory", folder) && !IsBlank(name_)) panel_.SetSavePath(folder);
}

std::string ProjectWizard::Caption() const {
  // page_ counts from 0, so the name page shows "Step 1 of 6".
  return "Add project wizard - Step " + std::to_string(page_ + 1) + " of " + std::to_string(kPageCount);
}

std::string ProjectWizard::RecurseLine() const {
  return panel_.Fields().recurse ? "Subdirectories are included" : "Subdirectories are not included";
}

std::string ProjectWizard::PageCheck(int page) const {
  const ProjectFields& f = panel_.Fields();
  switch (page) {
    case kNamePage: {
      std::string name = Trim(name_);
      if (name.empty()) return "Please input a new project name!";
      // The name is trimmed before the duplicate check, so "  Docs " counts as a duplicate of an
      // existing "Docs".
      if (projects_->IndexOf(name)) return "Project '" + name + "' exists,please input another name!";
      return "";
    }
    case kIncludePage:
      return f.include_entries.empty() ? "Please select files to backup" : "";
    case kDestinationPage:
      return IsBlank(f.prefix) ? "Please enter the prefix of backup filename" : "";
    case kOptionsPage:
      if (f.use_password && Trim(f.password) != Trim(f.confirm_password)) return "Confirm password is not matching";
      return "";
    default:
      return "";
  }
}

void ProjectWizard::UseKeyring(KeyringAccess keyring) {
  keyring_ = std::move(keyring);
  // Keyring storage starts on only when a store is present and reports itself reachable; otherwise
  // the password goes to the file.
  panel_.MutableFields().password_in_keyring = keyring_.store != nullptr && keyring_.store->Reachable();
}

bool ProjectWizard::Next() {
  // Once finished, Next does nothing and does not write the project a second time.
  if (finished_) return true;
  std::string message = PageCheck(page_);
  if (!message.empty()) {
    ui_->ShowError(message);
    return false;
  }
  // Leaving the name page fills a blank prefix with the name as typed. A prefix already entered is
  // kept.
  if (page_ == kNamePage && IsBlank(panel_.Fields().prefix)) panel_.SetPrefix(name_);
  if (page_ == kSchedulePage) {
    Finish();
    // A keyring refusal in Finish leaves finished_ false, so the wizard stays on the last page and
    // the user can change the choice.
    return finished_;
  }
  ++page_;
  return true;
}

void ProjectWizard::Back() {
  if (page_ > 0) --page_;
}

void ProjectWizard::Finish() {
  const std::string name = Trim(name_);
  // The project section is written before the common section, so a keyring refusal leaves the
  // project list in the file untouched.
  platform::IniFile ini(project_file_);
  try {
    WriteProjectSection(ini, name, panel_.MutableFields(), keyring_);
  } catch (const platform::ESecretStore& e) {
    ui_->ShowError(e.what());
    return;
  }
  // The new name goes under the key for the old count, and the count grows by one. For example,
  // with 3 projects it writes Count3 = name and Project Count 4.
  std::string count = std::to_string(projects_->Size());
  ini.WriteSection(
      kCommonSection,
      {{"Last Project", name}, {"Project Count", std::to_string(projects_->Size() + 1)}, {"Count" + count, name}});
  finished_ = true;
}

}  // namespace kzb::app
