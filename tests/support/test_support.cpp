/*
 * Implements the shared test helpers: scratch folders under the temporary folder, file reads and
 * writes built on ReadFileBytes and WriteFileBytes, shell commands through popen on POSIX (stubs
 * on Windows), and process tricks for each platform. On Linux, WithoutPermissionOverride clears
 * two capability bits from the effective set while it lives and puts the saved word back when it
 * dies. On Windows, OtherProcessLock starts this same test program again with KZB_TEST_HOLD_LOCK
 * set; a static object in that child takes the lock before main and reports through a pipe. On
 * POSIX, a static initializer also points the session bus at a path that does not exist.
 */
#include "support/test_support.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#include "platform/fs_path.h"
#include "platform/path.h"

#ifdef _WIN32
#include "platform/system.h"
#include "platform/windows/win_util.h"
#else
#include <linux/capability.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace kzb::test {

namespace fs = std::filesystem;

#ifndef _WIN32
namespace {

// The programs under test (and the ones they start) never reach the desktop session of whoever runs the
// tests, so a test's project never lands in the user's keyring and no alert pops up on their desktop. Tests
// that need a bus start their own and point at it.
const bool kNoDesktopSessionBus = [] {
  // Overwrite is 1 and this runs during static initialization, before any test, so every program
  // started later inherits the dead address even when the runner had a real bus.
  setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/kzb-tests-use-no-desktop-bus", 1);
  return true;
}();

// The capabilities that let root read, write and search past permission bits (bits of the first word).
constexpr std::uint32_t kOverrideCapabilities = (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH);

// Version 3 capabilities span two 32-bit data words; pid 0 in the header means the calling thread.
bool GetCapabilities(__user_cap_data_struct (&data)[2]) {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  return syscall(SYS_capget, &header, data) == 0;
}

// Only word 0's effective bits are ever changed; capset rejects an effective set outside the
// permitted set.
bool SetCapabilities(__user_cap_data_struct (&data)[2]) {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  return syscall(SYS_capset, &header, data) == 0;
}

}  // namespace

// Three outcomes: capget fails, leaving Active false with nothing to restore; neither bit is set,
// so the process already lacks the override; or both bits are cleared, and Active and restore
// follow whether capset succeeded.
WithoutPermissionOverride::WithoutPermissionOverride() {
  __user_cap_data_struct data[2] = {};
  if (!GetCapabilities(data)) return;
  saved_effective_ = data[0].effective;
  if ((saved_effective_ & kOverrideCapabilities) == 0) {
    active_ = true;
    return;
  }
  data[0].effective &= ~kOverrideCapabilities;
  active_ = restore_ = SetCapabilities(data);
}

// Runs only when the constructor cleared bits, and puts back the whole saved effective word.
WithoutPermissionOverride::~WithoutPermissionOverride() {
  if (!restore_) return;
  __user_cap_data_struct data[2] = {};
  if (!GetCapabilities(data)) return;
  data[0].effective = saved_effective_;
  (void)SetCapabilities(data);  // still in the permitted set: taking them back cannot fail
}

// Returns "" when not root, because permission bits already bind. Returns "-" as a marker meaning
// callers must skip, since it is no usable prefix. Otherwise setpriv removes both capabilities
// from the bounding set of the command it runs.
std::string WithoutPermissionOverridePrefix() {
  if (geteuid() != 0) return "";
  if (!HaveTool("setpriv")) return "-";
  return "setpriv --bounding-set=-dac_override,-dac_read_search -- ";
}

int EndedProcessId() {
  const pid_t pid = fork();
  // _exit skips atexit handlers and stream flushing in the forked copy of the test program.
  if (pid == 0) _exit(0);
  int status = 0;
  // Reaping the child leaves no zombie holding the id.
  waitpid(pid, &status, 0);
  return static_cast<int>(pid);
}
#else
// Windows permission tests are not written in mode bits; those tests skip.
WithoutPermissionOverride::WithoutPermissionOverride() = default;
WithoutPermissionOverride::~WithoutPermissionOverride() = default;

std::string WithoutPermissionOverridePrefix() {
  return "-";
}

int EndedProcessId() {
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  // A writable array, because CreateProcessW may modify the command-line buffer it is given.
  wchar_t command[] = L"cmd.exe /c exit 0";
  if (!CreateProcessW(nullptr, command, nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &startup,
                      &process)) {
    throw std::runtime_error("cannot start a process");
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return static_cast<int>(process.dwProcessId);
}
#endif

ScratchDir::ScratchDir() {
#ifdef _WIN32
  // The process id is mixed into the seed, so test programs running at once pick different names;
  // a name collision just retries, and the loop gives up after 102 failed attempts.
  std::mt19937 gen(std::random_device{}() ^ GetCurrentProcessId());
  for (int attempt = 0;; ++attempt) {
    const std::string dir = platform::TempDir() + "kzb-test-" + std::to_string(gen() % 1000000000u);
    if (CreateDirectoryW(platform::win::WinPath(dir).c_str(), nullptr)) {
      path_ = dir + platform::kPathSeparator;
      break;
    }
    if (attempt > 100) throw std::runtime_error("cannot create a scratch folder");
  }
#else
  std::string templ = (fs::temp_directory_path() / "kzb-test-XXXXXX").string();
  // mkdtemp replaces the XXXXXX in place, so templ holds the created folder's name.
  if (mkdtemp(templ.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = templ + "/";
#endif
}

ScratchDir::~ScratchDir() {
  // Errors land in ec and are ignored, so the destructor never throws; iteration stops at the
  // first error.
  std::error_code ec;
  // Restore write permission on anything a test made read-only so that removal works.
  for (auto it = fs::recursive_directory_iterator(platform::FsPath(path_), ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    // Permission is added before increment descends into the entry, so a folder made unreadable or
    // unsearchable can still be entered and emptied.
    fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
#ifdef _WIN32
    // Also clears a read-only attribute, which mode bits alone do not reset on Windows.
    SetFileAttributesW(it->path().c_str(), FILE_ATTRIBUTE_NORMAL);
#endif
  }
  fs::remove_all(platform::FsPath(path_), ec);
}

std::string ScratchDir::operator/(const std::string& relative) const {
  // Example: on Windows, "a/b" gives Path() + "a\\b".
  return path_ + platform::ToNativeSeparators(relative);
}

std::string Native(const std::string& slash_path) {
  return platform::ToNativeSeparators(slash_path);
}

std::vector<std::string> Native(std::vector<std::string> slash_paths) {
  for (std::string& path : slash_paths) path = Native(path);
  return slash_paths;
}

std::map<std::string, std::vector<std::uint8_t>> ReadTree(const std::string& folder) {
  std::map<std::string, std::vector<std::uint8_t>> files;
  const fs::path root = platform::FsPath(folder);
  // A missing folder gives an empty map; other iteration errors throw.
  if (!fs::exists(root)) return files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    // generic_u8string gives "sub/x.bin" on both systems, so expected maps can be written once.
    const std::u8string relative = fs::relative(entry.path(), root).generic_u8string();
    files[std::string(relative.begin(), relative.end())] = ReadFileBytes(platform::FromFsPath(entry.path()));
  }
  return files;
}

std::vector<std::uint8_t> ReadFileBytes(const std::string& path) {
  std::ifstream in(platform::FsPath(path), std::ios::binary);
  // A failed open throws with the path.
  if (!in) throw std::runtime_error("cannot read " + path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string ReadFileText(const std::string& path) {
  auto bytes = ReadFileBytes(path);
  return {bytes.begin(), bytes.end()};
}

void WriteFileBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  const fs::path p = platform::FsPath(path);
  if (p.has_parent_path()) fs::create_directories(p.parent_path());
  // trunc replaces any existing content.
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // A failed open leaves the stream failed too, so this one check covers both opening and writing.
  if (!out) throw std::runtime_error("cannot write " + path);
}

void FlipMiddleByte(const std::string& path) {
  std::vector<std::uint8_t> bytes = ReadFileBytes(path);
  // XOR with a nonzero constant always changes the byte; for a 10-byte file, index 5 is flipped.
  bytes[bytes.size() / 2] ^= 0x5a;
  WriteFileBytes(path, bytes);
}

void CutInHalf(const std::string& path) {
  std::vector<std::uint8_t> bytes = ReadFileBytes(path);
  // An 11-byte file keeps its first 5 bytes.
  bytes.resize(bytes.size() / 2);
  WriteFileBytes(path, bytes);
}

void WriteFileText(const std::string& path, const std::string& text) {
  WriteFileBytes(path, std::vector<std::uint8_t>(text.begin(), text.end()));
}

#ifdef _WIN32

// The peer tools and the shell are programs of the host; a Windows test program has neither, so the tests
// that need them skip (HaveTool) and the Windows programs are checked against them from the host side.
int RunCommand(const std::string& /*command*/, std::string* output) {
  // -1 is the same status a failed popen gives on POSIX.
  if (output != nullptr) *output = "no POSIX shell for a Windows test program";
  return -1;
}

bool HaveTool(const std::string& /*program*/) {
  return false;
}

std::string MissingTools(const std::string& programs) {
  return programs +
         ": host programs, which a Windows test program cannot start (tests/windows/wine_cli_test.sh "
         "checks kzb.exe's archives with them from the host)";
}

#else

int RunCommand(const std::string& command, std::string* output) {
  // stderr is merged into the pipe, so output holds both streams.
  std::string full = command + " 2>&1";
  FILE* pipe = popen(full.c_str(), "r");
  if (pipe == nullptr) return -1;
  std::array<char, 4096> buffer{};
  std::string text;
  std::size_t n;
  while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) text.append(buffer.data(), n);
  int status = pclose(pipe);
  if (output != nullptr) *output = text;
  // A command killed by a signal gives -1, not an exit code.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool HaveTool(const std::string& program) {
  // command -v is a shell builtin and finds any executable on PATH; its output is discarded.
  return RunCommand("command -v " + ShellQuote(program) + " >/dev/null") == 0;
}

std::string MissingTools(const std::string& programs) {
  return programs + " not installed";
}

#endif

std::string Numbered(const std::string& prefix, long long number) {
  std::string text = prefix;
  text += std::to_string(number);
  return text;
}

// Inside single quotes only the quote itself is special, so each one becomes close, escaped quote,
// reopen: it's gives 'it'\''s'.
std::string ShellQuote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'')
      quoted += "'\\''";
    else
      quoted += c;
  }
  return quoted + "'";
}

void SetEnv(const std::string& name, const std::string& value) {
#ifdef _WIN32
  _putenv_s(name.c_str(), value.c_str());
#else
  setenv(name.c_str(), value.c_str(), 1);
#endif
}

void UnsetEnv(const std::string& name) {
#ifdef _WIN32
  // An empty value removes the variable with _putenv_s.
  _putenv_s(name.c_str(), "");
#else
  unsetenv(name.c_str());
#endif
}

std::string DefaultArchiveFolder() {
#ifdef _WIN32
  return "c:\\";
#else
  return platform::HomeDir();
#endif
}

std::string FixturesDir() {
  // KZB_SHARED_DIR is fixed at build time.
  fs::path dir = platform::FsPath(KZB_SHARED_DIR) / "fixtures";
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) return "";
  // canonical resolves links and ".." so paths compared in tests match.
  return platform::IncludeTrailingSeparator(platform::FromFsPath(fs::canonical(dir)));
}

std::string CliPath() {
  return KZB_CLI_PATH;
}

#ifdef _WIN32

namespace {

constexpr char kHoldLockVariable[] = "KZB_TEST_HOLD_LOCK";

// A test program started with KZB_TEST_HOLD_LOCK set is the lock holder of OtherProcessLock: it takes the
// lock before any test runs, says "y" or "n" on its standard output, and ends when its input closes.
struct LockHolderMode {
  // Built during static initialization, before main, so the child never lists or runs tests.
  LockHolderMode() {
    const char* path = std::getenv(kHoldLockVariable);
    if (path == nullptr || *path == '\0') return;
    {
      platform::FileLock lock(path);
      std::fputc(lock.Held() ? 'y' : 'n', stdout);
      std::fflush(stdout);
      char c;
      // Blocks until the parent closes release_, which reads here as end of input.
      while (std::fread(&c, 1, 1, stdin) == 1) {
      }
    }
    // The lock is released when the inner block ends; ExitProcess then ends the child before gtest
    // starts.
    ExitProcess(0);
  }
} lock_holder_mode;

}  // namespace

bool RunningUnderWine() {
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  // Only Wine's ntdll exports wine_get_version.
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

OtherProcessLock::OtherProcessLock(const std::string& path) {
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE out_read = nullptr, out_write = nullptr, in_read = nullptr, in_write = nullptr;
  if (!CreatePipe(&out_read, &out_write, &inherit, 0)) return;
  if (!CreatePipe(&in_read, &in_write, &inherit, 0)) {
    CloseHandle(out_read);
    CloseHandle(out_write);
    return;
  }
  // The parent's ends must not be inherited: if the child held a copy of in_write, its standard
  // input would never reach end of input and it would never exit.
  SetHandleInformation(out_read, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(in_write, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in_read;
  startup.hStdOutput = out_write;
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION info{};
  std::wstring command = L"\"" + platform::win::Widen(platform::ExecutablePath()) + L"\" --gtest_list_tests";
  // Set only around CreateProcessW, so the child inherits it and this process does not keep it.
  SetEnv(kHoldLockVariable, path);
  const BOOL started =
      CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &info);
  UnsetEnv(kHoldLockVariable);
  // Closing the child's ends here makes ReadFile fail instead of hanging if the child exits
  // without writing.
  CloseHandle(out_write);
  CloseHandle(in_read);
  if (!started) {
    CloseHandle(out_read);
    CloseHandle(in_write);
    return;
  }
  CloseHandle(info.hThread);
  process_ = info.hProcess;
  release_ = in_write;
  char c = 'n';
  DWORD got = 0;
  // Blocks until the child answers; anything other than one 'y' counts as not held.
  held_ = ReadFile(out_read, &c, 1, &got, nullptr) && got == 1 && c == 'y';
  CloseHandle(out_read);
}

OtherProcessLock::~OtherProcessLock() {
  // Closing the write end lets the child leave its read loop and release the lock.
  if (release_ != nullptr) CloseHandle(static_cast<HANDLE>(release_));
  if (process_ != nullptr) {
    // Waits at most 30 seconds, then closes the handle whether or not the child has ended.
    WaitForSingleObject(static_cast<HANDLE>(process_), 30000);
    CloseHandle(static_cast<HANDLE>(process_));
  }
}

#endif

std::vector<std::uint8_t> RandomBytes(std::size_t count, std::uint32_t seed) {
  // The same seed always yields the same bytes; each byte is the low 8 bits of one 32-bit output.
  std::mt19937 gen(seed);
  std::vector<std::uint8_t> bytes(count);
  for (auto& b : bytes) b = static_cast<std::uint8_t>(gen());
  return bytes;
}

}  // namespace kzb::test
