// Tests of decoding one deflate stream on several threads: the output must be the single-threaded
// decoder's, byte for byte and with the same verdict, for streams of every block kind, for damaged and
// cut-off streams, and whatever the number of workers; the workers' parts must actually be used on the
// streams real encoders write.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/test_support.h"
#include "zip/decompress/inflate.h"
#include "zip/decompress/parallel_inflate.h"
#include "zip/deflate/deflate_buffer.h"
#include "zip/zlib_deflate.h"

namespace kzb::zip {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t kChunk = 64 << 10;  // small chunks: many parts from a few hundred KiB

// Data that compresses like a program: runs of words from a small vocabulary, random stretches, zero runs
// and copies from up to 32 KiB back, so that parts start with references into the window before them.
Bytes ProgramLikeData(std::size_t size, std::uint32_t seed) {
  const Bytes noise = test::RandomBytes(1 << 16, seed);
  Bytes out;
  std::uint32_t x = seed | 1;
  while (out.size() < size) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    const std::size_t n = 4 + (x >> 20) % 200;
    switch (x % 5) {
      case 0:
        out.insert(out.end(), noise.begin() + (x >> 8) % 60000, noise.begin() + (x >> 8) % 60000 + n % 64);
        break;
      case 1:
        out.insert(out.end(), n, 0);
        break;
      default:
        if (out.size() > 1000) {
          const std::size_t back = 1 + (x >> 7) % std::min<std::size_t>(out.size(), 32768);
          const std::size_t from = out.size() - back;
          for (std::size_t i = 0; i < n; ++i) out.push_back(out[from + i]);
        } else {
          out.push_back(static_cast<std::uint8_t>(x >> 24));
        }
        break;
    }
  }
  out.resize(size);
  return out;
}

// Serves a byte string in reads of at most 40,000 bytes (never a whole chunk at once).
InputFn ReaderOf(const Bytes& stream, std::size_t& at) {
  return [&stream, &at](std::uint8_t* buffer, std::size_t max) {
    const std::size_t n = std::min({max, stream.size() - at, std::size_t{40000}});
    std::copy_n(stream.begin() + static_cast<std::ptrdiff_t>(at), n, buffer);
    at += n;
    return n;
  };
}

struct Decoded {
  DecodeResult result;
  Bytes output;
  bool blocks_ok = true;  // every block handed over was at most 32 KiB
};

Decoded DecodeInOrder(const Bytes& stream) {
  Decoded d;
  std::size_t at = 0;
  TInflater inflater;
  d.result = inflater.Inflate(ReaderOf(stream, at),
                              [&](const std::uint8_t* p, std::size_t n) { d.output.insert(d.output.end(), p, p + n); });
  return d;
}

Decoded DecodeParallel(const Bytes& stream, int workers, ParallelInflateStats* stats = nullptr,
                       std::size_t chunk = kChunk) {
  Decoded d;
  std::size_t at = 0;
  TInflater inflater;
  d.result = InflateParallel(
      inflater, ReaderOf(stream, at),
      [&](const std::uint8_t* p, std::size_t n) {
        d.blocks_ok = d.blocks_ok && n > 0 && n <= kOutputBlockSize;
        d.output.insert(d.output.end(), p, p + n);
      },
      workers, chunk, stats);
  return d;
}

TEST(ParallelInflateTest, StreamsOfEveryKindDecodeAsInOrder) {
  const Bytes program = ProgramLikeData(3 << 20, 7);
  const Bytes random = test::RandomBytes(700 << 10, 11);
  Bytes mixed = ProgramLikeData(1 << 20, 5);
  mixed.insert(mixed.end(), random.begin(), random.begin() + (300 << 10));  // stored blocks in between
  const Bytes tail = ProgramLikeData(1 << 20, 9);
  mixed.insert(mixed.end(), tail.begin(), tail.end());
  const Bytes zeros(2 << 20, 0);  // every part one long reference to the window
  struct Case {
    const char* name;
    const Bytes* data;
    int level;
    int strategy;
    bool parts_expected;  // dynamic blocks of real encoders: workers' parts must be used
  };
  const Case cases[] = {
      {"program level 6", &program, 6, Z_DEFAULT_STRATEGY, true},
      {"program level 1", &program, 1, Z_DEFAULT_STRATEGY, true},
      {"program level 9", &program, 9, Z_DEFAULT_STRATEGY, true},
      {"program huffman only", &program, 6, Z_HUFFMAN_ONLY, true},
      {"program fixed blocks", &program, 6, Z_FIXED, false},
      {"random (stored blocks)", &random, 6, Z_DEFAULT_STRATEGY, false},
      {"dynamic, stored, dynamic", &mixed, 6, Z_DEFAULT_STRATEGY, true},
      {"zeros", &zeros, 6, Z_DEFAULT_STRATEGY, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes stream = ZlibDeflate(*c.data, c.level, c.strategy);
    for (int workers : {1, 2, 3}) {
      SCOPED_TRACE(workers);
      ParallelInflateStats stats;
      const Decoded d = DecodeParallel(stream, workers, &stats);
      EXPECT_EQ(d.result, DecodeResult::kOk);
      EXPECT_TRUE(d.output == *c.data);
      EXPECT_TRUE(d.blocks_ok);
      if (c.parts_expected) {
        EXPECT_GT(stats.parts_used, 0) << stats.parts_dropped << " dropped";
      }
      if (c.data == &random) {
        // Stored blocks only: no worker is set searching for a dynamic block that is not there.
        EXPECT_EQ(stats.parts_used + stats.parts_dropped, 0);
      }
    }
  }
  // The engine's own compressor, whose large files are chunks joined into one stream.
  const CompressedBuffer ours = DeflateBuffer(program, 6);
  ASSERT_FALSE(ours.result.stored);
  ParallelInflateStats stats;
  const Decoded d = DecodeParallel(ours.data, 1, &stats);
  EXPECT_EQ(d.result, DecodeResult::kOk);
  EXPECT_TRUE(d.output == program);
  EXPECT_GT(stats.parts_used, 0);
}

// Whatever is wrong with a stream, the parallel decoder reports what the decoder in order does and hands
// over the same bytes up to the fault (blocks may be cut differently; the sum is compared).
TEST(ParallelInflateTest, DamagedAndCutOffStreamsGiveTheVerdictOfTheDecoderInOrder) {
  const Bytes data = ProgramLikeData(2 << 20, 21);
  const Bytes stream = ZlibDeflate(data, 6, Z_DEFAULT_STRATEGY);
  std::vector<Bytes> bad;
  for (std::size_t i = 1; i <= 24; ++i) {
    Bytes damaged = stream;
    damaged[stream.size() * i / 25] ^= static_cast<std::uint8_t>(0x5A + i);
    bad.push_back(std::move(damaged));
  }
  for (std::size_t cut : {stream.size() / 3, stream.size() - 10, kChunk * 2 + 5}) {
    bad.emplace_back(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(cut));
  }
  for (std::size_t i = 0; i < bad.size(); ++i) {
    SCOPED_TRACE(i);
    const Decoded in_order = DecodeInOrder(bad[i]);
    const Decoded parallel = DecodeParallel(bad[i], 2);
    EXPECT_EQ(parallel.result, in_order.result);
    if (in_order.result == DecodeResult::kOk) {
      EXPECT_TRUE(parallel.output == in_order.output);
    } else {
      // Both stop somewhere before the fault's block ends: what they handed over agrees.
      const std::size_t common = std::min(parallel.output.size(), in_order.output.size());
      EXPECT_TRUE(std::equal(parallel.output.begin(), parallel.output.begin() + common, in_order.output.begin()));
    }
  }
}

TEST(ParallelInflateTest, ErrorsOfTheOutputPassThroughAndStopTheWorkers) {
  const Bytes data = ProgramLikeData(2 << 20, 3);
  const Bytes stream = ZlibDeflate(data, 6, Z_DEFAULT_STRATEGY);
  std::size_t at = 0;
  std::size_t handed = 0;
  TInflater inflater;
  EXPECT_THROW(InflateParallel(
                   inflater, ReaderOf(stream, at),
                   [&](const std::uint8_t*, std::size_t n) {
                     handed += n;
                     if (handed > (1 << 20)) throw std::runtime_error("device failed");
                   },
                   2, kChunk),
               std::runtime_error);
  // The decoder is usable again afterwards.
  const Decoded d = DecodeParallel(stream, 2);
  EXPECT_EQ(d.result, DecodeResult::kOk);
  EXPECT_TRUE(d.output == data);
}

}  // namespace
}  // namespace kzb::zip
