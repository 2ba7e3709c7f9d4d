// Files and folders on POSIX: stat, readdir, rename and fsync.
#include "platform/file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/types.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/path.h"

namespace kzb::platform {

namespace {

// Text of an errno value as the C library describes it; every error message in this file ends with
// it.
std::string Cause(int err) {
  return std::strerror(err);
}

std::string OpenMessage(const std::string& path, int err) {
  return "Cannot open file \"" + path + "\". " + Cause(err);
}

std::string CreateMessage(const std::string& path, int err) {
  return "Cannot create file \"" + path + "\". " + Cause(err);
}

// Converts at millisecond precision: the nanoseconds are cut to whole milliseconds and added as a
// fraction of a day. For tv_nsec 123456789 that is 123 ms, so 123 / 86400000 of a day is added
// after the whole second.
DateTime FromTimespec(const timespec& ts) {
  return DateTime::FromUnixTime(ts.tv_sec).AddDays(static_cast<double>(ts.tv_nsec / 1'000'000) / 86'400'000.0);
}

// Copies statx's own timestamp type into a timespec, so that FromTimespec serves both stat and
// statx results.
timespec FromStatx(const statx_timestamp& t) {
  timespec ts{};
  ts.tv_sec = static_cast<std::time_t>(t.tv_sec);
  ts.tv_nsec = static_cast<long>(t.tv_nsec);
  return ts;
}

// Attribute bits of a stat result; name is the entry's own name (decides hidden).
std::uint32_t AttributesOf(const struct stat& st, const std::string& name) {
  // Every non-folder gets the archive bit. Read-only depends on the owner's write bit alone. A
  // leading dot makes a name hidden, except the "." and ".." entries. A file named ".cache" with
  // mode 0444 gets archive, read-only and hidden.
  std::uint32_t attr = 0;
  if (S_ISDIR(st.st_mode)) {
    attr |= kFaDirectory;
  } else {
    attr |= kFaArchive;
  }
  if ((st.st_mode & S_IWUSR) == 0) attr |= kFaReadOnly;
  if (!name.empty() && name[0] == '.' && name != "." && name != "..") attr |= kFaHidden;
  return attr;
}

// stat follows symbolic links, so callers see the file a link points to. A dangling link gives
// false.
bool StatFollow(const std::string& path, struct stat& st) {
  return ::stat(path.c_str(), &st) == 0;
}

// The part of a temporary name that names this process: "<pid>-".
std::string ProcessTag() {
  return std::to_string(::getpid()) + "-";
}

// Flushes the folder holding path; false when it cannot be opened or flushed.
bool SyncFolderOf(const std::string& path) {
  // A bare name has no folder part, and "." then stands for the current folder.
  const std::string folder = ExtractFilePath(path);
  return SyncDirectory(folder.empty() ? std::string(".") : folder);
}

}  // namespace

// ---------------------------------------------------------------------------------------------------------
// FileFinder

struct FileFinder::State {
  std::string folder;  // with trailing separator, or "" for the current folder
  std::string mask;
  // The kFaHidden, kFaSysFile and kFaDirectory bits the caller lets through; FindNext filters on
  // them.
  std::uint32_t attr_mask = 0;
  // Matching names, sorted once in FindFirst and walked by next. The listing is therefore a
  // snapshot of the folder as it was at FindFirst.
  std::vector<std::string> names;
  std::size_t next = 0;
};

FileFinder::FileFinder() = default;
FileFinder::~FileFinder() = default;

bool FileFinder::FindFirst(const std::string& pattern, std::uint32_t attr_mask, SearchRec& rec) {
  // An earlier search is dropped first. A FindFirst that fails leaves no state, so a following
  // FindNext returns false.
  FindClose();
  auto state = std::make_unique<State>();
  state->folder = ExtractFilePath(pattern);
  state->mask = ExtractFileName(pattern);
  state->attr_mask = attr_mask;
  // A pattern that ends in a separator has no name part; it matches nothing and the folder is
  // never opened.
  if (state->mask.empty()) return false;
  DIR* dir = ::opendir(state->folder.empty() ? "." : state->folder.c_str());
  if (dir == nullptr) return false;
  // Only names are kept here. Type, size and times are read later in FindNext, one entry at a
  // time.
  while (dirent* entry = ::readdir(dir)) {
    std::string name = entry->d_name;
    if (MatchesFindMask(name, state->mask)) state->names.push_back(std::move(name));
  }
  ::closedir(dir);
  // Sorting makes the order independent of the order readdir happens to return.
  std::sort(state->names.begin(), state->names.end());
  state_ = std::move(state);
  // The first entry passes through the same filtering as every later one.
  return FindNext(rec);
}

bool FileFinder::FindNext(SearchRec& rec) {
  if (!state_) return false;
  // Bits that make an entry visible only when the caller asks for them.
  constexpr std::uint32_t kSpecial = kFaHidden | kFaSysFile | kFaDirectory;
  while (state_->next < state_->names.size()) {
    // next advances before the entry is checked, so a skipped entry is never examined twice.
    const std::string& name = state_->names[state_->next++];
    struct statx stx {};
    // Without AT_SYMLINK_NOFOLLOW, statx follows links, so a link to a folder is reported as a
    // folder. STATX_BTIME asks for the birth time where the file system keeps one.
    if (::statx(AT_FDCWD, (state_->folder + name).c_str(), AT_STATX_SYNC_AS_STAT, STATX_BASIC_STATS | STATX_BTIME,
                &stx) != 0) {
      continue;  // vanished or dangling link
    }
    // Devices, pipes, sockets and other special files are never reported.
    if (!S_ISDIR(stx.stx_mode) && !S_ISREG(stx.stx_mode)) continue;
    // AttributesOf reads only st_mode, so a stat filled with the mode alone is enough.
    struct stat st {};
    st.st_mode = stx.stx_mode;
    const std::uint32_t attr = AttributesOf(st, name);
    // An entry is dropped when it carries any special bit the caller left out of attr_mask. With
    // attr_mask 0 only visible non-folders pass, so "." and ".." are skipped as folders.
    // kFaReadOnly and kFaArchive never filter.
    if ((attr & kSpecial & ~state_->attr_mask) != 0) continue;
    rec.name = name;
    rec.attr = attr;
    // Folders report size 0.
    rec.size = S_ISDIR(stx.stx_mode) ? 0 : static_cast<std::int64_t>(stx.stx_size);
    const timespec mtime = FromStatx(stx.stx_mtime);
    rec.unix_time = mtime.tv_sec;
    rec.time = FromTimespec(mtime);
    rec.access_time = FromTimespec(FromStatx(stx.stx_atime));
    // When the file system gives no birth time, the status-change time takes its place.
    rec.creation_time = FromTimespec(FromStatx((stx.stx_mask & STATX_BTIME) != 0 ? stx.stx_btime : stx.stx_ctime));
    // Major number in the upper 32 bits, minor number in the lower. Major 8 and minor 1 give
    // 0x0000000800000001.
    rec.device = (static_cast<std::uint64_t>(stx.stx_dev_major) << 32) | stx.stx_dev_minor;
    rec.inode = stx.stx_ino;
    return true;
  }
  return false;
}

void FileFinder::FindClose() {
  // Releases the name list; FindNext returns false afterwards.
  state_.reset();
}

// ---------------------------------------------------------------------------------------------------------
// Single-file services

bool FileExists(const std::string& path) {
  struct stat st {};
  // Follows links. False for a folder, an empty path or a dangling link.
  return !path.empty() && StatFollow(path, st) && !S_ISDIR(st.st_mode);
}

bool DirectoryExists(const std::string& path) {
  struct stat st {};
  return !path.empty() && StatFollow(path, st) && S_ISDIR(st.st_mode);
}

bool DeleteFile(const std::string& path) {
  struct stat st {};
  // lstat lets a symbolic link be removed itself rather than what it points to. Folders are
  // refused, and a missing path fails here.
  if (::lstat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
  return ::unlink(path.c_str()) == 0;
}

bool RemoveDirectory(const std::string& path) {
  // rmdir removes only an empty folder.
  return ::rmdir(path.c_str()) == 0;
}

bool RenameFile(const std::string& old_path, const std::string& new_path) {
  // RENAME_NOREPLACE lets the kernel refuse an existing new_path in the same step as the rename.
  if (::renameat2(AT_FDCWD, old_path.c_str(), AT_FDCWD, new_path.c_str(), RENAME_NOREPLACE) == 0) return true;
  // EINVAL or ENOSYS mean the flag or the call is not supported here. Any other error is the real
  // answer.
  if (errno != EINVAL && errno != ENOSYS) return false;
  // The file system cannot refuse to replace by itself; check first (not atomic, but the best available).
  struct stat st {};
  if (::lstat(new_path.c_str(), &st) == 0) return false;
  return ::rename(old_path.c_str(), new_path.c_str()) == 0;
}

bool ReplaceFile(const std::string& source, const std::string& target) {
  // Replaces an existing target in one step when both names are on one file system.
  return ::rename(source.c_str(), target.c_str()) == 0;
}

bool CopyFile(const std::string& source, const std::string& target, bool fail_if_exists) {
  int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  struct stat st {};
  if (::fstat(in, &st) != 0 || S_ISDIR(st.st_mode)) {
    ::close(in);
    return false;
  }
  struct stat target_st {};
  // The target is checked after following links. An existing folder is refused even when replacing
  // is allowed.
  if (StatFollow(target, target_st) && (fail_if_exists || S_ISDIR(target_st.st_mode))) {
    ::close(in);
    return false;
  }
  // Copy into a hidden temporary file beside the target and rename it into place, so that a failed copy
  // (disk full, read error) never leaves a truncated target or destroys the file it was to replace.
  std::string temp_template = ExtractFilePath(target) + ".kzb-copy-XXXXXX";
  // mkostemp fills the X's with unique characters and creates the file exclusively, so two copies
  // into one folder never share a temporary.
  int out = ::mkostemp(temp_template.data(), O_CLOEXEC);
  if (out < 0) {
    ::close(in);
    return false;
  }
  bool ok = true;
  // 64 KiB buffer. Each chunk read is written out completely before the next read, retrying short
  // writes and EINTR.
  std::vector<char> buffer(1 << 16);
  for (;;) {
    ssize_t n = ::read(in, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ok = false;
      break;
    }
    if (n == 0) break;
    ssize_t done = 0;
    while (done < n) {
      ssize_t w = ::write(out, buffer.data() + done, static_cast<std::size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      // A write of zero bytes counts as failure, so the inner loop cannot spin without progress.
      if (w <= 0) {
        ok = false;
        break;
      }
      done += w;
    }
    if (!ok) break;
  }
  if (ok) {
    // Permissions and times follow the bytes where the target's file system keeps them; one without
    // POSIX permissions refuses them, and the copy is still whole.
    (void)::fchmod(out, st.st_mode & 07777);
    // Access and modification times are copied to the nanosecond.
    const timespec times[2] = {st.st_atim, st.st_mtim};
    (void)::futimens(out, times);
  }
  // A failing close can be the first report of a delayed write error, so it fails the copy.
  if (::close(out) != 0) ok = false;
  ::close(in);
  bool temp_renamed = false;
  if (ok) {
    if (fail_if_exists) {
      // temp_renamed records that the temporary no longer exists under its own name and must not
      // be unlinked.
      ok = temp_renamed = ::renameat2(AT_FDCWD, temp_template.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0;
      // link fails with EEXIST on an existing target. On success, target and temporary are two
      // names of one file, and the temporary name is removed below.
      if (!ok && (errno == EINVAL || errno == ENOSYS)) {
        // No atomic no-replace rename here: a hard link fails when the target exists.
        ok = ::link(temp_template.c_str(), target.c_str()) == 0;
      }
    } else {
      ok = temp_renamed = ::rename(temp_template.c_str(), target.c_str()) == 0;
    }
  }
  // Removes the temporary after any failure, and after the hard-link path, where it is only a
  // second name.
  if (!temp_renamed) ::unlink(temp_template.c_str());
  return ok;
}

bool ForceDirectories(const std::string& path) {
  if (path.empty()) return false;
  std::string full = ExcludeTrailingSeparator(path);
  // An existing folder returns at once without any mkdir.
  if (DirectoryExists(full)) return true;
  std::size_t pos = 0;
  while (pos != std::string::npos) {
    // Searching from pos + 1 skips a leading separator. "/a/b" creates "/a" then "/a/b"; "a/b"
    // creates "a" then "a/b". The last round has pos npos and takes the whole path.
    pos = full.find(kPathSeparator, pos + 1);
    std::string part = full.substr(0, pos);
    if (part.empty()) continue;
    // EEXIST is accepted for every prefix, even one that is a file. The final DirectoryExists
    // catches that case.
    if (::mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) return false;
  }
  return DirectoryExists(full);
}

bool SyncDirectory(const std::string& dir) {
  // O_DIRECTORY refuses a path that is not a folder.
  const int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // A folder this process may write but not read cannot be opened for the flush; that is no fault of
  // the device, and nothing better can be done about it.
  if (fd < 0) return errno == EACCES || errno == EPERM;
  // Some file systems cannot flush a folder (EINVAL): their folder updates need no flush to last.
  const bool ok = ::fsync(fd) == 0 || errno == EINVAL;
  ::close(fd);
  return ok;
}

bool DropFileCache(const std::string& path) {
  // Drops the file's pages from the page cache; true only when both the flush and the advice
  // succeed.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  // Dirty pages are not dropped: they go to the device first.
  bool ok = ::fsync(fd) == 0 || errno == EINVAL;
#ifdef POSIX_FADV_DONTNEED
  // Offset 0 and length 0 cover the whole file.
  ok = ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED) == 0 && ok;
#else
  // Without the advice call the cache cannot be dropped, so failure is reported.
  ok = false;
#endif
  ::close(fd);
  return ok;
}

std::int64_t FileSize(const std::string& path) {
  struct stat st {};
  // -1 for a missing path or a folder. Links are followed.
  if (!StatFollow(path, st) || S_ISDIR(st.st_mode)) return -1;
  return static_cast<std::int64_t>(st.st_size);
}

std::int64_t GetFileAttributes(const std::string& path) {
  struct stat st {};
  if (path.empty() || !StatFollow(path, st)) return -1;
  // The trailing separator is removed first, so "dir/.git/" is judged by ".git" for the hidden
  // bit.
  return AttributesOf(st, ExtractFileName(ExcludeTrailingSeparator(path)));
}

bool SetFileAttributes(const std::string& path, std::uint32_t attr) {
  struct stat st {};
  if (!StatFollow(path, st)) return false;
  // Only the read-only bit has an effect. Setting it clears all three write bits; clearing it adds
  // the owner's write bit alone. Mode 0664 becomes 0444, and 0444 becomes 0644.
  mode_t mode = st.st_mode & 07777;
  if ((attr & kFaReadOnly) != 0) {
    mode &= ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH);
  } else {
    mode |= S_IWUSR;
  }
  // When nothing changes, chmod is not called. A file the caller may not chmod still succeeds if
  // it already matches.
  if (mode == (st.st_mode & 07777)) return true;
  return ::chmod(path.c_str(), mode) == 0;
}

bool ClearArchiveAttribute(const std::string& path) {
  // Reports only whether path can be statted; nothing on disk is changed.
  return !path.empty() && GetFileAttributes(path) >= 0;
}

namespace {

void StatusOf(const struct stat& st, const std::string& path, FileStatus& status) {
  // The same name rule as GetFileAttributes decides the hidden bit.
  status.attr = AttributesOf(st, ExtractFileName(ExcludeTrailingSeparator(path)));
  status.size = S_ISDIR(st.st_mode) ? 0 : static_cast<std::int64_t>(st.st_size);
  status.time = FromTimespec(st.st_mtim);
  status.unix_time = static_cast<std::int64_t>(st.st_mtim.tv_sec);
  // The full st_mode, file-type bits included, as ArchiveAttributes needs.
  status.unix_mode = static_cast<std::uint32_t>(st.st_mode);
}

}  // namespace

bool GetFileStatus(const std::string& path, FileStatus& status) {
  struct stat st {};
  if (path.empty() || !StatFollow(path, st)) return false;
  StatusOf(st, path, status);
  return true;
}

std::uint32_t ArchiveAttributes(const FileStatus& status) {
  // Unix mode in the upper 16 bits, attribute bits in the low byte. A regular file with mode
  // 0100644 (0x81A4) gives 0x81A40000 plus its attributes.
  return (status.unix_mode << 16) | (status.attr & 0xFF);
}

std::uint32_t FileCreationMask() {
  // Linux reports the mask in the process status; changing it to read it would race with other threads
  // creating files.
  std::string text;
  if (ReadFileContent("/proc/self/status", text)) {
    const auto at = text.find("\nUmask:");
    if (at != std::string::npos) {
      // at points to the newline, so at + 8 skips "\nUmask:" and the tab after it. The value is
      // parsed as octal: "0022" gives 022.
      return static_cast<std::uint32_t>(std::strtoul(text.c_str() + at + 8, nullptr, 8)) & 0777;
    }
  }
  // umask can only be read by setting it. It is set to 022 and restored at once.
  const mode_t mask = ::umask(022);
  ::umask(mask);
  return static_cast<std::uint32_t>(mask) & 0777;
}

bool SetFileMode(const std::string& path, std::uint32_t mode) {
  // Only permission, set-id and sticky bits are passed on. An empty path fails.
  return !path.empty() && ::chmod(path.c_str(), static_cast<mode_t>(mode & 07777)) == 0;
}

std::string ToShortPath(const std::string& path) {
  // POSIX paths have no short form; the path comes back unchanged.
  return path;
}

DateTime GetFileTime(const std::string& path) {
  struct stat st {};
  // Unlike the bool services, this one throws, using the open message with the stat error.
  if (!StatFollow(path, st)) throw EFileError(OpenMessage(path, errno));
  return FromTimespec(st.st_mtim);
}

namespace {

// The times argument of utimensat and futimens that sets the last-write time alone; false for a local
// time the system cannot express.
bool LastWriteTimes(DateTime local_time, timespec (&times)[2]) {
  const DateTimeParts parts = local_time.Parts();
  // UTIME_OMIT leaves the access time as it is.
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = local_time.ToUnixTime();
  // ToUnixTime gives -1 when it cannot convert, but -1 is also the last second of 1969. That value
  // therefore counts as failure only outside 1969.
  if (times[1].tv_sec == static_cast<std::time_t>(-1) && parts.year != 1969) return false;
  // The DateTime's milliseconds become nanoseconds: 250 ms gives 250000000.
  times[1].tv_nsec = static_cast<long>(parts.millisecond) * 1'000'000L;
  return true;
}

void LastWriteTimes(std::int64_t unix_time, timespec (&times)[2]) {
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = static_cast<std::time_t>(unix_time);
  // Whole seconds only.
  times[1].tv_nsec = 0;
}

}  // namespace

bool SetFileTime(const std::string& path, DateTime local_time) {
  timespec times[2];
  // utimensat runs only when the local time converts. Flags 0 make it follow a link to its target.
  return LastWriteTimes(local_time, times) && ::utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
}

bool SetFileUnixTime(const std::string& path, std::int64_t unix_time) {
  timespec times[2];
  LastWriteTimes(unix_time, times);
  return ::utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
}

std::int64_t DiskFreeSpace(const std::string& path) {
  struct statvfs vfs {};
  if (::statvfs(path.c_str(), &vfs) != 0) return -1;
  // f_bavail counts blocks free to unprivileged users, in units of f_frsize. -1 when statvfs
  // fails.
  return static_cast<std::int64_t>(vfs.f_bavail) * static_cast<std::int64_t>(vfs.f_frsize);
}

bool IsDirectoryWritable(const std::string& dir) {
  if (!DirectoryExists(dir)) return false;
  // Creates a real file to test writing, which also covers cases the mode bits alone do not show,
  // such as a read-only mount.
  std::string probe = IncludeTrailingSeparator(dir) + ".kzb-probe-XXXXXX";
  int fd = ::mkostemp(probe.data(), O_CLOEXEC);
  if (fd < 0) return false;
  ::close(fd);
  ::unlink(probe.c_str());  // an empty probe that cannot be removed again harms nothing
  return true;
}

std::string CreateTempFile(const std::string& dir, const std::string& prefix) {
  // An empty dir means the system temporary folder.
  const std::string folder = dir.empty() ? TempDir() : IncludeTrailingSeparator(dir);
  // mkostemps puts six random characters in place of the X's, as many as IsAbandonedTempName expects.
  std::string name = folder + prefix + ProcessTag() + "XXXXXX" + std::string(kCreateTempFileSuffix);
  // The suffix length tells mkostemps which trailing characters to keep, so only the X's before
  // the suffix are replaced.
  int fd = ::mkostemps(name.data(), static_cast<int>(kCreateTempFileSuffix.size()), O_CLOEXEC);
  // The message shows the pattern, not the attempted name.
  if (fd < 0) throw EFCreateError(CreateMessage(folder + prefix + "*.tmp", errno));
  ::close(fd);  // mkostemps made it with mode 0600
  return name;
}

bool ReadFileContent(const std::string& path, std::string& content) {
  // content is cleared first, so it is empty on every failure.
  content.clear();
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  // A folder can be opened read-only, so it is refused explicitly.
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    ::close(fd);
    return false;
  }
  // 32 KiB stack buffer. Reading continues until read returns 0, so a size that changes while
  // reading does no harm.
  char buffer[1 << 15];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      content.clear();
      return false;
    }
    if (n == 0) break;
    content.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return true;
}

void WriteFileAtomic(const std::string& path, std::string_view content, std::uint32_t new_file_mode) {
  // Replace what a link points to, not the link itself.
  std::string target = path;
  struct stat lst {};
  if (::lstat(path.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode)) {
    if (char* real = ::realpath(path.c_str(), nullptr)) {
      target = real;
      std::free(real);
    }
  }
  struct stat st {};
  const bool existed = ::stat(target.c_str(), &st) == 0;
  // An existing file keeps its permissions. A new one gets new_file_mode, masked to 07777.
  const mode_t mode = existed ? (st.st_mode & 07777) : static_cast<mode_t>(new_file_mode & 07777);

  const std::string folder = ExtractFilePath(target);
  // The temporary sits in the target's folder, so the rename stays on one file system.
  std::string temp = folder + AtomicWriteTempPrefix(ExtractFileName(target)) + ProcessTag() + "XXXXXX";
  int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) throw EFCreateError(CreateMessage(path, errno));
  // Closes and removes the temporary before throwing, so a failed write leaves nothing behind.
  auto fail = [&](int err) {
    ::close(fd);
    ::unlink(temp.c_str());
    throw EFCreateError(CreateMessage(path, err));
  };
  std::size_t done = 0;
  while (done < content.size()) {
    ssize_t n = ::write(fd, content.data() + done, content.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // A write of 0 bytes is reported as ENOSPC.
    if (n <= 0) fail(n < 0 ? errno : ENOSPC);
    done += static_cast<std::size_t>(n);
  }
  if (::fchmod(fd, mode) != 0) fail(errno);
  // Data reaches the device before the rename, so the target's name never points to unflushed
  // content.
  if (::fsync(fd) != 0) fail(errno);
  // After close fails the descriptor is gone, so fail cannot be used; the temporary is removed
  // here directly.
  if (::close(fd) != 0) {
    int err = errno;
    ::unlink(temp.c_str());
    throw EFCreateError(CreateMessage(path, err));
  }
  // rename swaps in the new file in one step: readers see either the old or the new content.
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    int err = errno;
    ::unlink(temp.c_str());
    throw EFCreateError(CreateMessage(path, err));
  }
  // Make the rename itself durable: a device that fails here may lose the new content after all.
  if (!SyncFolderOf(target)) throw EFCreateError(CreateMessage(path, errno != 0 ? errno : EIO));
}

// ---------------------------------------------------------------------------------------------------------
// File

File::File(const std::string& path, Mode mode, std::uint32_t create_permissions) : path_(path) {
  // O_CLOEXEC keeps the descriptor out of child processes.
  int flags = O_CLOEXEC;
  switch (mode) {
    case Mode::kRead:
      flags |= O_RDONLY;
      break;
    case Mode::kReadWrite:
      flags |= O_RDWR;
      break;
    case Mode::kCreate:
      // kCreate truncates an existing file. kCreateNew fails with EEXIST when the name is taken.
      flags |= O_RDWR | O_CREAT | O_TRUNC;
      break;
    case Mode::kCreateNew:
      flags |= O_RDWR | O_CREAT | O_EXCL;
      break;
  }
  int fd = ::open(path.c_str(), flags, static_cast<mode_t>(create_permissions & 07777));
  // errno is saved at once, because fstat and close below may change it.
  int err = errno;
  if (fd >= 0 && mode != Mode::kCreateNew) {  // a file just made is no folder
    struct stat st {};
    // open succeeds on a folder in kRead mode, so that case is turned into EISDIR.
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
      ::close(fd);
      fd = -1;
      err = EISDIR;
    }
  }
  handle_ = fd;
  if (fd < 0) {
    // The create modes throw EFCreateError and the others throw EFOpenError, each with the saved
    // cause.
    if (mode == Mode::kCreate || mode == Mode::kCreateNew) throw EFCreateError(CreateMessage(path, err));
    throw EFOpenError(OpenMessage(path, err));
  }
}

File::~File() {
  // -1 marks a File without a descriptor.
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

std::int64_t File::Read(void* buffer, std::int64_t count) {
  auto* out = static_cast<char*>(buffer);
  std::int64_t done = 0;
  while (done < count) {
    // At most 1 GiB per read call, so a huge count fits the size_t and ssize_t of one call.
    const auto chunk = static_cast<std::size_t>(std::min<std::int64_t>(count - done, 1 << 30));
    ssize_t n = ::read(static_cast<int>(handle_), out + done, chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw EFileError("Cannot read file \"" + path_ + "\". " + Cause(errno));
    // End of file: the count read so far is returned, smaller than count.
    if (n == 0) break;
    done += n;
  }
  return done;
}

std::int64_t File::Write(const void* buffer, std::int64_t count) {
  const auto* in = static_cast<const char*>(buffer);
  std::int64_t done = 0;
  while (done < count) {
    const auto chunk = static_cast<std::size_t>(std::min<std::int64_t>(count - done, 1 << 30));
    ssize_t n = ::write(static_cast<int>(handle_), in + done, chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // A full device, a quota or the file size limit ends the write with a short count instead of
      // an exception; callers compare the result with count.
      if (errno == ENOSPC || errno == EDQUOT || errno == EFBIG) break;
      throw EFileError("Cannot write file \"" + path_ + "\". " + Cause(errno));
    }
    if (n == 0) break;
    done += n;
  }
  return done;
}

std::int64_t File::Seek(std::int64_t offset, int origin) {
  // origin 0 seeks from the start, 1 from the current position, anything else from the end.
  const int whence = origin == 0 ? SEEK_SET : origin == 1 ? SEEK_CUR : SEEK_END;
  off_t pos = ::lseek(static_cast<int>(handle_), static_cast<off_t>(offset), whence);
  if (pos < 0) throw EFileError("Cannot seek in file \"" + path_ + "\". " + Cause(errno));
  return static_cast<std::int64_t>(pos);
}

// Size comes from the open descriptor, so it includes what this File has written.
std::int64_t File::Size() const {
  struct stat st {};
  if (::fstat(static_cast<int>(handle_), &st) != 0)
    throw EFileError("Cannot read file \"" + path_ + "\". " + Cause(errno));
  return static_cast<std::int64_t>(st.st_size);
}

void File::Status(FileStatus& status) const {
  struct stat st {};
  if (::fstat(static_cast<int>(handle_), &st) != 0)
    throw EFileError("Cannot read file \"" + path_ + "\". " + Cause(errno));
  // path_ supplies the name for the hidden bit.
  StatusOf(st, path_, status);
}

void File::Truncate(std::int64_t size) {
  // ftruncate cuts the file or extends it with zeros.
  if (::ftruncate(static_cast<int>(handle_), static_cast<off_t>(size)) != 0) {
    throw EFileError("Cannot write file \"" + path_ + "\". " + Cause(errno));
  }
}

std::unique_ptr<File> File::CreateUnnamed(const std::string& folder) {
#ifdef O_TMPFILE
  // O_TMPFILE creates a file with no name in folder. It disappears on close unless LinkAs gives it
  // one.
  const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDWR | O_TMPFILE | O_CLOEXEC,
                        static_cast<mode_t>(kNewFilePermissions));
  // nullptr when the folder cannot be opened or its file system lacks O_TMPFILE.
  if (fd < 0) return nullptr;
  std::unique_ptr<File> file(new File());
  // path_ holds the folder, used in messages until the file is linked.
  file->path_ = folder;
  file->handle_ = fd;
  return file;
#else
  static_cast<void>(folder);
  return nullptr;
#endif
}

File::LinkResult File::LinkAs(const std::string& path) {
  const int fd = static_cast<int>(handle_);
  // Naming a descriptor directly takes CAP_DAC_READ_SEARCH; without it, its entry in /proc names the
  // same file. Once that was needed, it is used from then on.
  static std::atomic<bool> through_proc = false;
  // through_proc is shared by all File objects. Relaxed order suffices: the flag only chooses
  // between two ways that both work.
  if (!through_proc.load(std::memory_order_relaxed)) {
    // AT_EMPTY_PATH links the descriptor's own file. An existing name gives kTaken.
    if (::linkat(fd, "", AT_FDCWD, path.c_str(), AT_EMPTY_PATH) == 0) return LinkResult::kLinked;
    if (errno == EEXIST) return LinkResult::kTaken;
    // ENOENT and EPERM are taken to mean the capability is missing. Other errors are final.
    if (errno != ENOENT && errno != EPERM) return LinkResult::kFailed;
  }
  const std::string proc = "/proc/self/fd/" + std::to_string(fd);
  // AT_SYMLINK_FOLLOW makes linkat link the file the /proc entry points to, not the entry itself.
  if (::linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0) {
    through_proc.store(true, std::memory_order_relaxed);
    return LinkResult::kLinked;
  }
  return errno == EEXIST ? LinkResult::kTaken : LinkResult::kFailed;
}

bool File::SetTime(DateTime local_time) {
  timespec times[2];
  return LastWriteTimes(local_time, times) && ::futimens(static_cast<int>(handle_), times) == 0;
}

bool File::SetUnixTime(std::int64_t unix_time) {
  timespec times[2];
  LastWriteTimes(unix_time, times);
  return ::futimens(static_cast<int>(handle_), times) == 0;
}

bool File::SetMode(std::uint32_t mode) {
  // Only permission, set-id and sticky bits are passed on.
  return ::fchmod(static_cast<int>(handle_), static_cast<mode_t>(mode & 07777)) == 0;
}

void File::FlushToDisk() {
  // EINVAL, a file that cannot be synced, counts as success, as in SyncDirectory.
  if (::fsync(static_cast<int>(handle_)) != 0 && errno != EINVAL) {
    throw EFileError("Cannot write file \"" + path_ + "\". " + Cause(errno));
  }
}

}  // namespace kzb::platform
