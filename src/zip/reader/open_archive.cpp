/*
 * Keeps the state of one open archive: the stream, the directory and the listing built from it,
 * the volume position, the file's identity and the damage report. Close releases the stream only
 * while no Hold guard is alive. The owning directory is paired with a non-owning sorted listing,
 * which BuildListing rebuilds after any change to the directory or to the listing order.
 * GoToVolumeOf and ReadAcrossVolumes turn 0-based disk numbers into the 1-based numbers that the
 * installed switcher expects. RememberFile records the file's date, time and size, and FileChanged
 * compares against them so that a cached directory can be kept.
 */
#include "zip/reader/open_archive.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "platform/file_system.h"
#include "platform/fs_path.h"
#include "zip/records/name_codec.h"
#include "zip/zip_errors.h"

namespace kzb::zip {

namespace {

// Any failure to read the time gives 0, so a file whose time cannot be read compares equal to a
// remembered 0.
std::uint32_t FileDosDate(const std::string& path) {
  try {
    return platform::GetFileTime(path).ToDos();
  } catch (const std::exception&) {
    return 0;
  }
}

}  // namespace

std::vector<std::string> TArchiveReport::Lines(std::int64_t found) const {
  std::vector<std::string> lines;
  for (const std::string& problem : problems) lines.push_back("Damaged archive: " + problem);
  if (rebuilt) {
    lines.push_back(std::to_string(found) + (found == 1 ? " entry was" : " entries were") +
                    " recovered from the local headers");
  }
  if (declared_entries >= 0) {
    std::string line = "The end record declares " + std::to_string(declared_entries) +
                       " entries; the central directory holds " + std::to_string(found);
    // For example, declared 5 and found 65541 differ by exactly 65536, so the wrap note is added
    // to the line.
    if (CountWrapsOnly(found)) line += " (the count was stored modulo 65536)";
    lines.push_back(line);
  }
  for (const std::string& name : truncated)
    lines.push_back(PrintableName(name) + ": truncated (the archive ends inside its data)");
  for (const std::string& entry : lost) lines.push_back("Lost: " + PrintableName(entry));
  for (const auto& [central, local] : name_mismatches) {
    lines.push_back(PrintableName(central) + ": its local header names it \"" + PrintableName(local) +
                    "\" (the central directory's name is used)");
  }
  return lines;
}

TStream& TOpenArchive::Stream() {
  if (!stream_) throw EZipGeneralError("Archive is not open");
  return *stream_;
}

void TOpenArchive::Close() {
  // While any Hold is alive this does nothing; ForceClose is the way to close regardless.
  if (holds_ == 0) stream_.reset();
}

const TSortedZip& TOpenArchive::Directory() const {
  // A shared static empty directory lets const callers iterate without checking for null.
  static const TSortedZip kEmpty(TDuplicatePolicy::kError);
  return directory_ ? *directory_ : kEmpty;
}

TSortedZip& TOpenArchive::Directory() {
  if (!directory_) throw EZipGeneralError("No directory loaded");
  return *directory_;
}

TSortedZip& TOpenArchive::NewDirectory() {
  // The listing holds pointers into the old directory, so both are dropped before the new
  // directory replaces them.
  ForgetDirectory();
  directory_ = std::make_unique<TSortedZip>(TDuplicatePolicy::kError);
  return *directory_;
}

void TOpenArchive::AdoptDirectory(std::unique_ptr<TSortedZip> directory) {
  ForgetDirectory();
  directory_ = std::move(directory);
  BuildListing();
}

void TOpenArchive::ForgetDirectory() {
  sorted_listing_.reset();
  directory_.reset();
}

void TOpenArchive::DropEntry(const TZipHeaderInfo* entry) {
  if (!directory_) return;
  for (std::int64_t i = 0; i < directory_->Count(); ++i) {
    if (directory_->Get(i) == entry) {
      // The extracted entry is wrapped so that it is deleted when the block ends. If the entry is
      // not found, nothing is dropped but the listing is still rebuilt.
      std::unique_ptr<TZipHeaderInfo> dropped(directory_->Extract(i));
      break;
    }
  }
  BuildListing();
}

void TOpenArchive::BuildListing() {
  sorted_listing_.reset();
  // With ByNone there is no listing, and Entry reads the directory directly.
  if (!directory_ || listing_order_ == TZipSortMode::ByNone) return;
  sorted_listing_ = std::make_unique<TSortedZip>(TDuplicatePolicy::kAccept);
  // The listing only points at entries that directory_ owns and frees.
  sorted_listing_->SetOwnsItems(false);
  sorted_listing_->SetSortMode(listing_order_);
  for (TZipHeaderInfo* entry : *directory_) sorted_listing_->Add(entry);
}

void TOpenArchive::SetListingOrder(TZipSortMode order) {
  listing_order_ = order;
  BuildListing();
}

int TOpenArchive::Count() const {
  return directory_ ? static_cast<int>(directory_->Count()) : 0;
}

TZipHeaderInfo& TOpenArchive::Entry(int index) const {
  if (index < 0 || index >= Count()) {
    char message[64];
    std::snprintf(message, sizeof message, "Index %d is out of range", index);
    throw EListError(message);
  }
  // physical_order_ counts the live PhysicalOrder guards; any one of them forces directory order.
  const bool physical = physical_order_ > 0 || !sorted_listing_;
  return *(physical ? directory_ : sorted_listing_)->Get(index);
}

void TOpenArchive::SetVolumes(int current_disk, int count, TVolumeKind kind) {
  current_disk_ = current_disk;
  volume_count_ = count;
  volume_kind_ = kind;
}

void TOpenArchive::SwitchToVolume(int next_disk) {
  if (!switch_volume_) throw EZipGeneralError("No next volume for the archive");
  switch_volume_(next_disk);
}

void TOpenArchive::GoToVolumeOf(const TZipHeaderInfo& entry) {
  if (IsMultiVolume() && static_cast<int>(entry.DiskNumberStart()) != current_disk_) {
    // DiskNumberStart is 0-based and the switcher is 1-based. For example, an entry on disk 2 asks
    // for volume 3.
    SwitchToVolume(static_cast<int>(entry.DiskNumberStart()) + 1);
  }
}

std::int64_t TOpenArchive::ReadAcrossVolumes(std::uint8_t* buffer, std::int64_t count) {
  std::int64_t total = 0;
  while (total < count) {
    const std::int64_t got = Stream().Read(buffer + total, count - total);
    if (got > 0) {
      total += got;
      continue;
    }
    // current_disk_ + 2 is the next volume in 1-based numbering. For example, on disk 0 of 3 it
    // asks for volume 2. On the last volume a zero read ends the loop with a short total.
    if (IsMultiVolume() && current_disk_ + 1 < volume_count_) {
      SwitchToVolume(current_disk_ + 2);
      continue;
    }
    break;
  }
  return total;
}

void TOpenArchive::RememberFile(const std::string& path) {
  file_date_ = FileDosDate(path);
  std::error_code ec;
  const auto time = std::filesystem::last_write_time(platform::FsPath(path), ec);
  // An error stores 0 (unknown), which makes FileChanged skip the exact-time comparison.
  file_stamp_ = ec ? 0 : static_cast<std::int64_t>(time.time_since_epoch().count());
  const auto size = std::filesystem::file_size(platform::FsPath(path), ec);
  file_size_ = ec ? -1 : static_cast<std::int64_t>(size);
}

bool TOpenArchive::FileChanged(const std::string& path) const {
  // The exact time and size are compared only when they were remembered and can be read now.
  if (FileDosDate(path) != file_date_) return true;
  std::error_code ec;
  if (file_stamp_ != 0) {
    const auto time = std::filesystem::last_write_time(platform::FsPath(path), ec);
    if (!ec && static_cast<std::int64_t>(time.time_since_epoch().count()) != file_stamp_) return true;
  }
  if (file_size_ >= 0) {
    const auto size = std::filesystem::file_size(platform::FsPath(path), ec);
    if (!ec && static_cast<std::int64_t>(size) != file_size_) return true;
  }
  return false;
}

void TOpenArchive::Reset() {
  stream_.reset();
  ForgetDirectory();
  end_record_.ResetDefaults();
  // Back to a single volume on disk 0. listing_order_ is deliberately left as it is.
  SetVolumes(0, 1, TVolumeKind::vkNone);
  base_offset_ = 0;
  repair_mode_ = false;
  byte_split_set_ = false;
  last_volume_name_.clear();
  report_ = TArchiveReport();
  file_date_ = 0;
  file_stamp_ = 0;
  file_size_ = -1;
}

void TOpenArchive::AdoptWritten(std::unique_ptr<TSortedZip> directory, const TEndCentral& end_record,
                                const std::string& name, int last_volume) {
  end_record_.Assign(end_record);
  // The comment was just written, so it no longer counts as edited.
  end_record_.SetCommentModified(false);
  AdoptDirectory(std::move(directory));
  RememberFile(name);
  // last_volume is 0-based. For example, 2 gives disk 2 of 3 block volumes, and 0 gives a
  // single-file archive.
  SetVolumes(last_volume, last_volume + 1, last_volume > 0 ? TVolumeKind::vkBlocks : TVolumeKind::vkNone);
  base_offset_ = 0;
  repair_mode_ = false;
  byte_split_set_ = false;
  last_volume_name_ = name;
  report_ = TArchiveReport();
}

}  // namespace kzb::zip
