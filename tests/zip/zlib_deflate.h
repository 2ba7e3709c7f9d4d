// zlib's raw deflate as a second encoder for the decoder tests (zip_tests link zlib; the product never does).
#pragma once

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <vector>

namespace kzb::zip {

// A raw deflate stream of data as zlib writes it with these settings.
inline std::vector<std::uint8_t> ZlibDeflate(const std::vector<std::uint8_t>& data, int level,
                                             int strategy = Z_DEFAULT_STRATEGY, int window_bits = 15,
                                             int mem_level = 8) {
  z_stream s{};
  EXPECT_EQ(deflateInit2(&s, level, Z_DEFLATED, -window_bits, mem_level, strategy), Z_OK);
  std::vector<std::uint8_t> out(deflateBound(&s, static_cast<uLong>(data.size())) + 64);
  s.next_in = const_cast<Bytef*>(data.data());
  s.avail_in = static_cast<uInt>(data.size());
  s.next_out = out.data();
  s.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(::deflate(&s, Z_FINISH), Z_STREAM_END);
  out.resize(s.total_out);
  deflateEnd(&s);
  return out;
}

}  // namespace kzb::zip
