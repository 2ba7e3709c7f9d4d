// The deflate decoder (compression method 8) and its 64 KiB-window variant, Deflate64 (method 9).
//
// Inflate pulls the entry's compressed bytes through an InputFn and hands the decoded bytes to an
// OutputBlockFn in blocks of exactly kOutputBlockSize bytes and one shorter last block (none when the
// entry is empty). Decoding stops at the end of the block marked final; input after it is not read.
//
// Deflate64 is deflate with three changes: distances reach back 65536 bytes (distance codes 30 and 31,
// bases 32769 and 49153 with 14 extra bits each), and length code 285 stands for a base of 3 with 16
// extra bits (lengths up to 65538) instead of the fixed length 258.
//
// Bad data never raises: a bad block type, a stored block whose LEN and NLEN disagree, too many
// literal/length or distance codes, an over-subscribed or incomplete code set, an invalid code, a distance
// reaching before the start of the entry's output, or compressed bytes that end before the final block
// stop the entry with DecodeResult::kDataError. Output decoded but not yet handed over is then dropped.
// Of the errors the callbacks raise, a short archive and the size limit end the entry the same way; all
// others (a failing output device, a cancel) pass through (decompress_io.h).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "zip/decompress/decompress_io.h"

namespace kzb::zip {

enum class InflateFormat {
  kDeflate,    // RFC 1951
  kDeflate64,  // 64 KiB window, 16-bit length code 285, distance codes 30 and 31
};

// Bytes a buffer handed to InflateInto must have beyond its capacity: the decoder may write this far past
// the capacity before it finds the entry longer than that.
inline constexpr std::size_t kInflateIntoSlack = 320;

// A symbol of a part decoded without its history: values from here on stand for the byte at (value -
// kWindowReference) of the 32 KiB window that precedes the part.
inline constexpr std::uint16_t kWindowReference = 256;
inline constexpr std::size_t kWindowSymbols = 32768;

// A part of a deflate stream, decoded from a block's start (TInflater::InflatePart; parallel_inflate.h).
struct InflatePart {
  // Where the part begins, in bits from the start of the stream; the InputFn delivers the stream from
  // byte start_bit / 8 on.
  std::uint64_t start_bit = 0;
  // The output that precedes the part (its last 32 KiB count). A distance may reach into it and no
  // further, as at the start of the stream when it is empty.
  std::span<const std::uint8_t> history;
  // Asked before each block's header with its bit position; false stops decoding there. Decoding into a
  // buffer, output_size tells the symbols in it at that point.
  std::function<bool(std::uint64_t bit)> at_block;
  // Where decoding stopped (the block refused, or the end of the final block), and whether the final block
  // was decoded.
  std::size_t output_size = 0;
  std::uint64_t end_bit = 0;
  bool final = false;
  // Decoding after an unknown window (TInflater::InflateMarkedInto) stops at the first block start after
  // which the last 32 KiB of output hold no window reference, and sets this.
  bool clean = false;
};

namespace detail {
class InflaterState;
}

// A decoder of one format with its buffers (about 400 KiB: input, history plus output, decoding tables),
// allocated once and reused for every entry it decodes. Not thread-safe; one per extraction run.
class TInflater {
 public:
  explicit TInflater(InflateFormat format = InflateFormat::kDeflate);
  ~TInflater();
  TInflater(const TInflater&) = delete;
  TInflater& operator=(const TInflater&) = delete;

  InflateFormat Format() const { return format_; }
  DecodeResult Inflate(const InputFn& input, const OutputBlockFn& output);
  // Decodes a deflate entry whose size is known straight into out, which holds capacity bytes plus
  // kInflateIntoSlack, using out itself as the history: nothing is copied. produced tells how many bytes
  // were decoded; the bytes of out after them are undefined. Output beyond capacity ends the entry with
  // kDataError. A Deflate64 decoder returns kUnsupportedMethod.
  DecodeResult InflateInto(const InputFn& input, std::uint8_t* out, std::size_t capacity, std::size_t& produced);
  // Decodes a part of a deflate stream (see InflatePart), handing its bytes to output. A Deflate64
  // decoder returns kUnsupportedMethod.
  DecodeResult InflatePart(const InputFn& input, const OutputBlockFn& output, zip::InflatePart& part);
  // Decode a part into the caller's buffer as InflateInto does (out holds capacity symbols plus
  // kInflateIntoSlack; decoding past capacity fails the part with kDataError). size tells the symbols in
  // out afterwards. InflatePartInto: out begins with history bytes, the output that precedes the part.
  DecodeResult InflatePartInto(const InputFn& input, std::uint8_t* out, std::size_t history, std::size_t capacity,
                               zip::InflatePart& part, std::size_t& size);
  // InflateMarkedInto decodes a part as if the unknown 32 KiB before it were a window of its own: the
  // decoder fills out's first kWindowSymbols with kWindowReference plus their position, and a match that
  // reaches into them copies those references. Decoding also stops where the window has dropped out of
  // reach (InflatePart::clean).
  DecodeResult InflateMarkedInto(const InputFn& input, std::uint16_t* out, std::size_t capacity, zip::InflatePart& part,
                                 std::size_t& size);
  // After a part decoded as bytes: its last 32 KiB of output, with its history (fewer at the start of a
  // stream).
  std::span<const std::uint8_t> History() const;

 private:
  InflateFormat format_;
  std::unique_ptr<detail::InflaterState> state_;
  std::unique_ptr<detail::InflaterState> marked_state_;  // made on first use
};

// Decodes one entry with a decoder made for this call.
DecodeResult Inflate(const InputFn& input, const OutputBlockFn& output, InflateFormat format = InflateFormat::kDeflate);

}  // namespace kzb::zip
