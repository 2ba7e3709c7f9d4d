// kzb list / test / extract: the archive reader driven directly.
//
// Archives without a usable end record are read through the local-header scan, so a cut-off archive still
// lists, tests and extracts what it holds; but a damaged archive is never passed off as a good one: what
// the reader found wrong (the missing directory, the entries recovered, truncated or lost, a count that
// disagrees) is printed on standard error and the command ends with kExitDamaged. Names are printed with
// their control characters escaped. Engine errors print their message (with the archive's name) to
// standard error and end the command with status 1.
#include <CLI/CLI.hpp>

#include <unistd.h>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "cli/command_runner.h"
#include "cli/commands.h"
#include "cli/json_output.h"
#include "cli/terminal.h"
#include "platform/file_system.h"
#include "zip/filelist/match_pattern.h"
#include "zip/reader/vcl_unzip.h"
#include "zip/records/ascii_text.h"
#include "zip/records/name_codec.h"
#include "zip/records/zip_format.h"

namespace kzb::cli {

namespace {

using zip::TVCLUnZip;

// An unknown method number shows as "m" followed by the number, so method 99 lists as "m99".
std::string MethodName(std::uint16_t method) {
  switch (method) {
    case zip::kMethodStored:
      return "stored";
    case zip::kMethodShrunk:
      return "shrunk";
    case zip::kMethodReduced1:
      return "reduce1";
    case zip::kMethodReduced2:
      return "reduce2";
    case zip::kMethodReduced3:
      return "reduce3";
    case zip::kMethodReduced4:
      return "reduce4";
    case zip::kMethodImploded:
      return "implode";
    case zip::kMethodDeflated:
      return "deflate";
    case zip::kMethodDeflate64:
      return "deflate64";
    case zip::kMethodBzip2:
      return "bzip2";
    case zip::kMethodLzma:
      return "lzma";
    case zip::kMethodZstd:
      return "zstd";
    case zip::kMethodXz:
      return "xz";
    case zip::kMethodPpmd:
      return "ppmd";
    default:
      return "m" + std::to_string(method);
  }
}

// The method that decodes the entry, and its cipher when it is encrypted ("deflate+AES256",
// "stored+ZipCrypto").
std::string MethodName(const zip::TZipHeaderInfo& entry) {
  std::string name = MethodName(entry.DataMethod());
  if (entry.IsAes()) {
    // AES is tested first, so an AES entry never also gets "+ZipCrypto". The key size is 64 + 64
    // times the strength: strength 1 gives 128, and strength 3 gives 64 + 192 = 256.
    name += "+AES" + std::to_string(64 + 64 * entry.AesStrength());
  } else if (entry.IsEncrypted()) {
    name += "+ZipCrypto";
  }
  return name;
}

// A reader set up for the command line: damaged archives are rebuilt from their local headers; Ctrl-C
// ends a run at the engine's next progress hook.
void PrepareReader(TVCLUnZip& reader, const std::string& archive) {
  reader.SetZipName(archive);
  // Turned on so the engine calls OnProcessMessages, the hook below where an interrupt is noticed.
  reader.SetDoProcessMessages(true);
  reader.OnProcessMessages = [](TVCLUnZip&) { ThrowIfInterrupted(); };
  // Choosing izAssumeBad for an archive without a usable end record makes the reader fall back to
  // the local-header scan. List, test and extract still reach what the archive holds, and the
  // damage is reported afterwards through Report and ArchiveDamaged.
  reader.OnInCompleteZip = [](TVCLUnZip&, zip::TIncompleteZipMode& mode) {
    mode = zip::TIncompleteZipMode::izAssumeBad;
  };
  // Engine alerts go straight to standard error with the kzb prefix; the alert's second string is
  // not shown.
  reader.OnAlert = [](TVCLUnZip&, const std::string& text, const std::string&) {
    std::cerr << "kzb: " << text << "\n";
  };
}

std::string EntryFullName(const TVCLUnZip& reader, int index) {
  // Path and name are joined before escaping, so the whole stored path is printed as one escaped
  // piece.
  return zip::PrintableName(reader.EntryPath(index) + reader.EntryName(index));
}

// Prints what the reader found wrong with the archive; true when it is damaged.
bool ReportDamage(const TVCLUnZip& reader) {
  // Every report line goes to standard error, even for an archive not judged damaged. The return
  // value comes from ArchiveDamaged alone, not from whether lines were printed.
  for (const std::string& line : reader.Report().Lines(reader.Count())) std::cerr << line << "\n";
  return reader.ArchiveDamaged();
}

std::string Hex32(std::uint32_t value) {
  char text[16];
  // Eight zero-padded lowercase hex digits, so a CRC of 0x1A2B becomes "00001a2b"; 16 bytes leave
  // room for any 32-bit value plus the terminator.
  std::snprintf(text, sizeof text, "%08x", value);
  return text;
}

// Builds the listing as one JSON document on standard output. The problems that text mode prints
// on standard error go into the "problems" array instead.
int RunListJson(TVCLUnZip& reader, const std::string& archive) {
  Json entries = Json::array();
  std::int64_t total_compressed = 0;
  std::int64_t total_uncompressed = 0;
  for (int i = 0; i < reader.Count(); ++i) {
    const zip::TZipHeaderInfo& entry = reader.EntryInfo(i);
    // The raw joined name, not the escaped form the text listing prints.
    entries.push_back({{"name", reader.EntryPath(i) + reader.EntryName(i)},
                       {"method", MethodName(entry)},
                       {"compressed_size", entry.CompressedSize()},
                       {"size", entry.UncompressedSize()},
                       {"crc32", Hex32(entry.Crc32())},
                       {"modified", reader.EntryDateTime(i).FormatDateTime()},
                       {"encrypted", entry.IsEncrypted()}});
    total_compressed = zip::AddSaturating(total_compressed, entry.CompressedSize());
    total_uncompressed = zip::AddSaturating(total_uncompressed, entry.UncompressedSize());
  }
  // Lines gets the same count the text listing passes, so both formats name the same problems.
  const std::vector<std::string> problems = reader.Report().Lines(reader.Count());
  PrintJson({{"archive", archive},
             {"entries", entries},
             {"count", reader.Count()},
             {"compressed_size", total_compressed},
             {"size", total_uncompressed},
             {"comment", reader.ZipComment()},
             {"damaged", reader.ArchiveDamaged()},
             {"problems", problems}});
  // The exit status still marks damage, even though the document already carries it.
  return reader.ArchiveDamaged() ? kExitDamaged : kExitOk;
}

int RunList(const std::string& archive, bool json) {
  TVCLUnZip reader;
  PrepareReader(reader, archive);
  // The archive is read, through the scan when its directory is unusable, before either output
  // format begins.
  reader.ReadZip();
  if (json) return RunListJson(reader, archive);
  std::int64_t total_compressed = 0;
  std::int64_t total_uncompressed = 0;
  const int count = reader.Count();
  for (int i = 0; i < count; ++i) {
    const zip::TZipHeaderInfo& entry = reader.EntryInfo(i);
    char line[160];
    // Fixed columns: the method is left-aligned in 8 characters and each size right-aligned in 12,
    // so a longer method such as "deflate+AES256" pushes the rest of its row right. The name is
    // streamed after the buffer, so a long name is never cut to 160 bytes.
    std::snprintf(line, sizeof line, "%-8s %12lld %12lld  %08x  %s  ", MethodName(entry).c_str(),
                  static_cast<long long>(entry.CompressedSize()), static_cast<long long>(entry.UncompressedSize()),
                  entry.Crc32(), reader.EntryDateTime(i).FormatDateTime().c_str());
    std::cout << line << EntryFullName(reader, i) << "\n";
    total_compressed = zip::AddSaturating(total_compressed, entry.CompressedSize());
    total_uncompressed = zip::AddSaturating(total_uncompressed, entry.UncompressedSize());
  }
  // Printed even for an empty or damaged archive, e.g. "0 entries, 0 bytes compressed, 0 bytes
  // uncompressed".
  std::cout << count << (count == 1 ? " entry, " : " entries, ") << total_compressed << " bytes compressed, "
            << total_uncompressed << " bytes uncompressed\n";
  const std::string comment = reader.ZipComment();
  // The comment is printed as stored, without the escaping given to names.
  if (!comment.empty()) std::cout << comment << "\n";
  // The damage report comes last and goes to standard error, so standard output holds only the
  // listing.
  return ReportDamage(reader) ? kExitDamaged : kExitOk;
}

// Reports every entry that fails (counting them) through the reader's events.
// The progress line is erased before each report and drawn again with the next progress.
void ReportEntryFailures(TVCLUnZip& reader, std::ostream& out, const std::string& crc_suffix, int& failures,
                         ProgressLine& progress) {
  // crc_suffix is copied into the handler because callers pass a temporary string that is gone by
  // the time the reader raises the event during Test or UnZip. out, failures and progress are held
  // by reference and must outlive that run.
  reader.OnBadCRC = [&out, crc_suffix, &failures, &progress](TVCLUnZip& r, std::uint32_t calc, std::uint32_t stored,
                                                             int index) {
    progress.Finish();
    char text[96];
    // Both CRCs print as eight hex digits, e.g. ": CRC error (computed 00001a2b, stored
    // 9f00c3e1)".
    std::snprintf(text, sizeof text, ": CRC error (computed %08x, stored %08x)", calc, stored);
    out << EntryFullName(r, index) << text << crc_suffix << "\n";
    ++failures;
  };
  reader.OnSkippingFile = [&out, &failures, &progress](TVCLUnZip& r, zip::TSkipReason reason, const std::string& fname,
                                                       int index, bool&) {
    progress.Finish();
    // The reason text comes from the reader, given the reason and the entry index; fname is
    // escaped like every other printed name.
    out << zip::PrintableName(fname) << ": " << zip::SkipReasonText(r, reason, index);
    if (reason == zip::TSkipReason::srPasswordNeeded) {
      out << " (give it with --password-file FILE, the environment variable KZB_PASSWORD or --password)";
    }
    out << "\n";
    // An entry left alone by the overwrite rule is reported but not counted, so "--overwrite
    // never" over existing files can still end with status 0. Every other skip counts as a
    // failure.
    if (reason != zip::TSkipReason::srNoOverwrite) ++failures;
  };
}

// Shows the run's progress on the line.
void ShowProgress(TVCLUnZip& reader, ProgressLine& progress) {
  // With progress off, as under --quiet, no handler is set and the run reports no progress.
  if (!progress.Enabled()) return;
  reader.OnStartUnZipInfo = [&progress](TVCLUnZip&, int, std::int64_t total_bytes, bool&) {
    // The byte total arrives once, when the run starts; file names and the overall percent follow
    // as the run goes.
    progress.SetTotal(total_bytes);
  };
  reader.OnStartUnZip = [&progress](TVCLUnZip&, int, std::string& fname, bool&) {
    progress.SetFile(zip::PrintableName(fname));
  };
  reader.OnTotalPercentDone = [&progress](TVCLUnZip&, int percent) { progress.SetPercent(percent); };
}

// Needs the entries read already (SetPassword calls ReadZip first); it stops at the first
// encrypted entry, and an empty archive gives false.
bool AnyEncrypted(TVCLUnZip& reader) {
  for (int i = 0; i < reader.Count(); ++i) {
    if (reader.EntryInfo(i).IsEncrypted()) return true;
  }
  return false;
}

// The password: the one given, else (when the archive holds encrypted entries) the file, the environment
// or the terminal's answer.
void SetPassword(TVCLUnZip& reader, const CommandState& state, bool given, const std::string& password) {
  // A password given on the command line is used as is, even an empty one, and the archive is not
  // read here.
  if (given) {
    reader.SetPassword(password);
    return;
  }
  // The archive must be read to see whether any entry is encrypted; an archive without encrypted
  // entries never triggers the file, environment or terminal lookup.
  reader.ReadZip();
  if (AnyEncrypted(reader)) reader.SetPassword(PasswordToOpen(state, false, ""));
}

int RunTest(const CommandState& state, const std::string& archive, bool password_given, const std::string& password,
            int threads, bool json) {
  CatchInterrupts();
  // Taken before the run so the JSON document can show both the start and the finish.
  const std::string started = IsoTime(platform::DateTime::Now());
  TVCLUnZip reader;
  PrepareReader(reader, archive);
  reader.SetThreads(threads);
  SetPassword(reader, state, password_given, password);
  reader.SetDoAll(true);
  reader.SetRecreateDirs(true);
  int failures = 0;
  ProgressLine progress(!state.quiet);
  ShowProgress(reader, progress);
  // With --json the failures go to standard error, which keeps standard output for the document.
  ReportEntryFailures(reader, json ? std::cerr : std::cout, "", failures, progress);
  // Test returns only the entries that pass, and the handlers count the failures, so their sum is
  // the entry total reported below.
  const int passed = reader.Test();
  progress.Finish();
  // Damage lines come after the progress line is finished, so the two do not mix.
  const bool damaged = ReportDamage(reader);
  if (json) {
    std::int64_t uncompressed = 0;
    for (int i = 0; i < reader.Count(); ++i) {
      uncompressed = zip::AddSaturating(uncompressed, reader.EntryInfo(i).UncompressedSize());
    }
    PrintJson({{"archive", archive},
               {"entries", passed + failures},
               {"passed", passed},
               {"failed", failures},
               {"damaged", damaged},
               {"archive_size", platform::FileSize(archive)},
               {"uncompressed_size", uncompressed},
               {"started", started},
               {"finished", IsoTime(platform::DateTime::Now())}});
    // Damage outranks entry failures: a damaged archive with failing entries still ends with
    // kExitDamaged, and failures alone give kExitError.
    return damaged ? kExitDamaged : failures != 0 ? kExitError : kExitOk;
  }
  if (failures == 0 && !damaged) {
    std::cout << "All " << passed << (passed == 1 ? " entry" : " entries") << " OK\n";
    return kExitOk;
  }
  // For a damaged archive both lines can print, e.g. "2 of 10 entries failed" followed by "8
  // entries OK in a damaged archive".
  if (failures != 0) std::cout << failures << " of " << (passed + failures) << " entries failed\n";
  if (damaged) {
    std::cout << passed << (passed == 1 ? " entry" : " entries") << " OK in a damaged archive\n";
    return kExitDamaged;
  }
  return kExitError;
}

// Filled while the extract options are parsed. password_given is set in the callback from whether
// --password appeared, so an empty password given on purpose is still used.
struct ExtractOptions {
  std::string archive;
  std::string dest;
  // One of prompt, always, never, newer or older, as the option check allows; OverwriteModeOf
  // turns it into the reader's mode.
  std::string overwrite = "prompt";
  bool no_folders = false;
  std::string password;
  bool password_given = false;
  int threads = 0;  // 0: one per core
  // Wildcard patterns; an empty list means every entry.
  std::vector<std::string> patterns;
};

// The patterns that match no entry of the archive (compared as the extraction compares them).
std::vector<std::string> UnmatchedPatterns(TVCLUnZip& reader, const std::vector<std::string>& patterns) {
  std::vector<std::string> unmatched;
  for (const std::string& pattern : patterns) {
    bool matched = false;
    for (int i = 0; i < reader.Count() && !matched; ++i) {
      // Stops at the first matching entry. Both sides are lowercased, so "*.TXT" matches
      // "docs/Readme.txt".
      matched = zip::MatchPattern(zip::LowerAscii(pattern), zip::LowerAscii(reader.EntryPath(i) + reader.EntryName(i)));
    }
    if (!matched) unmatched.push_back(pattern);
  }
  return unmatched;
}

int RunExtract(const CommandState& state, const ExtractOptions& options) {
  CatchInterrupts();
  TVCLUnZip reader;
  PrepareReader(reader, options.archive);
  // An empty --dest means the current folder.
  reader.SetDestDir(options.dest.empty() ? "." : options.dest);
  // --no-folders turns off recreating stored folders, so every file lands directly in the
  // destination.
  reader.SetRecreateDirs(!options.no_folders);
  SetPassword(reader, state, options.password_given, options.password);
  reader.SetOverwriteMode(OverwriteModeOf(options.overwrite));
  reader.SetThreads(options.threads);
  // Files an earlier extraction made read-only follow the overwrite rule like any other.
  reader.SetReplaceReadOnly(true);
  std::vector<std::string> unmatched;
  if (options.patterns.empty()) {
    // Without patterns every entry is extracted, and the archive is not read here beyond what
    // SetPassword did.
    reader.SetDoAll(true);
  } else {
    // The entries must be known so the patterns can be checked before extraction starts.
    reader.ReadZip();
    unmatched = UnmatchedPatterns(reader, options.patterns);
    for (const std::string& pattern : unmatched) {
      std::cerr << "kzb: no entry matches '" << zip::PrintableName(pattern) << "'\n";
    }
    // The reader gets every pattern, matched or not; the unmatched ones were already reported and
    // only affect the exit status.
    reader.SetFilesList(options.patterns);
  }
  // Only a terminal on standard input may answer overwrite prompts; otherwise the prompt mode
  // keeps every existing file.
  const bool interactive = isatty(STDIN_FILENO) != 0;
  ProgressLine progress(!state.quiet);
  ShowProgress(reader, progress);
  reader.OnPromptForOverwrite = [&](TVCLUnZip&, bool& overwrite, int, std::string& fname) {
    overwrite = false;
    // Piped or redirected input never gets a question, so a script cannot hang waiting for an
    // answer.
    if (!interactive) return;
    progress.Finish();
    std::cerr << "Replace existing file " << zip::PrintableName(fname) << "? [y/n] " << std::flush;
    std::string answer;
    // Only an answer beginning with y or Y replaces the file; end of input, an empty line or
    // anything else keeps it.
    if (std::getline(std::cin, answer) && !answer.empty() && (answer[0] == 'y' || answer[0] == 'Y')) {
      overwrite = true;
    }
  };
  int failures = 0;
  // Failures go to standard error, with ", not extracted" after CRC errors, which keeps standard
  // output for the count line.
  ReportEntryFailures(reader, std::cerr, ", not extracted", failures, progress);
  // When patterns were given and none matched, UnZip is never called and the count is 0. For
  // example, the pattern "*.doc" against an archive of .txt files prints "0 entries extracted" and
  // ends with kExitError.
  const int extracted = unmatched.size() == options.patterns.size() && !options.patterns.empty() ? 0 : reader.UnZip();
  progress.Finish();
  std::cout << extracted << (extracted == 1 ? " entry" : " entries") << " extracted\n";
  // Damage outranks both entry failures and unmatched patterns.
  if (ReportDamage(reader)) return kExitDamaged;
  // A pattern that matched nothing makes the run an error, even when every extracted entry
  // succeeded.
  return failures == 0 && unmatched.empty() ? kExitOk : kExitError;
}

}  // namespace

void AddArchiveReadCommands(CLI::App& app, CommandState& state) {
  // Option values live in shared_ptrs captured by the callbacks, because CLI11 writes through the
  // references bound here after this function has returned. state is captured by reference and
  // must outlive the app.
  auto archive = std::make_shared<std::string>();
  auto json = std::make_shared<bool>(false);
  auto* list = app.add_subcommand("list", "List the entries of an archive");
  list->add_option("archive", *archive, "The archive")->required();
  list->add_flag("--json", *json, "One JSON document (see below)");
  list->footer(
      "Columns: method (+cipher), compressed size, size, CRC-32, modified, name.\n"
      "--json: {archive, entries: [{name, method, compressed_size, size, crc32, modified, encrypted}],\n"
      "count, compressed_size, size, comment, damaged, problems: [text]}; sizes in bytes, crc32 as 8 hex\n"
      "digits, modified as \"yyyy-mm-dd HH:mm:ss\" local time.");
  list->callback([&state, archive, json] {
    RunCommand(
        state, [&] { return RunList(*archive, *json); }, "kzb: " + *archive + ": ");
  });

  auto password = std::make_shared<std::string>();
  auto test_archive = std::make_shared<std::string>();
  auto* test = app.add_subcommand("test", "Verify the CRC of every entry of an archive");
  test->add_option("archive", *test_archive, "The archive")->required();
  // The option object is kept so count() can later tell --password '' apart from no --password at
  // all.
  auto* test_password = test->add_option("--password", *password, "Password of encrypted entries");
  auto test_threads = std::make_shared<int>(0);
  test->add_option("--threads", *test_threads, "Decompress on this many threads (default: one per core)")
      ->check(CLI::Range(1, 256));
  auto test_json = std::make_shared<bool>(false);
  test->add_flag("--json", *test_json,
                 "One JSON document on standard output (see below); failures go to standard error");
  test->footer(
      "--json: {archive, entries, passed, failed, damaged, archive_size, uncompressed_size, started, finished};\n"
      "sizes in bytes, times ISO 8601 local time with the offset from UTC.");
  test->callback([&state, test_archive, password, test_password, test_threads, test_json] {
    RunCommand(
        state,
        [&] { return RunTest(state, *test_archive, test_password->count() > 0, *password, *test_threads, *test_json); },
        "kzb: " + *test_archive + ": ");
  });

  auto options = std::make_shared<ExtractOptions>();
  auto* extract = app.add_subcommand("extract", "Extract entries of an archive");
  extract->add_option("archive", options->archive, "The archive")->required();
  extract->add_option("patterns", options->patterns, "Entries to extract (wildcards * ? <set>); all when none");
  extract->add_option("--dest", options->dest, "Destination folder (default: the current folder)");
  extract->add_option("--overwrite", options->overwrite, "What to do with existing files")
      ->check(CLI::IsMember({"prompt", "always", "never", "newer", "older"}));
  extract->add_flag("--no-folders", options->no_folders, "Extract every file into the destination folder itself");
  auto* extract_password = extract->add_option("--password", options->password, "Password of encrypted entries");
  extract->add_option("--threads", options->threads, "Decompress on this many threads (default: one per core)")
      ->check(CLI::Range(1, 256));
  extract->callback([&state, options, extract_password] {
    // Read here, after parsing, for the same reason as for test.
    options->password_given = extract_password->count() > 0;
    RunCommand(
        state, [&] { return RunExtract(state, *options); }, "kzb: " + options->archive + ": ");
  });
}

}  // namespace kzb::cli
