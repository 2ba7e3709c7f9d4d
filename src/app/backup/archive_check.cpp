/*
 * Checks an archive by running the reader's test pass over every entry, with callbacks that each
 * record a failure into one shared ArchiveCheck, of which only the first is kept. CheckArchive
 * configures the reader, installs the callbacks before Test, then turns thrown engine or file
 * errors and the reader's damage flag into failures too. The callbacks hold references to check
 * and on_percent, which stay valid because the reader lives only inside CheckArchive.
 */
#include "app/backup/archive_check.h"

#include <cstdio>
#include <exception>

#include "platform/file_system.h"
#include "zip/reader/vcl_unzip.h"
#include "zip/records/name_codec.h"
#include "zip/zip_errors.h"

namespace kzb::app {

namespace {

// Records the first failure only: the one a person looks at first.
void NoteFirst(ArchiveCheck& check, const std::string& entry, const std::string& why) {
  // Once why is set, later calls change nothing, so entry and why always describe the same
  // failure.
  if (!check.why.empty()) return;
  check.entry = entry;
  check.why = why;
}

std::string EntryFullName(const zip::TVCLUnZip& reader, int index) {
  return zip::PrintableName(reader.EntryPath(index) + reader.EntryName(index));
}

void InstallHandlers(zip::TVCLUnZip& reader, ArchiveCheck& check, const std::function<void(int)>& on_percent) {
  reader.OnBadCRC = [&check](zip::TVCLUnZip& sender, std::uint32_t calc, std::uint32_t stored, int index) {
    char text[64];
    std::snprintf(text, sizeof text, "CRC error (computed %08x, stored %08x)", calc, stored);
    NoteFirst(check, EntryFullName(sender, index), text);
  };
  reader.OnSkippingFile = [&check](zip::TVCLUnZip& sender, zip::TSkipReason reason, const std::string& fname, int index,
                                   bool&) {
    NoteFirst(check, zip::PrintableName(fname), zip::SkipReasonText(sender, reason, index));
  };
  // A cut-off archive is read as far as its local headers go; the report then names what is lost.
  reader.OnInCompleteZip = [](zip::TVCLUnZip&, zip::TIncompleteZipMode& mode) {
    mode = zip::TIncompleteZipMode::izAssumeBad;
  };
  // Every yes/no question from the reader gets "no", so a check never waits for an answer.
  reader.OnAskYesNo = [](zip::TVCLUnZip&, const std::string&, const std::string&) { return false; };
  reader.OnAlert = [&check](zip::TVCLUnZip&, const std::string& text, const std::string&) {
    NoteFirst(check, "", text);
  };
  if (on_percent) reader.OnTotalPercentDone = [&on_percent](zip::TVCLUnZip&, int percent) { on_percent(percent); };
}

}  // namespace

std::string ArchiveCheck::Describe() const {
  // With entries == 1 this gives "All 1 entry OK"; with 0, "All 0 entries OK".
  if (ok) return "All " + std::to_string(entries) + (entries == 1 ? " entry" : " entries") + " OK";
  // An archive-level failure has an empty entry, giving just "damaged: " followed by why.
  return "damaged: " + (entry.empty() ? why : entry + ": " + why);
}

ArchiveCheck CheckArchive(const std::string& path, const std::string& password, int threads,
                          const std::function<void(int percent)>& on_percent) {
  ArchiveCheck check;
  if (!platform::FileExists(path)) {
    check.why = "the archive does not exist";
    return check;
  }
  (void)platform::DropFileCache(path);  // only a hint: a check from the cache still checks the bytes
  zip::TVCLUnZip reader;
  reader.SetZipName(path);
  reader.SetPassword(password);
  reader.SetThreads(threads);
  reader.SetDoAll(true);
  reader.SetRecreateDirs(true);
  InstallHandlers(reader, check, on_percent);
  try {
    check.entries = reader.Test();
  } catch (const zip::EZipEngineError& error) {
    NoteFirst(check, "", error.what());
  } catch (const platform::EFileError& error) {
    NoteFirst(check, "", error.what());
  }
  // The reader can flag damage without any callback firing; the first report line, if any, then
  // becomes why.
  if (check.why.empty() && reader.ArchiveDamaged()) {
    const std::vector<std::string> lines = reader.Report().Lines(reader.Count());
    NoteFirst(check, "", lines.empty() ? "the archive's directory is damaged" : lines.front());
  }
  // ok is derived only from why, so any recorded failure makes the result damaged.
  check.ok = check.why.empty();
  return check;
}

std::string DamagedArchiveName(const std::string& path) {
  std::string name = path + ".damaged";
  // If "a.zip.damaged" exists, "a.zip.2.damaged" is tried next; after n reaches 10000 the last
  // name is returned even when taken.
  for (int n = 2; platform::FileExists(name) && n < 10000; ++n) name = path + "." + std::to_string(n) + ".damaged";
  return name;
}

}  // namespace kzb::app
