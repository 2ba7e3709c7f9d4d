// The inflater's hot loop and what it is made of (inflate.cpp): reading codes through the decoding tables,
// storing literals and copying matches. Internal to the decoder; instantiated for each output symbol type
// (bytes, or the 16-bit symbols of a part decoded without its window).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "zip/decompress/inflate_tables.h"

namespace kzb::zip::inflate_loop {

using namespace inflate_tables;

// Bytes the fast path needs buffered per iteration: two refills of up to seven bytes each, the second
// loading eight.
inline constexpr std::size_t kInputMargin = 32;
// Match copies write up to 31 bytes past their end.
inline constexpr std::size_t kCopyOverrun = 32;

// Thrown by the decoder's checks; turned into DecodeResult::kDataError by Inflate.
struct InflateDataError {};

[[noreturn]] inline void FailEntry() {
  throw InflateDataError{};
}

#define KZB_INFLATE_CHECK(condition) \
  do {                               \
    if (!(condition)) FailEntry();   \
  } while (0)

[[gnu::always_inline]] inline std::uint64_t Load64(const std::uint8_t* p) {
  std::uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return v;  // little-endian host
}

[[gnu::always_inline]] inline void Store64(std::uint8_t* p, std::uint64_t v) {
  std::memcpy(p, &v, sizeof v);
}

// Consumes the code at the bottom of bitbuf, whose first-level entry has been looked up, with its extra
// bits; returns its entry and leaves in saved the bits as they were before the entry's own bits were
// consumed (EntryValue reads the extra bits from there). A link consumes the first-level bits and
// continues in the second-level table, whose entries count their bits from there. The caller guarantees
// the bits are present; bl keeps the bit count in its low byte (see DecodeFastLoop).
template <unsigned kTableBits>
[[gnu::always_inline]] inline std::uint32_t ConsumeEntry(std::uint32_t entry, const std::uint32_t* table,
                                                         std::uint64_t& bitbuf, std::uint32_t& bl,
                                                         std::uint64_t& saved) {
  if (entry & kEntryLink) {
    bitbuf >>= entry & 63;
    bl -= entry;
    entry = table[(entry >> 16) + (bitbuf & ((1u << ((entry >> 8) & 0xF)) - 1))];
  }
  saved = bitbuf;
  bitbuf >>= entry & 63;
  bl -= entry;
  return entry;
}

// Looks up the code at the bottom of bitbuf and consumes it (as ConsumeEntry).
template <unsigned kTableBits>
[[gnu::always_inline]] inline std::uint32_t DecodeEntry(const std::uint32_t* table, std::uint64_t& bitbuf,
                                                        std::uint32_t& bl, std::uint64_t& saved) {
  return ConsumeEntry<kTableBits>(table[bitbuf & ((1u << kTableBits) - 1)], table, bitbuf, bl, saved);
}

// Base plus extra bits of a length or distance entry, from the register as it was before the entry was
// consumed.
[[gnu::always_inline]] inline std::uint32_t EntryValue(std::uint32_t entry, std::uint64_t bitbuf) {
  const std::uint64_t code_and_extra = bitbuf & ((std::uint64_t{1} << (entry & 63)) - 1);
  return (entry >> 16) + static_cast<std::uint32_t>(code_and_extra >> ((entry >> 8) & 0xF));
}

// Writes the one or two literals of an entry (always two symbols; the output has slack).
template <typename Symbol>
[[gnu::always_inline]] inline void PutLiterals(Symbol*& out, std::uint32_t entry) {
  if constexpr (sizeof(Symbol) == 1) {
    const std::uint16_t two = static_cast<std::uint16_t>(entry >> 16);
    std::memcpy(out, &two, sizeof two);
  } else {
    out[0] = static_cast<Symbol>((entry >> 16) & 0xFF);
    out[1] = static_cast<Symbol>(entry >> 24);
  }
  out += 1 + ((entry >> 8) & 1);
}

// Copies a match of length symbols from distance symbols back; may write up to kCopyOverrun - 1 bytes
// past the end of the match. Most matches are at most 32 bytes long and at least 8 back: those take four
// unconditional 8-byte moves and no loop.
template <typename Symbol>
[[gnu::always_inline]] inline void CopyMatch(Symbol* dst_symbols, std::uint32_t distance, std::uint32_t length) {
  if constexpr (sizeof(Symbol) != 1) {
    distance *= sizeof(Symbol);
    length *= sizeof(Symbol);
  }
  auto* dst = reinterpret_cast<std::uint8_t*>(dst_symbols);
  const std::uint8_t* src = dst - distance;
  std::uint8_t* const end = dst + length;
  if (distance >= 8) {
    Store64(dst, Load64(src));
    Store64(dst + 8, Load64(src + 8));
    Store64(dst + 16, Load64(src + 16));
    Store64(dst + 24, Load64(src + 24));
    if (length > 32) {
      dst += 32;
      src += 32;
      do {
        Store64(dst, Load64(src));
        Store64(dst + 8, Load64(src + 8));
        dst += 16;
        src += 16;
      } while (dst < end);
    }
  } else if (distance == sizeof(Symbol)) {
    std::uint64_t v;
    if constexpr (sizeof(Symbol) == 1) {
      v = 0x0101010101010101ull * *src;
    } else {
      v = 0x0001000100010001ull * *reinterpret_cast<const Symbol*>(src);
    }
    do {
      Store64(dst, v);
      Store64(dst + 8, v);
      dst += 16;
    } while (dst < end);
  } else {
    do {
      *dst++ = *src++;
    } while (dst < end);
  }
}

// The hot loop: decodes while the input and output margins hold. Returns true at the end of the block.
//
// The bit count lives in the low byte of bl; the bits above it are left as they fall, so consuming an
// entry is one shift and one subtraction of the whole entry (its low byte is the bit count).
template <typename Tables>
[[gnu::always_inline]] inline bool DecodeFastLoop(Tables& st, const std::uint32_t* lit_table,
                                                  const std::uint32_t* dist_table) {
  std::uint64_t bb = st.bitbuf;
  std::uint32_t bl = st.bitsleft;
  const std::uint8_t* in = st.in_ptr;
  const std::uint8_t* const in_stop = st.in_end;
  typename Tables::Symbol* out = st.out_ptr;
  typename Tables::Symbol* const out_stop = st.out_fast_end;
  const typename Tables::Symbol* const out_begin = st.out_base;
  bool block_done = false;

#define KZB_REFILL()               \
  do {                             \
    bb |= Load64(in) << (bl & 63); \
    in += 7 - ((bl >> 3) & 7);     \
    bl |= 56;                      \
  } while (0)
  const auto margins_hold = [&] { return static_cast<std::size_t>(in_stop - in) >= kInputMargin && out <= out_stop; };
  if (!margins_hold()) return false;
  // Every path through the loop ends with a refill and the first-level lookup of the next code, so that
  // lookup is under way while the literals are stored or the match is copied. Between two checks of the
  // margins at most three refills run, 21 bytes of advance at most, the last loading 8 more.
  std::uint64_t saved;
  KZB_REFILL();
  std::uint32_t next = lit_table[bb & ((1u << kLitLenTableBits) - 1)];
  do {
    // Up to three literal entries (one or two literals each, at most 15 bits) per refill, two for
    // Deflate64; an entry is consumed before its kind is examined, so the next lookup need not wait for
    // that branch.
    std::uint32_t entry = ConsumeEntry<kLitLenTableBits>(next, lit_table, bb, bl, saved);
    if (entry & kEntryLiteral) {
      PutLiterals(out, entry);
      entry = DecodeEntry<kLitLenTableBits>(lit_table, bb, bl, saved);
      if (entry & kEntryLiteral) {
        PutLiterals(out, entry);
        // For Deflate64 a third entry could be a 31-bit length.
        if constexpr (!Tables::kDeflate64) {
          entry = DecodeEntry<kLitLenTableBits>(lit_table, bb, bl, saved);
          if (entry & kEntryLiteral) PutLiterals(out, entry);
        }
        if (entry & kEntryLiteral) {
          KZB_REFILL();
          next = lit_table[bb & ((1u << kLitLenTableBits) - 1)];
          continue;
        }
      }
      // A length after literals may have left fewer bits than a distance needs.
      if constexpr (!Tables::kDeflate64) KZB_REFILL();
    }
    if (entry & kEntryExceptional) {
      KZB_INFLATE_CHECK(entry & kEntryEndOfBlock);
      block_done = true;
      break;
    }
    const std::uint32_t length = EntryValue(entry, saved);
    // A deflate length right after a refill leaves at least 36 bits: enough for a distance (28 at most).
    // A Deflate64 length takes up to 31 bits and a distance up to 29.
    if constexpr (Tables::kDeflate64) KZB_REFILL();
    entry = DecodeEntry<kDistTableBits>(dist_table, bb, bl, saved);
    KZB_INFLATE_CHECK(!(entry & kEntryExceptional));
    const std::uint32_t distance = EntryValue(entry, saved);
    KZB_INFLATE_CHECK(distance <= static_cast<std::size_t>(out - out_begin));
    KZB_REFILL();
    next = lit_table[bb & ((1u << kLitLenTableBits) - 1)];
    CopyMatch(out, distance, length);
    out += length;
  } while (margins_hold());
#undef KZB_REFILL

  st.bitbuf = bb;
  st.bitsleft = bl & 0xFF;
  st.in_ptr = in;
  st.out_ptr = out;
  return block_done;
}

}  // namespace kzb::zip::inflate_loop
