/*
 * Checks a project's archives and keeps the verdict. ProjectArchives lists the project's archives
 * in its resolved destination, newest first. VerifyArchives checks each one with the project's
 * password and logs a line per archive, then writes the check time and a verdict line into the
 * project's run record. VerifySelectedProject runs this for the selected project while holding the
 * run lock and with the run controls disabled, then shows the summary. DaysSinceVerified reads the
 * stored check time back.
 */
#include "app/runs/verify_run.h"

#include <algorithm>

#include "app/backup/retention.h"
#include "app/common/text_utils.h"
#include "app/project/archive_naming.h"
#include "app/restore/archive_listing.h"
#include "app/runs/run_lock.h"
#include "platform/file_system.h"
#include "platform/path.h"

namespace kzb::app {

namespace {

constexpr std::int64_t kSecondsPerDay = 86400;

// Both markers are five characters wide, so the archive names line up in the summary.
std::string VerdictLine(const ArchiveVerdict& verdict) {
  return std::string(verdict.check.ok ? "OK   " : "BAD  ") + platform::ExtractFileName(verdict.archive) + ": " +
         verdict.check.Describe();
}

}  // namespace

bool VerifyResult::AllOk() const {
  return std::all_of(archives.begin(), archives.end(), [](const ArchiveVerdict& v) { return v.check.ok; });
}

std::string VerifyResult::Summary() const {
  if (archives.empty()) return "No archive of project '" + project + "' was found.";
  std::string text;
  // Lines are joined by "\r" with none before the first, e.g. "OK   a.zip: ...\rBAD  b.zip: ...".
  for (const ArchiveVerdict& verdict : archives) text += (text.empty() ? "" : "\r") + VerdictLine(verdict);
  return text;
}

std::vector<std::string> ProjectArchives(const std::string& project, const ProjectFields& fields) {
  RetentionProject owner;
  owner.name = Trim(project);
  owner.suffix_kind = fields.suffix_kind;
  owner.keep_count = fields.keep_count;
  owner.destination = ResolvedDestination(fields.save_path);
  owner.prefix = Trim(fields.prefix);
  std::vector<ArchiveRow> rows = ArchiveBrowser::FindArchives(owner.destination);
  // Sorted by date_key, newest first, then by name in descending order. VerifyArchives relies on
  // this order when it takes front() as the newest archive.
  std::stable_sort(rows.begin(), rows.end(), [](const ArchiveRow& a, const ArchiveRow& b) {
    if (a.date_key.Value() != b.date_key.Value()) return a.date_key.Value() > b.date_key.Value();
    return a.name > b.name;
  });
  std::vector<std::string> archives;
  for (const ArchiveRow& row : rows) {
    const std::string path = owner.destination + row.name;
    // Rows that IsProjectArchive rejects for this owner are left out, so other files in the
    // destination folder are never checked.
    if (IsProjectArchive(path, owner)) archives.push_back(path);
  }
  return archives;
}

std::string ProjectArchivePassword(const ProjectFields& fields) {
  // Empty unless use_password is on and the password is not blank. The password is used trimmed.
  return fields.use_password && !IsBlank(fields.password) ? Trim(fields.password) : "";
}

VerifyResult VerifyArchives(Application& app, const std::string& project, const std::vector<std::string>& archives,
                            const std::string& password, const std::function<void(int)>& on_progress) {
  VerifyResult result;
  result.project = project;
  for (const std::string& archive : archives) {
    result.archives.push_back({archive, CheckArchive(archive, password, app.Settings().threads, on_progress)});
    const ArchiveVerdict& verdict = result.archives.back();
    try {
      app.Log().AddLogEntry(kLogVerify, verdict.check.ok ? kLogSucceeds : kLogFails, project,
                            OneLine(archive + "  " + verdict.check.Describe()));
    } catch (const platform::EFileError& error) {
      // A log failure does not stop the loop. after_error keeps the last such error, and a later
      // record-write failure replaces it.
      result.after_error = "The activity log could not be written: " + std::string(error.what());
    }
  }
  // With no archives found, the run record is left untouched.
  if (result.archives.empty()) return result;
  // A project that never ran has no record to hold the check (a record starts with a run); the log has it.
  try {
    app.UpdateRunRecord(project, [&](RunRecord& record) {
      record.verified_at = app.GetClock().Now().ToUnixTime();
      const auto bad = std::find_if(result.archives.begin(), result.archives.end(),
                                    [](const ArchiveVerdict& v) { return !v.check.ok; });
      // Names the first damaged archive in newest-first order. When every archive passed, it names
      // the newest archive.
      record.last_verified = bad == result.archives.end() ? "OK: " + result.archives.front().archive
                                                          : "damaged: " + bad->archive + ": " + bad->check.Describe();
    });
  } catch (const platform::EFileError& error) {
    result.after_error = "The run record could not be written: " + std::string(error.what());
  }
  return result;
}

VerifyResult VerifySelectedProject(Application& app, const std::function<void(int)>& on_progress) {
  VerifyResult result;
  if (app.Projects().Empty() || !app.Projects().HasSelection()) return result;
  result.project = Trim(app.Projects().SelectedName());
  RunLock lock(app.DataDir(), kRunLockWaitMs);
  // When the lock is refused, the error is shown and the returned result has the project name but
  // no archives.
  if (!lock.Held()) {
    app.Ui().ShowError(lock.RefusalMessage(app.DataDir()));
    return result;
  }
  const ProjectFields& fields = app.Panel().Fields();
  app.SetRunControls(false);
  // The destructor re-enables the run controls on every exit, including a thrown exception.
  struct BusyGuard {
    Application& app;
    ~BusyGuard() { app.SetRunControls(true); }
  } busy{app};
  result = VerifyArchives(app, result.project, ProjectArchives(result.project, fields), ProjectArchivePassword(fields),
                          on_progress);
  // std::all_of is true for an empty list, so an empty result is ruled out here and shown as an
  // error.
  const bool ok = result.AllOk() && !result.archives.empty();
  app.Ui().ShowMessage(result.Summary() + (result.after_error.empty() ? "" : "\r" + result.after_error),
                       ok ? MessageKind::kInformation : MessageKind::kError);
  return result;
}

int DaysSinceVerified(const Application& app, const RunRecord* record) {
  // -1 means the project was never verified.
  if (record == nullptr || !record->verified_at) return -1;
  const std::int64_t seconds = app.GetClock().Now().ToUnixTime() - *record->verified_at;
  // A record time ahead of the clock gives 0. Whole days are truncated, e.g. 172799 seconds gives
  // 1.
  return seconds < 0 ? 0 : static_cast<int>(seconds / kSecondsPerDay);
}

}  // namespace kzb::app
