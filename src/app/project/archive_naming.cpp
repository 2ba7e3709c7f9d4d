/*
 * Builds archive paths from a project's destination, prefix and suffix choice. DestinationFolder
 * normalizes the folder text. BuildArchiveName appends the trimmed prefix, a date stamp or number,
 * and ".zip". FreeArchiveName then moves to a path not yet taken on disk. ResolvedDestination
 * turns the same folder text into an absolute path. PrefixProblem is a separate check, since
 * BuildArchiveName validates nothing.
 */
#include "app/project/archive_naming.h"

#include <algorithm>
#include <cstdio>

#include "app/common/text_utils.h"
#include "platform/file_system.h"
#include "platform/path.h"

namespace kzb::app {

namespace {

// Padding beyond a file name's length limit can only come from a hand-edited width; it is not honoured.
constexpr int kMaxPaddedWidth = 255;

std::string TwoDigits(int value) {
  char buffer[16];
  // %02d pads to at least two digits but never truncates, and the 16-byte buffer holds any int in
  // that format.
  std::snprintf(buffer, sizeof buffer, "%02d", value);
  return buffer;
}

}  // namespace

std::string DateStamp(platform::DateTime moment) {
  platform::DateTimeParts parts = moment.Parts();
  return TwoDigits(parts.month) + "-" + TwoDigits(parts.day) + "_" + TwoDigits(parts.hour) + "h" +
         TwoDigits(parts.minute) + "m" + TwoDigits(parts.second) + "s";
}

std::string NumberText(int number, bool pad, int width) {
  std::string digits = std::to_string(number);
  if (pad) {
    // Number 7 with width 3 gives "007"; 1234 with width 3 stays "1234", because only shorter text
    // is padded.
    int target = std::min(width, kMaxPaddedWidth);
    if (static_cast<int>(digits.size()) < target) {
      digits.insert(0, static_cast<std::size_t>(target) - digits.size(), '0');
    }
  }
  return digits;
}

int AdvanceNumber(int used, int step) {
  // The sum is formed in long long so used + step cannot overflow int before the cap; 998 + 5
  // gives 1000.
  long long next = static_cast<long long>(used) + step;
  return next > kMaxNumber ? kMaxNumber : static_cast<int>(next);
}

std::string DestinationFolder(const std::string& save_path) {
  std::string folder = Trim(save_path);
  // The default folder "c:\\" names no folder on POSIX, where the home folder stands in for it; on Windows
  // it is the root of drive C: itself.
  const bool drives = !platform::ExtractFileDrive("c:\\").empty();
  if (!drives && (folder == "c:\\" || folder == "C:\\")) return platform::HomeDir();
  // An empty folder stays empty, which makes BuildArchiveName return a bare name relative to the
  // current directory.
  if (!folder.empty() && !platform::IsPathSeparator(folder.back())) folder += platform::kPathSeparator;
  return folder;
}

std::string ResolvedDestination(const std::string& save_path) {
  const std::string folder = DestinationFolder(save_path);
  // The separator is added after expansion, so both the current-directory case and an expanded
  // folder end with one.
  return platform::IncludeTrailingSeparator(platform::ExpandFileName(folder.empty() ? platform::CurrentDir() : folder));
}

std::optional<std::string> PrefixProblem(const std::string& prefix) {
  for (char c : prefix) {
    if (platform::IsPathSeparator(c)) {
      return "The prefix '" + prefix + "' holds a '" + std::string(1, c) +
             "': the archives would land in another folder than the destination";
    }
    const auto byte = static_cast<unsigned char>(c);
    // Only bytes below 0x20 and DEL are refused; bytes 0x80 and above pass, so multi-byte UTF-8
    // prefixes are accepted.
    if (byte < 0x20 || byte == 0x7F) return std::string("The prefix holds a control character");
  }
  return std::nullopt;
}

std::string BuildArchiveName(const std::string& save_path, const std::string& prefix, SuffixKind kind, int next_number,
                             bool pad_number, int number_width, platform::DateTime now) {
  // Both parts are trimmed, the folder by DestinationFolder and the prefix here, so blanks typed
  // around them never reach the file name.
  std::string name = DestinationFolder(save_path) + Trim(prefix);
  switch (kind) {
    case SuffixKind::kDate:
      name += DateStamp(now);
      break;
    case SuffixKind::kNumber:
      name += NumberText(next_number, pad_number, number_width);
      break;
    case SuffixKind::kNone:
      break;
  }
  return name + ".zip";
}

std::string FreeArchiveName(const std::string& name) {
  auto taken = [](const std::string& path) { return platform::FileExists(path) || platform::DirectoryExists(path); };
  if (!taken(name)) return name;
  // If "backup.zip" is taken, this tries "backup_2.zip", then "backup_3.zip", and so on. A
  // directory of that name counts as taken. The loop has no bound and ends only at a free name.
  const std::string stem = platform::ChangeFileExt(name, "");
  const std::string ext = platform::ExtractFileExt(name);
  for (int counter = 2;; ++counter) {
    const std::string candidate = stem + "_" + std::to_string(counter) + ext;
    if (!taken(candidate)) return candidate;
  }
}

}  // namespace kzb::app
