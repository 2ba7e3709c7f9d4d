// Files that deflate does not shrink are written stored on every path of the writer: one thread or
// several, a file in one piece or cut into pieces, without a password, with ZipCrypto or AES, on one file
// or on volumes. The choice depends only on the bytes, so the archive stays the same for any thread count.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/test_support.h"
#include "zip/reader/vcl_unzip.h"
#include "zip/records/zip_format.h"
#include "zip/writer/pack_ahead.h"
#include "zip/writer/vcl_zip.h"

namespace kzb::zip {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using test::ReadFileBytes;
using test::RunCommand;
using test::ScratchDir;
using test::ShellQuote;

struct Case {
  const char* label;
  int threads;
  const char* password;
  TZipEncryption cipher;
  bool volumes;
};

// Bytes of the entry's data beyond the file's own for a stored entry.
std::int64_t Overhead(const Case& c) {
  if (*c.password == '\0') return 0;
  return c.cipher == TZipEncryption::zeZipCrypto ? 12 : 16 + 2 + 10;
}

// Every file of the archive's set (the volumes in name order, or the one archive).
std::vector<Bytes> ArchiveFiles(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().string());
  std::sort(names.begin(), names.end());
  std::vector<Bytes> files;
  for (const std::string& name : names) files.push_back(ReadFileBytes(name));
  return files;
}

TEST(StoredWhenLargerTest, IncompressibleFilesAreStoredOnEveryPath) {
  ScratchDir scratch;
  const std::string src = scratch / "src/";
  // Random bytes in one piece and cut into several; text with random bytes after it, which deflate still
  // shrinks; a short text.
  std::map<std::string, Bytes> files;
  files["random.bin"] = test::RandomBytes(300000, 1);
  files["pieces.bin"] = test::RandomBytes(static_cast<std::size_t>(kWholeFileLimit + kPieceSize / 2), 2);
  std::string text;
  for (int i = 0; i < 12000; ++i) text += "line " + std::to_string(i % 700) + " of text\n";
  Bytes mixed(text.begin(), text.end());
  const Bytes noise = test::RandomBytes(50000, 3);
  mixed.insert(mixed.end(), noise.begin(), noise.end());
  files["mixed.bin"] = mixed;
  files["short.txt"] = Bytes(text.begin(), text.begin() + 500);
  for (const auto& [name, bytes] : files) test::WriteFileBytes(src + name, bytes);
  const std::map<std::string, bool> stored = {
      {"random.bin", true}, {"pieces.bin", true}, {"mixed.bin", false}, {"short.txt", false}};

  const Case cases[] = {
      {"plain-1", 1, "", TZipEncryption::zeZipCrypto, false},
      {"plain-4", 4, "", TZipEncryption::zeZipCrypto, false},
      {"zipcrypto-1", 1, "pw", TZipEncryption::zeZipCrypto, false},
      {"zipcrypto-3", 3, "pw", TZipEncryption::zeZipCrypto, false},
      {"aes-2", 2, "pw", TZipEncryption::zeAes256, false},
      {"volumes-1", 1, "", TZipEncryption::zeZipCrypto, true},
      {"volumes-3", 3, "", TZipEncryption::zeZipCrypto, true},
  };
  std::map<bool, std::vector<Bytes>> single_thread;  // by volumes: the unencrypted one-thread output
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string folder = scratch / c.label;
    fs::create_directories(folder);
    TVCLZip zip;
    zip.SetZipName(folder + "/a.zip");
    zip.SetRootDir(src);
    zip.SetRelativePaths(true);
    zip.SetFilesList({src + "*"});
    zip.SetPackLevel(6);
    zip.SetThreads(c.threads);
    zip.SetPassword(c.password);
    zip.SetEncryption(c.cipher);
    if (c.volumes) {
      TMultiZipInfo info;
      info.multi_mode = TMultiMode::mmBlocks;
      info.first_block_size = 1 << 20;
      info.block_size = 1 << 20;
      zip.SetMultiZipInfo(info);
    }
    ASSERT_EQ(zip.Zip(), static_cast<int>(files.size()));
    const std::string archive = zip.ZipName();

    TVCLUnZip reader;
    reader.SetZipName(archive);
    reader.ReadZip();
    ASSERT_EQ(reader.Count(), static_cast<int>(files.size()));
    for (int i = 0; i < reader.Count(); ++i) {
      const TZipHeaderInfo& entry = reader.EntryInfo(i);
      SCOPED_TRACE(entry.FullName());
      const bool aes = entry.CompressionMethod() == kMethodAes;
      const std::uint16_t method = aes ? entry.AesMethod() : entry.CompressionMethod();
      if (stored.at(entry.FullName())) {
        EXPECT_EQ(method, kMethodStored);
        EXPECT_EQ(entry.CompressedSize(), entry.UncompressedSize() + Overhead(c));
      } else {
        EXPECT_EQ(method, kMethodDeflated);
        EXPECT_LT(entry.CompressedSize(), entry.UncompressedSize());
      }
    }
    // Our reader gives back every file.
    ScratchDir out;
    reader.SetDestDir(out.Path());
    reader.SetRecreateDirs(true);
    reader.SetDoAll(true);
    reader.SetPassword(c.password);
    EXPECT_EQ(reader.UnZip(), static_cast<int>(files.size()));
    EXPECT_TRUE(test::ReadTree(out.Path()) == files);

    if (*c.password == '\0') {
      const std::vector<Bytes> output = ArchiveFiles(folder);
      if (c.threads == 1) {
        single_thread[c.volumes] = output;
      } else {
        EXPECT_TRUE(output == single_thread[c.volumes]) << "differs from the single-thread archive";
      }
    }
    if (c.volumes) continue;  // the peers' view of joined volumes is the volume tests' part
    std::string output;
    const std::string quoted = ShellQuote(archive);
    if (test::HaveTool("7zz")) {
      const std::string pw = *c.password == '\0' ? "" : std::string("-p") + c.password + " ";
      EXPECT_EQ(RunCommand("7zz t " + pw + quoted, &output), 0) << output;
    }
    if (c.cipher == TZipEncryption::zeZipCrypto && test::HaveTool("unzip")) {
      const std::string pw = *c.password == '\0' ? "" : std::string("-P ") + c.password + " ";
      EXPECT_EQ(RunCommand("unzip -t " + pw + quoted, &output), 0) << output;
    }
    if (c.cipher == TZipEncryption::zeZipCrypto && test::HaveTool("python3")) {
      const std::string py =
          "import zipfile,sys; z=zipfile.ZipFile(sys.argv[1]); z.setpassword(sys.argv[2].encode()); "
          "assert z.testzip() is None";
      EXPECT_EQ(RunCommand("python3 -c " + ShellQuote(py) + " " + quoted + " " + ShellQuote(c.password), &output), 0)
          << output;
    }
  }
}

}  // namespace
}  // namespace kzb::zip
