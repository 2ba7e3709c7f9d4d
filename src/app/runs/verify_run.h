// Checking a project's archives on request (`kzb verify`, the Restore page's command) or on a schedule
// (the newest archive before the one a scheduled run just wrote, once the last check is old enough).
//
// Each archive is read back and every entry checked (archive_check.h) with the project's password. The
// result of a project's check goes to the activity log ("Verify", "Succeeds" or "Fails", the archive and
// what was found) and to the project's run record (VerifiedAt, LastVerified). A damaged archive found
// here is left where it is: it may be the only copy of some files, and deciding about it is the user's.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "app/backup/archive_check.h"
#include "app/session/application.h"

namespace kzb::app {

struct ArchiveVerdict {
  std::string archive;  // full path
  ArchiveCheck check;
};

struct VerifyResult {
  std::string project;
  std::vector<ArchiveVerdict> archives;
  // What kept the check from being recorded (the run record or the log could not be written); "" when
  // nothing did.
  std::string after_error;
  bool AllOk() const;
  // One line per archive: "OK   Docs3.zip: All 2 entries OK" / "BAD  Docs2.zip: damaged: a.txt: CRC error";
  // "No archive of project 'Docs' was found." when there is none.
  std::string Summary() const;
};

// The project's archives in its destination folder (the names retention would keep), newest first by
// last-write time, then by name.
std::vector<std::string> ProjectArchives(const std::string& project, const ProjectFields& fields);

// The password the project's archives are written with ("" when none).
std::string ProjectArchivePassword(const ProjectFields& fields);

// Checks the given archives of the project, logs each and records the last one's result in the run
// record. The caller holds the run lock. on_progress, when set, gets 0 to 100 per archive.
VerifyResult VerifyArchives(Application& app, const std::string& project, const std::vector<std::string>& archives,
                            const std::string& password, const std::function<void(int)>& on_progress = nullptr);

// The Restore page's command: checks every archive of the project in the panel in the busy state, under
// the run lock, and shows the summary (information when all are OK, an error naming the damaged ones
// otherwise). Nothing happens with an empty project list.
VerifyResult VerifySelectedProject(Application& app, const std::function<void(int)>& on_progress = nullptr);

// Days since the project's archives were last checked, or -1 when they never were.
int DaysSinceVerified(const Application& app, const RunRecord* record);

}  // namespace kzb::app
