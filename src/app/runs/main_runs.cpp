/*
 * Builds the run side of the main window: one archive reader that the Restore page's listing and
 * the restore run both use, a backup run, and a scheduler that drives that backup run. Both runs
 * and the verify command report progress through SetProgress into the one shared value. Each
 * command does nothing while the application is busy.
 */
#include "app/runs/main_runs.h"

#include "zip/reader/vcl_unzip.h"

namespace kzb::app {

// Members are initialised in declaration order, so reader_ exists before browser_ and restore_
// take it by reference, and backup_ exists before scheduler_ binds to it.
MainRuns::MainRuns(Application& app)
    : app_(&app),
      reader_(std::make_unique<zip::TVCLUnZip>()),
      backup_(std::make_unique<BackupRun>(app)),
      browser_(std::make_unique<ArchiveBrowser>(app.Settings(), *reader_, app.Ui())),
      restore_(std::make_unique<RestoreRun>(app, *reader_, browser_.get())),
      scheduler_(std::make_unique<class Scheduler>(app, *backup_)) {
  backup_->OnProgress = [this](int percent) { SetProgress(percent); };
  restore_->OnProgress = [this](int percent) { SetProgress(percent); };
  backup_->OnPageChange = [this](MainPage page) {
    if (page == MainPage::kRestore) browser_->PageControl1Change(app_->Panel().Fields().save_path);
  };
  // Keeps the scheduler's ticks from starting a backup while a restore is asking its question or
  // extracting.
  scheduler_->AddHoldOff([this]() { return restore_->Confirming() || restore_->Running(); });
}

MainRuns::~MainRuns() = default;

void MainRuns::SetProgress(int percent) {
  progress_ = percent;
  if (OnProgress) OnProgress(percent);
}

BackupResult MainRuns::BackupMenuItemClick(const std::string& caption) {
  // Returns a default BackupResult, whose outcome is kNoProject, when the application is busy or
  // the caption selects no project.
  if (app_->Busy() || !app_->SelectProject(caption)) return BackupResult{};
  if (!app_->LoadSelectedProject()) return BackupResult{};
  return backup_->RunBackup();
}

VerifyResult MainRuns::VerifySelectedProject() {
  if (app_->Busy()) return VerifyResult{};
  VerifyResult result = app::VerifySelectedProject(*app_, [this](int percent) { SetProgress(percent); });
  // The verify run does not reset the shared progress bar itself, so it is set back to 0 here.
  SetProgress(0);
  // The listing shows what is in the folder now.
  if (app_->ActivePage() == MainPage::kRestore) (void)browser_->DirectoryViewChange();
  return result;
}

void MainRuns::ActivatePage(MainPage page) {
  if (app_->Busy()) return;
  app_->SetActivePage(page);
  if (page == MainPage::kRestore) browser_->PageControl1Change(app_->Panel().Fields().save_path);
}

}  // namespace kzb::app
