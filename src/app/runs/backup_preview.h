// What a backup of the loaded project would do, found without doing it: the archive it would write, the
// files it would take and their size, and the older archives its retention would delete. Nothing is
// written, deleted or logged, and no run record or lock is touched.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/session/application.h"

namespace kzb::app {

struct BackupPreview {
  std::string archive;                    // full path of the archive the run would write
  bool archive_exists = false;            // a file of that name is there now
  bool would_interrupt = false;           // it exists and overwriting is off: the run would stop
  int files = 0;                          // files the selection takes now (after the newer-than filter)
  std::int64_t bytes = 0;                 // their total size
  std::vector<std::string> would_delete;  // archives retention would delete, oldest first
  std::vector<std::string> missing;       // named files and folders that are not there
};

// The preview for the project loaded in the panel.
BackupPreview PreviewBackup(Application& app);

}  // namespace kzb::app
