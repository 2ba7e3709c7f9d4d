// Decoding one long deflate stream on several cores.
//
// A deflate stream cannot be cut anywhere: its blocks are not marked and every match may reach 32 KiB back
// into the output before it. Workers therefore guess. The compressed bytes are read in chunks; a worker
// takes a chunk, looks in it for the first bit position that starts a plausible dynamic block (a header
// whose three codes are complete), and decodes from there as if the unknown 32 KiB before it were a window
// of its own: a distance into it yields a reference instead of a byte (TInflater::InflateMarkedInto). As soon
// as the last 32 KiB hold no reference, nothing later can reach one and the worker goes on with the plain
// decoder. It stops at the first block that begins in the next chunk.
//
// The caller's thread decodes the stream in order, as the single-threaded decoder does, and a worker's
// result is only ever used where that decoding arrives exactly at the worker's starting bit at a block
// boundary: from a true block start with the true window the worker's symbols are exactly the stream's,
// so the references are replaced with the bytes of the real window and the whole is handed over; the
// decoding then goes on where the worker stopped. A guess that is not a block start, a worker that failed
// for any reason, or a reference that reaches before the start of the stream is simply not used: the
// caller's thread decodes that part itself and meets every fault of the data as the single-threaded decoder
// would. The output is therefore the same bytes in the same order, in blocks of at most kOutputBlockSize.
// At a stored block the caller's thread does not wait for a worker's search: stored blocks (data that does
// not compress) hold no dynamic header to find, and copying them in order is faster than searching, so a
// part whose search has not ended when the decoding in order leaves its chunk is dropped, and its worker
// stops searching.
//
// Reading stays sequential and on the caller's thread (the InputFn is called from there only); workers see
// memory. Memory: the chunks between the decoding position and the farthest part planned, and each planned
// part's output, bounded per part.
#pragma once

#include <cstddef>
#include <cstdint>

#include "zip/decompress/decompress_io.h"
#include "zip/decompress/inflate.h"

namespace kzb::zip {

// Compressed bytes per chunk: a part is about this much of the stream.
inline constexpr std::size_t kParallelInflateChunk = std::size_t{1} << 20;
// The smallest chunk size taken (smaller ones are raised to it).
inline constexpr std::size_t kParallelInflateMinChunk = 1024;
// Streams shorter than this are decoded by one thread: there would be too few parts to share.
inline constexpr std::int64_t kParallelInflateMinSize = 3 * static_cast<std::int64_t>(kParallelInflateChunk);

// What a parallel decoding did with its parts (for tests and benchmarks).
struct ParallelInflateStats {
  int parts_used = 0;     // decoded by a worker and handed over
  int parts_dropped = 0;  // planned but decoded in order instead
};

// Decodes a deflate stream with inflater on the caller's thread and workers threads besides (at least
// one). Errors follow decompress_io.h; bad data gives kDataError.
DecodeResult InflateParallel(TInflater& inflater, const InputFn& input, const OutputBlockFn& output, int workers,
                             std::size_t chunk_size = kParallelInflateChunk, ParallelInflateStats* stats = nullptr);

// The first bit position from first_bit on, below last_bit, where data holds the header of a dynamic,
// non-final block whose code-length, literal/length and distance codes are all complete (a real encoder's
// block); last_bit when there is none. The header must lie wholly within data.
std::uint64_t FindDynamicBlock(const std::uint8_t* data, std::size_t size, std::uint64_t first_bit,
                               std::uint64_t last_bit);

}  // namespace kzb::zip
