#include "app/runs/restore_run.h"

#include <exception>
#include <fstream>

#include "app/backup/activity_log.h"
#include "app/backup/retention.h"
#include "app/common/text_utils.h"
#include "app/project/archive_naming.h"
#include "app/project/project_store.h"
#include "app/restore/archive_listing.h"
#include "app/runs/run_lock.h"
#include "platform/date_time.h"
#include "platform/file_system.h"
#include "platform/path.h"
#include "zip/records/name_codec.h"
#include "zip/zip_errors.h"

namespace kzb::app {

namespace {

constexpr int kOutcomeMessageSeconds = 4;

// Ends the extraction after a wrong password without an error message of its own.
struct RestoreAborted {};

// How many damaged entries the failure message names before it only counts the rest.
constexpr std::size_t kProblemsNamed = 10;

bool StartsWithLocalHeader(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  char signature[4] = {};
  return file.read(signature, 4) && signature[0] == 'P' && signature[1] == 'K' && signature[2] == 3 &&
         signature[3] == 4;
}

// The project whose archive this is: the project whose running list names it, else the one whose
// destination folder and prefix make its name (the longest prefix wins, as "Docs" and "DocsOld" may share
// a folder). The selected project when the archive is no project's.
std::string ArchiveProjectName(Application& app, const std::string& archive) {
  const platform::IniFile projects = app.ProjectFile();
  const platform::IniFile store = app.StoreNumberFile();
  std::string by_name;
  std::size_t longest_prefix = 0;
  for (const std::string& name : app.Projects().Names()) {
    if (RingHolds(store, Trim(name), archive)) return name;
    ProjectPanel panel(app.Settings(), app.GetClock());
    try {
      LoadProject(projects, name, panel);
    } catch (const platform::EConvertError&) {
      // A project whose date field is no date still has its folder and prefix read before it.
    }
    RetentionProject project;
    project.name = Trim(name);
    project.destination = ResolvedDestination(panel.Fields().save_path);
    project.prefix = Trim(panel.Fields().prefix);
    if (project.prefix.size() > longest_prefix && IsProjectArchive(archive, project)) {
      by_name = name;
      longest_prefix = project.prefix.size();
    }
  }
  return by_name.empty() ? app.Projects().SelectedName() : by_name;
}

// The log's information: the archive, its size and what became of its files.
std::string LogInformation(const RestoreResult& result) {
  return result.archive + "  " + std::to_string(ArchiveSizeKb(result.archive)) + "Kb  " +
         RestoreCountsText(result.counts);
}

}  // namespace

std::string RestoreCountsText(const RestoreCounts& counts) {
  std::string text = std::to_string(counts.restored) + " restored, " + std::to_string(counts.replaced) + " replaced, " +
                     std::to_string(counts.Left()) + " left as they were";
  if (counts.Left() > 0) {
    std::string why;
    if (counts.left_newer > 0) why = std::to_string(counts.left_newer) + " exists and newer";
    if (counts.left_kept > 0) {
      why += (why.empty() ? "" : ", ") + std::to_string(counts.left_kept) + " kept as asked";
    }
    text += " (" + why + ")";
  }
  return text + ", " + std::to_string(counts.failed) + " failed";
}

RestoreRun::RestoreRun(Application& app, zip::TVCLUnZip& reader, ArchiveBrowser* browser)
    : app_(&app), reader_(&reader), browser_(browser), dest_dir_(platform::HomeDir()), lock_wait_ms_(kRunLockWaitMs) {}

std::string RestoreRun::OverwriteModeCaption(zip::TUZOverwriteMode mode) {
  switch (mode) {
    case zip::TUZOverwriteMode::Prompt:
      return "Prompt Before  Overwrite";
    case zip::TUZOverwriteMode::Always:
      return "Always";
    case zip::TUZOverwriteMode::Never:
      return "Never";
    case zip::TUZOverwriteMode::ifNewer:
      return "If Newer";
    case zip::TUZOverwriteMode::ifOlder:
      return "If Older";
  }
  return "";
}

std::string RestoreRun::SummaryQuestion(const std::string& name, const std::string& dest_dir, bool use_folders,
                                        zip::TUZOverwriteMode mode) {
  return "Do you want to restore the file '" + name + "'?" + "\r" + "Extract to:          " + "'" + Trim(dest_dir) +
         "'" + "\r" + "Use original folder: " + "'" + (use_folders ? "Yes" : "No") + "'" + "\r" +
         "Overwrite Mode:      " + "'" + OverwriteModeCaption(mode) + "'";
}

void RestoreRun::SetProgress(int percent) {
  if (percent == progress_) return;
  progress_ = percent;
  if (OnProgress) OnProgress(percent);
}

RestoreResult RestoreRun::SpRestoreClick() {
  std::string name = browser_ != nullptr ? browser_->CurrentName() : std::string();
  if (name.empty()) {
    RestoreResult result;
    result.outcome = RestoreOutcome::kNoArchive;
    result.message = "No Zip file to restore!";
    app_->Ui().ShowMessage(result.message, MessageKind::kInformation);
    return result;
  }
  return RestoreArchive(browser_->ArchivePath(name));
}

// The outline: name check, confirmation, the run lock, the extraction, the outcome.
RestoreResult RestoreRun::RestoreArchive(const std::string& archive_path) {
  RestoreResult result;
  result.archive = archive_path;
  if (Trim(platform::ExtractFileName(archive_path)).empty()) {
    result.outcome = RestoreOutcome::kNoArchive;
    result.message = "No Zip file to restore!";
    app_->Ui().ShowMessage(result.message, MessageKind::kInformation);
    return result;
  }
  if (!Confirm(archive_path)) {
    result.outcome = RestoreOutcome::kDeclined;
    return result;
  }
  RunLock lock(app_->DataDir(), lock_wait_ms_);
  if (!lock.Held()) {
    result.outcome = RestoreOutcome::kLocked;
    result.message = RunLockBusyMessage(app_->DataDir());
    app_->Ui().ShowError(result.message);
    return result;
  }
  const ExtractionEnd end = Extract(result);
  ReportOutcome(result, end);
  return result;
}

bool RestoreRun::Confirm(const std::string& archive_path) {
  confirming_ = true;
  bool yes = false;
  try {
    yes = app_->Ui().AskYesNo(
        SummaryQuestion(platform::ExtractFileName(archive_path), dest_dir_, use_folder_names_, overwrite_mode_),
        MessageKind::kWarning);
  } catch (...) {
    confirming_ = false;
    throw;
  }
  confirming_ = false;
  return yes;
}

// Runs the reader's extraction with this run's answers to its events; every entry that could not be
// restored, and whatever the reader found wrong with the archive, goes into result.problems.
RestoreRun::ExtractionEnd RestoreRun::Extract(RestoreResult& result) {
  zip::TVCLUnZip& reader = *reader_;
  ExtractionEnd end;
  restore_failed_ = false;
  InstallHandlers(result, end);
  app_->SetRunControls(false);
  running_ = true;
  try {
    reader.SetZipName(result.archive);
    reader.SetDestDir(dest_dir_);
    reader.SetRecreateDirs(use_folder_names_);
    reader.SetDoAll(true);
    reader.SetOverwriteMode(overwrite_mode_);
    // A restore made read-only files (their stored mode); restoring again follows the overwrite rule.
    reader.SetReplaceReadOnly(true);
    if (!IsBlank(password_)) reader.SetPassword(password_);
    reader.UnZip();
  } catch (const RestoreAborted&) {
    end.aborted = true;
  } catch (const std::exception& error) {
    end.error_text = zip::ErrorWithCause(error, "\r");
  } catch (...) {
    end.error_text = "Restore failed: unknown error";
  }
  running_ = false;
  app_->SetRunControls(true);
  SetProgress(0);
  if (end.completed) {
    for (const std::string& line : reader.Report().Lines(reader.Count())) result.problems.push_back(line);
  }
  CountEntries(result, end);
  RemoveHandlers();
  return end;
}

void RestoreRun::InstallHandlers(RestoreResult& result, ExtractionEnd& end) {
  zip::TVCLUnZip& reader = *reader_;
  Application& app = *app_;
  reader.SetThreads(app.Settings().threads);
  reader.OnTotalPercentDone = [this](zip::TVCLUnZip& /*sender*/, int percent) { SetProgress(percent); };
  reader.OnBadPassword = [this, &app, &end](zip::TVCLUnZip& sender, int index, std::string& /*password*/) {
    end.failed.insert(index);
    app.Ui().ShowMessage(
        sender.Password().empty() ? "A password is needed to restore this archive" : "The password is incorrect",
        MessageKind::kError);
    restore_failed_ = true;
    throw RestoreAborted{};
  };
  reader.OnUnZipComplete = [&result, &end](zip::TVCLUnZip& /*sender*/, int file_count) {
    end.completed = true;
    result.extracted = file_count;
  };
  outer_start_ = reader.OnStartUnZip;
  outer_end_ = reader.OnEndUnZip;
  reader.OnStartUnZip = [this, &end](zip::TVCLUnZip& sender, int index, std::string& fname, bool& skip) {
    if (outer_start_) outer_start_(sender, index, fname, skip);
    if (!skip && platform::FileExists(fname)) end.existed.insert(index);
  };
  reader.OnEndUnZip = [this, &end](zip::TVCLUnZip& sender, int index, const std::string& fname) {
    if (outer_end_) outer_end_(sender, index, fname);
    end.ended.insert(index);
  };
  reader.OnBadCRC = [&result, &end](zip::TVCLUnZip& sender, std::uint32_t /*calc*/, std::uint32_t /*stored*/,
                                    int index) {
    end.failed.insert(index);
    result.problems.push_back(zip::PrintableName(sender.EntryPath(index) + sender.EntryName(index)) + ": CRC error");
  };
  reader.OnSkippingFile = [this, &result, &end](zip::TVCLUnZip& sender, zip::TSkipReason reason,
                                                const std::string& fname, int index, bool& /*retry*/) {
    if (reason == zip::TSkipReason::srNoOverwrite) {
      // Kept by the overwrite rule: "newer" keeps a file as new as the entry or newer; the other modes keep
      // it because that was asked for.
      if (overwrite_mode_ == zip::TUZOverwriteMode::ifNewer) {
        ++result.counts.left_newer;
      } else {
        ++result.counts.left_kept;
      }
      return;
    }
    if (index >= 0) {
      end.failed.insert(index);
    } else {
      ++end.failed_unnamed;
    }
    result.problems.push_back(zip::PrintableName(fname) + ": " + zip::SkipReasonText(sender, reason, index));
  };
  // An archive cut short (it starts as every archive of ours does) is restored as far as its local
  // headers allow, and the report says what was lost; any other file without an end record stays
  // "Incomplete Zip File".
  reader.OnInCompleteZip = [](zip::TVCLUnZip& sender, zip::TIncompleteZipMode& mode) {
    if (StartsWithLocalHeader(sender.ZipName())) mode = zip::TIncompleteZipMode::izAssumeBad;
  };
  reader.OnAskYesNo = [&app](zip::TVCLUnZip& /*sender*/, const std::string& text, const std::string& /*title*/) {
    return app.Ui().AskYesNo(text, MessageKind::kConfirm);
  };
  reader.OnAlert = [&app](zip::TVCLUnZip& /*sender*/, const std::string& text, const std::string& /*title*/) {
    app.Ui().ShowMessage(text, MessageKind::kError);
  };
}

void RestoreRun::CountEntries(RestoreResult& result, const ExtractionEnd& end) const {
  RestoreCounts& counts = result.counts;
  for (const int index : end.ended) {
    if (end.failed.count(index) != 0) continue;
    ++(end.existed.count(index) != 0 ? counts.replaced : counts.restored);
    if (index >= 0 && index < reader_->Count()) counts.bytes += reader_->EntryInfo(index).UncompressedSize();
  }
  counts.failed = static_cast<int>(end.failed.size()) + end.failed_unnamed;
}

void RestoreRun::RemoveHandlers() {
  zip::TVCLUnZip& reader = *reader_;
  reader.OnStartUnZip = outer_start_;
  reader.OnEndUnZip = outer_end_;
  outer_start_ = nullptr;
  outer_end_ = nullptr;
  reader.OnTotalPercentDone = nullptr;
  reader.OnBadPassword = nullptr;
  reader.OnUnZipComplete = nullptr;
  reader.OnBadCRC = nullptr;
  reader.OnSkippingFile = nullptr;
  reader.OnInCompleteZip = nullptr;
  reader.OnAskYesNo = nullptr;
  reader.OnAlert = nullptr;
}

// The message and the log entry. An error before the extraction began is shown and not logged.
void RestoreRun::ReportOutcome(RestoreResult& result, const ExtractionEnd& end) {
  Application& app = *app_;
  if (!end.error_text.empty()) {
    app.Ui().ShowError(end.error_text);
    if (!end.completed) {
      // Nothing was extracted: the archive could not be read at all.
      result.outcome = RestoreOutcome::kError;
      result.message = end.error_text;
      return;
    }
    restore_failed_ = true;
  }
  if (end.aborted) restore_failed_ = true;
  if (!result.problems.empty()) {
    std::string text = "Some entries could not be restored from '" + result.archive + "':";
    for (std::size_t i = 0; i < result.problems.size() && i < kProblemsNamed; ++i) {
      text += "\r" + result.problems[i];
    }
    if (result.problems.size() > kProblemsNamed) {
      text += "\r... and " + std::to_string(result.problems.size() - kProblemsNamed) + " more";
    }
    app.Ui().ShowMessage(text, MessageKind::kError);
    restore_failed_ = true;
  }
  try {
    if (restore_failed_) {
      ReportFailure(result);
    } else {
      ReportSuccess(result);
    }
  } catch (const std::exception& error) {
    // The archive vanished before its size could be read for the log.
    result.message = error.what();
    app.Ui().ShowError(result.message);
  }
  restore_failed_ = false;
}

void RestoreRun::ReportFailure(RestoreResult& result) {
  Application& app = *app_;
  result.outcome = RestoreOutcome::kFailed;
  result.message = "Restore files fails!\r" + RestoreCountsText(result.counts);
  app.Ui().ShowTimedMessage(result.message, MessageKind::kError, kOutcomeMessageSeconds);
  app.Log().AddLogEntry(kLogRestore, kLogFails, ArchiveProjectName(app, result.archive), LogInformation(result));
}

void RestoreRun::ReportSuccess(RestoreResult& result) {
  Application& app = *app_;
  result.outcome = RestoreOutcome::kSucceeded;
  const std::string project = ArchiveProjectName(app, result.archive);
  result.message = "Restore Files Succeeds!\rProject Name: '" + project + "'" + "\r" + "Filename:     '" +
                   platform::ExtractFileName(result.archive) + "'\r" + RestoreCountsText(result.counts);
  app.Ui().ShowTimedMessage(result.message, MessageKind::kInformation, kOutcomeMessageSeconds);
  app.Log().AddLogEntry(kLogRestore, kLogSucceeds, project, LogInformation(result));
}

}  // namespace kzb::app
