// Reading an archive back and checking it: every entry is decoded and its CRC compared (an AES entry's
// authentication code too), with the archive's own password. A backup checks its new archive this way
// before older ones are deleted; `kzb verify` and the Restore page check archives on request.
//
// The check reads from the device where the system lets it: the file's cached pages are dropped first,
// so a bad sector or a flaky disk shows now and not on the day of a restore. It never writes a file. A
// damaged archive is one whose directory had to be rebuilt or disagrees with itself, or in which any entry
// fails: bad data, a CRC or authentication failure, a truncated entry, a wrong or missing password, a
// method this engine does not read.
#pragma once

#include <functional>
#include <string>

namespace kzb::app {

struct ArchiveCheck {
  bool ok = false;
  int entries = 0;    // entries that passed
  std::string entry;  // the first entry that failed ("" when the archive itself is at fault)
  std::string why;    // what is wrong with it, or with the archive
  // "All 3 entries OK" or "damaged: docs/a.txt: CRC error"; one line.
  std::string Describe() const;
};

// Checks the archive at path. password is used for encrypted entries ("" for none); threads decode in
// parallel (0: one per core). on_percent, when set, gets the check's progress from 0 to 100. Never throws
// for a damaged or unreadable archive: that is the result.
ArchiveCheck CheckArchive(const std::string& path, const std::string& password, int threads,
                          const std::function<void(int percent)>& on_percent = nullptr);

// The name a damaged archive is moved to, so that neither retention nor the archive listing takes it for
// a backup: path + ".damaged", or path + ".2.damaged" and so on when that is taken.
std::string DamagedArchiveName(const std::string& path);

}  // namespace kzb::app
