/*
 * Turns stored entry paths into relative output paths and checks where resolved paths land.
 * SafeRelativeFolder and SafeFileName rebuild the folder and the name separately. ResolvedFolder
 * resolves the destination once, so that IsInsideResolvedFolder can test each entry's target by
 * comparing path elements; IsInsideFolder does both steps on every call. PathTooLong counts name
 * lengths, so that an overlong name can be told apart from a failed containment test.
 */
#include "zip/extract/safe_path.h"

#include <cctype>
#include <climits>
#include <filesystem>
#include <system_error>

#include "platform/fs_path.h"
#include "platform/path.h"
#include "zip/records/name_codec.h"

namespace kzb::zip {

namespace {

bool IsDriveComponent(std::string_view part) {
  return part.size() == 2 && std::isalpha(static_cast<unsigned char>(part[0])) && part[1] == ':';
}

}  // namespace

std::string SafeRelativeFolder(std::string_view folder) {
  std::string out;
  std::size_t start = 0;
  bool first = true;
  // The <= bound takes the part after the last separator too: for "../a/b/" the parts are "..",
  // "a", "b" and "", which gives "a/b/" with the native separator.
  while (start <= folder.size()) {
    std::size_t end = start;
    while (end < folder.size() && !platform::IsPathSeparator(folder[end])) ++end;
    const std::string_view part = folder.substr(start, end - start);
    const bool drop = part.empty() || part == "." || part == ".." || (first && IsDriveComponent(part));
    if (!drop) {
      out += PrintableName(part);
      out += platform::kPathSeparator;
    }
    // Empty parts from a leading separator leave first set, so in "/C:/x" the drive is still the
    // first part and is dropped.
    if (!part.empty()) first = false;
    start = end + 1;
  }
  return out;
}

std::string SafeFileName(std::string_view name) {
  if (name == ".") return "%2E";
  if (name == "..") return "%2E%2E";
  std::string out = PrintableName(name);
  for (char& c : out) {
    if (platform::IsPathSeparator(c)) c = '_';
  }
  return out;
}

std::string ResolvedFolder(const std::string& root) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path base = fs::weakly_canonical(fs::absolute(platform::FsPath(root.empty() ? "." : root)), ec);
  return ec ? std::string() : platform::FromFsPath(base);
}

bool IsInsideResolvedFolder(const std::string& resolved_root, const std::string& path) {
  namespace fs = std::filesystem;
  // An unresolvable root comes as "", and here it counts as containing nothing.
  if (resolved_root.empty()) return false;
  std::error_code ec;
  const fs::path base = platform::FsPath(resolved_root);
  const fs::path target = fs::weakly_canonical(fs::absolute(platform::FsPath(path.empty() ? "." : path)), ec);
  if (ec) return false;
  // Each element of the root must equal the target's element at the same place; any further target
  // elements mean the path lies below the root.
  auto t = target.begin();
  for (auto b = base.begin(); b != base.end(); ++b) {
    if (b->empty()) continue;  // a trailing separator gives an empty last element
    if (t == target.end() || *t != *b) return false;
    ++t;
  }
  return true;
}

bool PathTooLong(const std::string& path) {
  constexpr std::size_t kMaxName = 255;
  std::size_t units = 0;  // of the current name
  for (std::size_t i = 0; i < path.size(); ++i) {
    const auto c = static_cast<unsigned char>(path[i]);
    if (platform::IsPathSeparator(path[i])) {
      units = 0;
      continue;
    }
#ifdef _WIN32
    // UTF-16 units: one per character, two for one beyond the basic plane (a 4-byte UTF-8 sequence).
    if ((c & 0xC0) == 0x80) continue;
    // Continuation bytes are skipped above, so each character counts once, at its lead byte: "é"
    // (two bytes) counts one, a four-byte sequence counts two.
    units += c >= 0xF0 ? 2 : 1;
#else
    static_cast<void>(c);
    ++units;
#endif
    if (units > kMaxName) return true;
  }
#ifndef _WIN32
#ifdef PATH_MAX
  // Every name can be short enough while the absolute path as a whole still reaches PATH_MAX.
  if (platform::ExpandFileName(path).size() >= PATH_MAX) return true;
#endif
#endif
  return false;
}

bool IsInsideFolder(const std::string& root, const std::string& path) {
  return IsInsideResolvedFolder(ResolvedFolder(root), path);
}

}  // namespace kzb::zip
