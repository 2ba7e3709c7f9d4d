// Fuzz target: decode arbitrary bytes as one deflate stream shared by workers, with the decoder in order as
// the differential. The first byte picks the chunk size (1 to 8 KiB, so that even small inputs are cut
// into parts) and the number of workers; output is capped at 4 MiB. Both must give the same verdict, and
// the same bytes when the stream is good. A disagreement, a crash, a sanitizer report or a hang is a
// finding.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "zip/decompress/inflate.h"
#include "zip/decompress/parallel_inflate.h"
#include "zip/zip_errors.h"

namespace {

constexpr std::size_t kOutputCap = std::size_t{4} << 20;

kzb::zip::DecodeResult Decode(const std::uint8_t* data, std::size_t size, bool parallel, std::size_t chunk, int workers,
                              std::vector<std::uint8_t>& out) {
  static kzb::zip::TInflater inflater;  // reused, as an extraction run reuses its decoder
  std::size_t at = 0;
  const kzb::zip::InputFn input = [&](std::uint8_t* buffer, std::size_t max) {
    const std::size_t n = std::min({max, size - at, std::size_t{5000}});
    std::copy_n(data + at, n, buffer);
    at += n;
    return n;
  };
  out.clear();
  const kzb::zip::OutputBlockFn output = [&](const std::uint8_t* block, std::size_t count) {
    if (out.size() + count > kOutputCap) throw kzb::zip::EBiggerThanUncompressed("past the cap");
    out.insert(out.end(), block, block + count);
  };
  if (!parallel) return inflater.Inflate(input, output);
  return kzb::zip::InflateParallel(inflater, input, output, workers, chunk);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t chunk = std::size_t{1024} << (data[0] & 3);
  const int workers = 1 + ((data[0] >> 2) & 1);
  std::vector<std::uint8_t> expected;
  std::vector<std::uint8_t> out;
  const kzb::zip::DecodeResult in_order = Decode(data + 1, size - 1, false, chunk, workers, expected);
  const kzb::zip::DecodeResult shared = Decode(data + 1, size - 1, true, chunk, workers, out);
  if (in_order != shared || (shared == kzb::zip::DecodeResult::kOk && out != expected)) {
    std::fprintf(stderr, "decoding with workers disagrees: in order %d (%zu bytes), with workers %d (%zu bytes)\n",
                 static_cast<int>(in_order), expected.size(), static_cast<int>(shared), out.size());
    std::abort();
  }
  return 0;
}
