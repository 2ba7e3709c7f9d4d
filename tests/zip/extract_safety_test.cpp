// The extraction run against failing devices and entries it cannot read: the device's own error reaches
// the caller, an existing file survives every failure, no temporary file is left behind, and what cannot
// be read is named once with its reason.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "support/test_support.h"
#include "zip/crafted_archive.h"
#include "zip/reader/vcl_unzip.h"
#include "zip/stream/stream.h"
#include "zip/writer/vcl_zip.h"
#include "zip/zip_errors.h"

namespace kzb::zip {
namespace {

namespace fs = std::filesystem;
using kzb::test::ScratchDir;
namespace test = kzb::test;

// An output device that takes limit bytes and then fails: by throwing its own error, or by taking fewer
// bytes than asked (a full disk).
class FailingDevice : public TStream {
 public:
  // The two ways the device fails: kThrows raises its own EFileError as soon as a write would pass
  // the limit, and kShortWrites writes only what still fits and returns that smaller count, as a
  // full disk would.
  enum class Mode { kThrows, kShortWrites };
  // Every device opens its path with kCreate, so writing starts from an empty file. Only the limit
  // and the mode differ between devices.
  FailingDevice(const std::string& path, std::int64_t limit, Mode mode)
      : file_(path, platform::File::Mode::kCreate), limit_(limit), mode_(mode) {}
  std::int64_t Read(void* buffer, std::int64_t count) override { return file_.Read(buffer, count); }
  std::int64_t Write(const void* buffer, std::int64_t count) override {
    // The room is clamped at zero, so a device already at its limit takes nothing instead of a
    // negative count. Example: limit 100000, 90000 written, 32768 asked gives room 10000.
    const std::int64_t room = std::max<std::int64_t>(0, limit_ - written_);
    // The throw comes before any byte of this call is written. In the example above, kThrows
    // writes none of the 32768 bytes, while kShortWrites writes 10000 and returns 10000.
    if (count > room && mode_ == Mode::kThrows) throw platform::EFileError("Device on fire after the limit");
    const std::int64_t done = file_.Write(buffer, std::min(count, room));
    // written_ counts only what the file actually took, so each later call sees the limit already
    // reached.
    written_ += done;
    return done;
  }
  // Seeking passes straight to the file and leaves written_ as it is, so the limit counts bytes
  // written rather than the position.
  std::int64_t Seek(std::int64_t offset, int origin) override { return file_.Seek(offset, origin); }

 private:
  TFileStream file_;
  std::int64_t limit_;
  Mode mode_;
  std::int64_t written_ = 0;
};

// An archive written by the engine: one file of size bytes, stored or deflated.
std::string MakeArchive(const ScratchDir& dir, int pack_level, std::size_t size) {
  // The source sits in its own src folder, apart from the out folder that the tests extract into.
  const std::string source = dir / "src/data.bin";
  fs::create_directories(dir / "src");
  std::vector<std::uint8_t> bytes = test::RandomBytes(size / 2, 7);
  // The first half is random and the rest is 'z'. With size 300000 that gives 150000 random bytes
  // followed by 150000 'z' bytes, so level 6 really deflates.
  bytes.resize(size, 'z');  // half random, half compressible
  test::WriteFileBytes(source, bytes);
  // The pack level is part of the name, so archives of different levels never share a file.
  const std::string archive = dir / ("level" + std::to_string(pack_level) + ".zip");
  TVCLZip zip;
  zip.SetZipName(archive);
  zip.SetPackLevel(pack_level);
  zip.FilesList().push_back(source);
  // EXPECT rather than ASSERT, because gtest's ASSERT macros can only be used in functions that
  // return void.
  EXPECT_EQ(zip.Zip(), 1);
  return archive;
}

// Lists the names directly in folder that begin with ".kzb-". rfind with position 0 is a prefix
// test. Subfolders are not searched.
std::vector<std::string> Temporaries(const std::string& folder) {
  std::vector<std::string> found;
  for (const auto& item : fs::directory_iterator(folder)) {
    const std::string name = item.path().filename().string();
    if (name.rfind(".kzb-", 0) == 0) found.push_back(name);
  }
  return found;
}

TEST(ExtractSafetyTest, DeviceErrorEndsTheRunAndTheOldFileSurvives) {
  // With two threads a large entry is written by a thread of its own: its device's failure must still
  // end the run the same way.
  struct Case {
    int pack_level;
    FailingDevice::Mode mode;
    const char* error;
    int threads;
    std::size_t size;
  };
  // Each device takes size/3 bytes: 100000 for the 300000-byte entries and 1666666 for the
  // 5000000-byte ones. A thrown device error must reach the caller with its own text, while short
  // writes are reported as "Cant write uncompressed file".
  const Case cases[] = {
      {0, FailingDevice::Mode::kThrows, "Device on fire after the limit", 1, 300000},
      {6, FailingDevice::Mode::kThrows, "Device on fire after the limit", 1, 300000},
      {0, FailingDevice::Mode::kShortWrites, "Cant write uncompressed file", 1, 300000},
      {6, FailingDevice::Mode::kShortWrites, "Cant write uncompressed file", 1, 300000},
      {0, FailingDevice::Mode::kThrows, "Device on fire after the limit", 2, 5000000},
      {6, FailingDevice::Mode::kThrows, "Device on fire after the limit", 2, 5000000},
      {0, FailingDevice::Mode::kShortWrites, "Cant write uncompressed file", 2, 5000000},
      {6, FailingDevice::Mode::kShortWrites, "Cant write uncompressed file", 2, 5000000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pack_level);
    SCOPED_TRACE(c.error);
    SCOPED_TRACE(c.threads);
    // A fresh scratch folder for each case, so no file or temporary carries over from one case to
    // the next.
    ScratchDir dir;
    const std::string archive = MakeArchive(dir, c.pack_level, c.size);
    const std::string out = dir / "out";
    fs::create_directories(out);
    // This is the existing file that every failure must leave untouched.
    test::WriteFileText(out + "/data.bin", "the user's own file");
    TVCLUnZip reader;
    reader.SetZipName(archive);
    reader.SetDestDir(out);
    reader.SetDoAll(true);
    // Always overwrite, so the run really tries to replace the user's file rather than skipping
    // it.
    reader.SetOverwriteMode(TUZOverwriteMode::Always);
    reader.SetThreads(c.threads);
    // Every output file goes through a FailingDevice. The lambda captures c by reference, which
    // stays valid because UnZip finishes inside this loop pass.
    reader.SetOutputDeviceFactory([&c](const std::string& path) -> std::unique_ptr<TStream> {
      return std::make_unique<FailingDevice>(path, static_cast<std::int64_t>(c.size / 3), c.mode);
    });
    int bad_crc = 0;
    // Starts at -1, so reading 0 afterwards shows the completion callback ran and counted no
    // files.
    int complete = -1;
    reader.OnBadCRC = [&](TVCLUnZip&, std::uint32_t, std::uint32_t, int) { ++bad_crc; };
    reader.OnUnZipComplete = [&](TVCLUnZip&, int count) { complete = count; };
    try {
      reader.UnZip();
      ADD_FAILURE() << "the run went on after the device failed";
    } catch (const std::exception& error) {
      EXPECT_NE(std::string(error.what()).find(c.error), std::string::npos) << error.what();
    }
    // A failed device must not be taken for damaged data.
    EXPECT_EQ(bad_crc, 0);
    EXPECT_EQ(complete, 0);
    EXPECT_EQ(test::ReadFileText(out + "/data.bin"), "the user's own file");
    EXPECT_TRUE(Temporaries(out).empty());
  }
}

TEST(ExtractSafetyTest, AFailedEntryLeavesTheOldFileAndNoTemporary) {
  ScratchDir dir;
  std::vector<crafted::CraftedEntry> entries = {crafted::Entry("bad.txt", "new content"),
                                                crafted::Entry("good.txt", "fine")};
  // The central directory's CRC no longer matches bad.txt's data, so only that entry fails its
  // check.
  entries[0].central_crc = 0x12345678;
  test::WriteFileBytes(dir / "crc.zip", crafted::CraftArchive(entries));
  const std::string out = dir / "out";
  fs::create_directories(out);
  test::WriteFileText(out + "/bad.txt", "old content");
  TVCLUnZip reader;
  reader.SetZipName(dir / "crc.zip");
  reader.SetDestDir(out);
  reader.SetDoAll(true);
  reader.SetOverwriteMode(TUZOverwriteMode::Always);
  int bad_crc = 0;
  // The third argument is the stored CRC, which is the value planted in the central directory.
  reader.OnBadCRC = [&](TVCLUnZip&, std::uint32_t, std::uint32_t stored, int) {
    EXPECT_EQ(stored, 0x12345678u);
    ++bad_crc;
  };
  // One file counts: good.txt. The failed entry does not replace bad.txt.
  EXPECT_EQ(reader.UnZip(), 1);
  EXPECT_EQ(bad_crc, 1);
  EXPECT_EQ(test::ReadFileText(out + "/bad.txt"), "old content");
  EXPECT_EQ(test::ReadFileText(out + "/good.txt"), "fine");
  EXPECT_TRUE(Temporaries(out).empty());
}

// Methods without a decoder, and encrypted entries without a password, are named once with their reason:
// no alert, no CRC line, no file; the run goes on.
TEST(ExtractSafetyTest, EntriesThatCannotBeReadAreNamedOnce) {
  ScratchDir dir;
  std::vector<crafted::CraftedEntry> entries = {crafted::Entry("notes.ppmd", "not really PPMd"),
                                                crafted::Entry("secret.txt", std::string(40, 's')),
                                                crafted::Entry("plain.txt", "plain")};
  // PPMd is a method the reader is expected to skip as unsupported.
  entries[0].method = kMethodPpmd;
  // The entry is marked encrypted, and the reader is given no password.
  entries[1].flags = kFlagEncrypted;
  test::WriteFileBytes(dir / "mixed.zip", crafted::CraftArchive(entries));
  // Extracting and testing must both skip the same entries for the same reasons.
  for (const bool testing : {false, true}) {
    SCOPED_TRACE(testing);
    TVCLUnZip reader;
    reader.SetZipName(dir / "mixed.zip");
    reader.SetDestDir(dir / "out");
    reader.SetDoAll(true);
    std::vector<std::pair<TSkipReason, std::string>> skipped;
    int alerts = 0;
    int bad_crc = 0;
    reader.OnSkippingFile = [&](TVCLUnZip&, TSkipReason reason, const std::string& fname, int, bool&) {
      skipped.emplace_back(reason, fname);
    };
    reader.OnAlert = [&](TVCLUnZip&, const std::string&, const std::string&) { ++alerts; };
    reader.OnBadCRC = [&](TVCLUnZip&, std::uint32_t, std::uint32_t, int) { ++bad_crc; };
    // Only plain.txt counts in either run.
    EXPECT_EQ(testing ? reader.Test() : reader.UnZip(), 1);
    // ASSERT, so skipped[1] below is only read when both entries were reported.
    ASSERT_EQ(skipped.size(), 2u);
    EXPECT_EQ(skipped[0].first, TSkipReason::srUnsupportedMethod);
    EXPECT_NE(skipped[0].second.find("notes.ppmd"), std::string::npos);
    EXPECT_EQ(skipped[1].first, TSkipReason::srPasswordNeeded);
    EXPECT_EQ(alerts, 0);
    EXPECT_EQ(bad_crc, 0);
  }
  // Checked after both runs, so neither the test nor the extraction created these files.
  EXPECT_FALSE(fs::exists(dir / "out/notes.ppmd"));
  EXPECT_FALSE(fs::exists(dir / "out/secret.txt"));
  EXPECT_TRUE(Temporaries(dir / "out").empty());
}

// A name the system cannot take is skipped as too long, never as leading outside the destination; the
// entries beside it are extracted.
TEST(ExtractSafetyTest, NamesTooLongForTheSystemSayThat) {
  ScratchDir dir;
  // 300 characters, plus ".txt" for the first entry, is past the 255-byte name limit of common
  // file systems.
  const std::string long_name(300, 'n');
  std::string deep;  // short names, but a path longer than any the system takes
  // 40 folders of 120 letters each plus a slash make 4840 characters. The letters run a to z and
  // then a to n.
  for (int i = 0; i < 40; ++i) deep += std::string(120, static_cast<char>('a' + i % 26)) + "/";
  std::vector<crafted::CraftedEntry> entries = {crafted::Entry(long_name + ".txt", "a long file name"),
                                                crafted::Entry(long_name + "/in.txt", "a long folder"),
                                                crafted::Entry("short.txt", "short")};
#ifndef _WIN32
  // Windows takes paths far longer than this through its extended-length form: there only names are limited.
  entries.push_back(crafted::Entry(deep + "deep.txt", "a long path"));
#endif
  test::WriteFileBytes(dir / "long.zip", crafted::CraftArchive(entries));
  TVCLUnZip reader;
  reader.SetZipName(dir / "long.zip");
  reader.SetDestDir(dir / "out");
  reader.SetDoAll(true);
  reader.SetRecreateDirs(true);
  std::vector<std::pair<TSkipReason, std::string>> skipped;
  reader.OnSkippingFile = [&](TVCLUnZip&, TSkipReason reason, const std::string& fname, int, bool&) {
    skipped.emplace_back(reason, fname);
  };
  EXPECT_EQ(reader.UnZip(), 1);
  // Every entry except short.txt must be skipped: two on Windows, three elsewhere.
  ASSERT_EQ(skipped.size(), entries.size() - 1);
  for (const auto& [reason, fname] : skipped) {
    EXPECT_EQ(reason, TSkipReason::srNameTooLong) << fname;
  }
  EXPECT_EQ(SkipReasonText(reader, TSkipReason::srNameTooLong, 0), "name too long for this system");
  EXPECT_EQ(test::ReadFileText(dir / "out/short.txt"), "short");
  EXPECT_TRUE(Temporaries(dir / "out").empty());
}

TEST(ExtractSafetyTest, NotEnoughFreeSpaceRefusesBeforeWriting) {
  ScratchDir dir;
  std::vector<crafted::CraftedEntry> entries = {crafted::Entry("small.txt", "small"),
                                                crafted::Entry("huge.bin", "claims an exbibyte")};
  // A size of 0xFFFFFFFF points the reader to the Zip64 extra field, which claims 2 to the power
  // 60 bytes.
  entries[1].central_uncompressed = 0xFFFFFFFF;
  entries[1].central_extra = crafted::Zip64Extra({std::uint64_t{1} << 60});
  test::WriteFileBytes(dir / "huge.zip", crafted::CraftArchive(entries));
  TVCLUnZip reader;
  reader.SetZipName(dir / "huge.zip");
  reader.SetDestDir(dir / "out");
  reader.SetDoAll(true);
  int complete = -1;
  reader.OnUnZipComplete = [&](TVCLUnZip&, int count) { complete = count; };
  try {
    reader.UnZip();
    ADD_FAILURE() << "extracted without room";
  } catch (const ENotEnoughSpace& error) {
    EXPECT_NE(std::string(error.what()).find("Not enough free space in"), std::string::npos);
  }
  EXPECT_EQ(complete, 0);
  // small.txt comes first in the archive yet is never written, which shows the space check runs
  // before any entry is extracted.
  EXPECT_FALSE(fs::exists(dir / "out/small.txt"));
}

}  // namespace
}  // namespace kzb::zip
