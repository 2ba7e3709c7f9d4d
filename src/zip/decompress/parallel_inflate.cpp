#include "zip/decompress/parallel_inflate.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/system.h"
#include "zip/decompress/inflate_tables.h"
#include "zip/pool/worker_pool.h"
#include "zip/records/deflate_format.h"
#include "zip/zip_errors.h"

namespace kzb::zip {

namespace {

namespace df = deflate;

using Bytes = std::vector<std::uint8_t>;

// A part stops at the first block from this much output on (symbols and bytes together). Its buffers hold
// that and a long block more (32 Ki symbols, all matches of 258 bytes); a part that outgrows them fails and
// is decoded in order instead.
constexpr std::size_t kPartOutputSoftLimit = std::size_t{4} << 20;
constexpr std::size_t kPartCapacity = kWindowSymbols + kPartOutputSoftLimit + (std::size_t{32768} * 258);
static_assert(kWindowSymbols == df::kWindowSize);
// A worker looks for a part's start this many bit positions at a time and checks between slices whether the
// part is still wanted: small enough to stop within a fraction of a millisecond, large enough that the
// check costs nothing.
constexpr std::uint64_t kSearchSliceBits = std::uint64_t{64} << 10;

// Compressed bytes read from the stream. Chunk buffers are reused once nothing holds them.
struct Chunk {
  std::unique_ptr<std::uint8_t[]> data;
  std::size_t size = 0;
};
using ChunkPtr = std::shared_ptr<const Chunk>;

// Where a worker decodes a part: the symbols with window references (the window first), and the bytes
// after them (the history first).
struct PartBuffers {
  std::unique_ptr<std::uint16_t[]> marked;
  std::unique_ptr<std::uint8_t[]> bytes;
};

// Bits of a byte string, least significant first, read from any position; reading past the end fails.
struct BitCursor {
  const std::uint8_t* data;
  std::size_t size;
  std::uint64_t bit;
  bool ok = true;

  std::uint32_t Get(unsigned n) {  // n <= 16
    const std::uint64_t byte = bit >> 3;
    if (byte + 3 > size) {
      if (bit + n > std::uint64_t{size} * 8) {
        ok = false;
        return 0;
      }
      std::uint32_t value = 0;
      for (unsigned i = 0; i < n; ++i, ++bit) value |= ((data[bit >> 3] >> (bit & 7)) & 1u) << i;
      return value;
    }
    std::uint32_t v = data[byte] | (std::uint32_t{data[byte + 1]} << 8) | (std::uint32_t{data[byte + 2]} << 16);
    v = (v >> (bit & 7)) & ((1u << n) - 1);
    bit += n;
    return v;
  }
};

// Whether code lengths (of at most max_length bits) form a complete code of at least two codes.
bool CompleteCode(const std::uint8_t* lengths, unsigned count, unsigned max_length) {
  std::uint32_t space = 0;
  unsigned used = 0;
  for (unsigned i = 0; i < count; ++i) {
    if (lengths[i] != 0) {
      space += 1u << (max_length - lengths[i]);
      ++used;
    }
  }
  return used >= 2 && space == (1u << max_length);
}

// The header of a dynamic block at the cursor, checked as far as its code lengths go.
bool PlausibleDynamicHeader(BitCursor c) {
  if (c.Get(3) != (df::kBlockDynamic << 1)) return false;  // not final, dynamic
  const unsigned num_litlen = c.Get(5) + 257;
  const unsigned num_dist = c.Get(5) + 1;
  const unsigned num_code_length = c.Get(4) + 4;
  if (!c.ok || num_litlen > df::kNumLitLenSymbols || num_dist > df::kNumDistSymbols) return false;
  std::array<std::uint8_t, df::kNumCodeLengthSymbols> cl{};
  for (unsigned i = 0; i < num_code_length; ++i) cl[df::kCodeLengthOrder[i]] = static_cast<std::uint8_t>(c.Get(3));
  if (!c.ok || !CompleteCode(cl.data(), df::kNumCodeLengthSymbols, df::kMaxCodeLengthCodeLength)) return false;

  // The code-length code's decoding table, as the inflater builds it: an entry holds the code's length in
  // its low byte and the symbol from bit 16 on.
  constexpr unsigned kBits = inflate_tables::kCodeLengthTableBits;
  std::array<std::uint32_t, df::kNumCodeLengthSymbols> info{};
  for (std::uint32_t s = 0; s < df::kNumCodeLengthSymbols; ++s) info[s] = s << 16;
  std::array<std::uint32_t, inflate_tables::kCodeLengthTableSize> table{};
  if (!inflate_tables::BuildTable(cl.data(), df::kNumCodeLengthSymbols, info.data(), kBits, table.data(), table.size(),
                                  false)) {
    return false;
  }

  std::array<std::uint8_t, df::kNumLitLenSymbols + df::kNumDistSymbols> lengths{};
  const unsigned total = num_litlen + num_dist;
  unsigned i = 0;
  while (i < total) {
    const std::uint64_t at = c.bit;
    const std::uint32_t peek = c.Get(kBits);
    if (!c.ok) {
      // Fewer than seven bits left: the header runs past the data.
      return false;
    }
    c.bit = at + (table[peek] & 0xFF);
    const unsigned symbol = table[peek] >> 16;
    if (symbol < df::kFirstRepeatSymbol) {
      lengths[i++] = static_cast<std::uint8_t>(symbol);
      continue;
    }
    const df::CodeLengthRepeat& rule = df::kCodeLengthRepeats[symbol - df::kFirstRepeatSymbol];
    if (rule.previous && i == 0) return false;
    const std::uint8_t value = rule.previous ? lengths[i - 1] : 0;
    const unsigned repeat = rule.base + c.Get(rule.extra_bits);
    if (!c.ok || repeat > total - i) return false;
    std::fill_n(lengths.begin() + i, repeat, value);
    i += repeat;
  }
  if (lengths[df::kEndOfBlock] == 0 || !CompleteCode(lengths.data(), num_litlen, df::kMaxCodeLength)) return false;
  const std::uint8_t* dist = lengths.data() + num_litlen;
  const unsigned dist_used =
      static_cast<unsigned>(std::count_if(dist, dist + num_dist, [](std::uint8_t l) { return l; }));
  return CompleteCode(dist, num_dist, df::kMaxCodeLength) || dist_used == 0 ||
         (dist_used == 1 && *std::max_element(dist, dist + num_dist) == 1);
}

std::uint64_t Load64(const std::uint8_t* p) {
  std::uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return v;  // little-endian host
}

// Whether the code-length code of a dynamic block header at bit is complete; the header's first 88 bits
// must be readable.
bool CodeLengthCodeComplete(const std::uint8_t* data, std::uint64_t bit) {
  const unsigned count = static_cast<unsigned>((Load64(data + (bit >> 3)) >> ((bit & 7) + 13)) & 15) + 4;
  const std::uint64_t lengths_at = bit + 17;
  const std::uint64_t lengths = Load64(data + (lengths_at >> 3)) >> (lengths_at & 7);
  std::uint32_t space = 0;
  for (unsigned i = 0; i < count; ++i) {
    const unsigned length = static_cast<unsigned>(lengths >> (3 * i)) & 7;
    if (length != 0) space += 1u << (df::kMaxCodeLengthCodeLength - length);
  }
  return space == (1u << df::kMaxCodeLengthCodeLength);
}

// A part of the stream decoded by a worker, from the first plausible block start in its chunk to the first
// block that begins in the next chunk.
struct Part {
  std::uint64_t first_bit = 0;  // where its chunk begins
  std::uint64_t stop_bit = 0;   // where the chunk after its chunks begins
  // Its chunks, and the one after them unless the stream ends: a part reads on into it to the end of its
  // last block.
  std::vector<ChunkPtr> chunks;
  std::atomic<bool> cancelled{false};
  // Set by the worker: the flags under the mutex, the rest before done.
  bool searched = false;
  bool found = false;
  std::uint64_t start_bit = 0;
  bool done = false;
  bool ok = false;
  bool final = false;
  std::uint64_t end_bit = 0;
  PartBuffers buffers;
  std::size_t marked_size = 0;  // symbols after the window
  std::size_t bytes_size = 0;   // bytes after the history
};

class ParallelInflate {
 public:
  ParallelInflate(TInflater& inflater, const InputFn& input, const OutputBlockFn& output, int workers,
                  std::size_t chunk_size, ParallelInflateStats& stats)
      : stats_(stats),
        inflater_(inflater),
        input_(input),
        output_(output),
        workers_(std::max(1, workers)),
        chunk_size_(std::max<std::size_t>(chunk_size, kParallelInflateMinChunk)) {}

  ~ParallelInflate() {
    for (const std::shared_ptr<Part>& part : planned_) part->cancelled = true;
    pool_.reset();
  }

  DecodeResult Run();

 private:
  // Chunks of compressed bytes, read in order.
  bool HaveChunk(std::size_t index);
  void DropChunksBefore(std::size_t index);
  std::size_t InputFrom(std::uint64_t& byte, std::uint8_t* buffer, std::size_t max);

  // Parts.
  void Plan();
  // Whether a part begins at a chunk: of each workers + 1 chunks, the first is left to the decoding in order
  // and each of the others is a worker's part.
  bool PartBegins(std::size_t index) const { return index % static_cast<std::size_t>(workers_ + 1) != 0; }
  void Decode(Part& part);
  bool DecodeFrom(Part& part, std::uint64_t at, PartBuffers& buffers);
  bool ContinueAt(std::uint64_t bit);
  bool StoredBlockAt(std::uint64_t bit) const;
  void WaitFor(Part& part, bool searched_only);
  bool Splice(const Part& part);

  void Emit(const std::uint8_t* data, std::size_t count);

  ParallelInflateStats& stats_;
  TInflater& inflater_;
  const InputFn& input_;
  const OutputBlockFn& output_;
  const int workers_;
  const std::size_t chunk_size_;

  std::deque<ChunkPtr> chunks_;
  std::size_t first_chunk_ = 0;  // index of chunks_.front()
  bool input_done_ = false;
  std::vector<std::shared_ptr<Chunk>> chunk_store_;  // every chunk buffer made

  std::deque<std::shared_ptr<Part>> planned_;
  std::size_t next_part_chunk_ = 1;
  std::size_t main_chunk_ = 0;  // the chunk the decoding in order has reached
  bool in_stored_run_ = false;  // the last block the decoding in order began is a stored one
  Bytes history_;               // the last 32 KiB of the output handed over
  Bytes piece_;                 // a part's symbols as bytes, a block at a time

  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<PartBuffers> spare_;  // buffers of parts handed over, for the next parts
  std::unique_ptr<TWorkerPool> pool_;
  std::optional<TPerSlot<TInflater>> inflaters_;
};

bool ParallelInflate::HaveChunk(std::size_t index) {
  while (first_chunk_ + chunks_.size() <= index && !input_done_) {
    std::shared_ptr<Chunk> chunk;
    {
      std::lock_guard lock(mutex_);  // workers let go of their chunks under it
      for (const std::shared_ptr<Chunk>& stored : chunk_store_) {
        if (stored.use_count() == 1) chunk = stored;  // neither read from nor held by a part
      }
    }
    if (!chunk) {
      chunk = std::make_shared<Chunk>();
      chunk->data.reset(new std::uint8_t[chunk_size_]);
      chunk_store_.push_back(chunk);
    }
    std::size_t filled = 0;
    while (filled < chunk_size_) {
      const std::size_t got = input_(chunk->data.get() + filled, chunk_size_ - filled);
      if (got == 0 || got > chunk_size_ - filled) {
        input_done_ = true;
        break;
      }
      filled += got;
    }
    if (filled == 0) break;
    chunk->size = filled;
    chunks_.push_back(std::move(chunk));
  }
  return index >= first_chunk_ && index < first_chunk_ + chunks_.size();
}

void ParallelInflate::DropChunksBefore(std::size_t index) {
  while (first_chunk_ < index && !chunks_.empty()) {
    chunks_.pop_front();
    ++first_chunk_;
  }
}

// The decoding in order reads through here: byte is its position in the stream.
std::size_t ParallelInflate::InputFrom(std::uint64_t& byte, std::uint8_t* buffer, std::size_t max) {
  const std::size_t index = static_cast<std::size_t>(byte / chunk_size_);
  main_chunk_ = index;
  DropChunksBefore(index);
  if (!HaveChunk(index)) return 0;
  const Chunk& chunk = *chunks_[index - first_chunk_];
  const std::size_t offset = static_cast<std::size_t>(byte - std::uint64_t{index} * chunk_size_);
  if (offset >= chunk.size) return 0;  // a short last chunk
  const std::size_t n = std::min(max, chunk.size - offset);
  std::memcpy(buffer, chunk.data.get() + offset, n);
  byte += n;
  return n;
}

// Hands the next chunks to workers while at most one part more than workers is planned: a worker that
// finishes a part finds the next one waiting.
void ParallelInflate::Plan() {
  if (in_stored_run_) return;  // no part is planned while the decoding in order copies stored blocks
  while (static_cast<int>(planned_.size()) <= workers_) {
    std::size_t k = std::max(next_part_chunk_, main_chunk_ + 1);
    while (!PartBegins(k)) ++k;
    if (!HaveChunk(k)) return;
    auto part = std::make_shared<Part>();
    part->first_bit = std::uint64_t{k} * chunk_size_ * 8;
    part->stop_bit = part->first_bit + std::uint64_t{chunk_size_} * 8;
    part->chunks.push_back(chunks_[k - first_chunk_]);
    if (HaveChunk(k + 1)) part->chunks.push_back(chunks_[k + 1 - first_chunk_]);
    next_part_chunk_ = k + 1;
    planned_.push_back(part);
    pool_->Submit([this, part] { Decode(*part); });
  }
}

// On a worker: finds the part's start and decodes from there. Never throws; a part that fails is not used.
void ParallelInflate::Decode(Part& part) {
  const Chunk& chunk = *part.chunks.front();
  const std::uint64_t chunk_bits = std::uint64_t{chunk.size} * 8;
  // Searched a slice at a time, so a part the decoding in order has passed stops soon.
  std::uint64_t at = chunk_bits;
  for (std::uint64_t from = 0; from < chunk_bits && !part.cancelled; from += kSearchSliceBits) {
    const std::uint64_t to = std::min(chunk_bits, from + kSearchSliceBits);
    at = FindDynamicBlock(chunk.data.get(), chunk.size, from, to);
    if (at < to) break;
    at = chunk_bits;
  }
  const bool found = at < chunk_bits && !part.cancelled;
  PartBuffers buffers;
  {
    std::lock_guard lock(mutex_);
    part.searched = true;
    part.found = found;
    part.start_bit = part.first_bit + at;
    if (found && !spare_.empty()) {
      buffers = std::move(spare_.back());
      spare_.pop_back();
    }
  }
  changed_.notify_all();
  bool ok = false;
  if (found) {
    try {
      ok = DecodeFrom(part, at, buffers);
    } catch (...) {
      // Out of memory or the like: the part is decoded in order instead.
      ok = false;
    }
  }
  {
    std::lock_guard lock(mutex_);
    part.done = true;
    part.ok = ok && !part.cancelled;
    part.buffers = std::move(buffers);
    part.chunks.clear();  // under the mutex: HaveChunk may reuse them next
  }
  changed_.notify_all();
}

// Decodes the part from its start (at, in bits from its chunk's start) with window references until the
// window is out of reach, and as bytes after that.
bool ParallelInflate::DecodeFrom(Part& part, std::uint64_t at, PartBuffers& buffers) {
  if (!buffers.marked) {
    // Not value-initialized: only the pages written are ever touched.
    buffers.marked.reset(new std::uint16_t[kPartCapacity + kInflateIntoSlack]);
    buffers.bytes.reset(new std::uint8_t[kPartCapacity + kInflateIntoSlack]);
    platform::PreferLargePages(buffers.marked.get(), kPartCapacity * sizeof(std::uint16_t));
    platform::PreferLargePages(buffers.bytes.get(), kPartCapacity);
  }
  std::size_t offset = static_cast<std::size_t>(at / 8);  // the next byte to deliver, from the part's start
  const InputFn input = [&](std::uint8_t* buffer, std::size_t max) -> std::size_t {
    const std::size_t index = offset / chunk_size_;
    if (index >= part.chunks.size()) return 0;
    const Chunk& source = *part.chunks[index];
    const std::size_t from = offset - index * chunk_size_;
    if (from >= source.size) return 0;  // the stream's last chunk
    const std::size_t n = std::min(max, source.size - from);
    std::memcpy(buffer, source.data.get() + from, n);
    offset += n;
    return n;
  };
  const std::uint64_t start = part.first_bit + at;
  std::size_t earlier = 0;  // output of the marked phase, while decoding bytes
  InflatePart decoded;
  decoded.start_bit = start;
  decoded.at_block = [&](std::uint64_t bit) {
    if (bit == start) return true;
    const std::size_t output = earlier + decoded.output_size - kWindowSymbols;
    return bit < part.stop_bit && output < kPartOutputSoftLimit && !part.cancelled;
  };
  TInflater& inflater = inflaters_->Get();
  std::size_t size = 0;
  if (inflater.InflateMarkedInto(input, buffers.marked.get(), kPartCapacity, decoded, size) != DecodeResult::kOk) {
    return false;
  }
  part.marked_size = size - kWindowSymbols;
  part.bytes_size = 0;
  if (decoded.clean && !decoded.final) {
    // The last window of symbols is bytes only: the history of plain decoding from here.
    std::copy(buffers.marked.get() + size - kWindowSymbols, buffers.marked.get() + size, buffers.bytes.get());
    earlier = part.marked_size;
    decoded.start_bit = decoded.end_bit;
    offset = static_cast<std::size_t>((decoded.start_bit - part.first_bit) / 8);
    if (inflater.InflatePartInto(input, buffers.bytes.get(), kWindowSymbols, kPartCapacity, decoded, size) !=
        DecodeResult::kOk) {
      return false;
    }
    part.bytes_size = size - kWindowSymbols;
  }
  part.final = decoded.final;
  part.end_bit = decoded.end_bit;
  return true;
}

void ParallelInflate::WaitFor(Part& part, bool searched_only) {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return part.done || (searched_only && part.searched); });
}

// Whether the block that begins at bit is a stored one; false when its chunk is no longer held.
bool ParallelInflate::StoredBlockAt(std::uint64_t bit) const {
  std::uint32_t header = 0;  // its three header bits, the first lowest
  for (unsigned k = 0; k < 3; ++k) {
    const std::uint64_t byte = (bit + k) / 8;
    const std::size_t index = static_cast<std::size_t>(byte / chunk_size_);
    if (index < first_chunk_ || index >= first_chunk_ + chunks_.size()) return false;
    const Chunk& chunk = *chunks_[index - first_chunk_];
    const std::size_t offset = static_cast<std::size_t>(byte - std::uint64_t{index} * chunk_size_);
    if (offset >= chunk.size) return false;
    header |= ((chunk.data[offset] >> ((bit + k) & 7)) & 1u) << k;
  }
  return (header >> 1) == df::kBlockStored;
}

// Asked by the decoding in order at each block start: false stops it where the first planned part begins.
// Parts it has passed, or that found no start, are dropped. At a stored block it does not wait for a
// worker still searching the part's chunk: stored blocks come from data that does not compress, where
// copying them in order is faster than a search that finds nothing, so such a part is passed by and
// dropped once the decoding leaves its chunk. Before any other block it waits for the search.
bool ParallelInflate::ContinueAt(std::uint64_t bit) {
  const bool stored = StoredBlockAt(bit);
  if (stored != in_stored_run_) {
    in_stored_run_ = stored;
    if (!stored) Plan();  // compressed data again: the workers are worth their search
  }
  while (!planned_.empty()) {
    Part& part = *planned_.front();
    if (bit < part.first_bit) return true;
    bool searched, found, failed;
    std::uint64_t start;
    {
      std::lock_guard lock(mutex_);
      searched = part.searched;
      found = part.found;
      failed = part.done && !part.ok;
      start = part.start_bit;
    }
    if (!searched && bit < part.stop_bit) {
      if (stored) return true;  // asked again at the next block start
      WaitFor(part, true);
      continue;
    }
    if (searched && found && !failed && start == bit) return false;
    if (searched && found && !failed && start > bit) return true;
    part.cancelled = true;
    planned_.pop_front();
    ++stats_.parts_dropped;
    Plan();
  }
  return true;
}

void ParallelInflate::Emit(const std::uint8_t* data, std::size_t count) {
  for (std::size_t at = 0; at < count; at += kOutputBlockSize) {
    output_(data + at, std::min(kOutputBlockSize, count - at));
  }
}

// Replaces the part's window references with the bytes of the real window and hands the part over; false
// (nothing handed over) when a reference reaches before the start of the stream.
bool ParallelInflate::Splice(const Part& part) {
  const std::uint16_t* symbols = part.buffers.marked.get() + kWindowSymbols;
  const std::size_t missing = kWindowSymbols - history_.size();
  if (missing > 0) {
    for (std::size_t i = 0; i < part.marked_size; ++i) {
      if (symbols[i] >= kWindowReference && static_cast<std::size_t>(symbols[i] - kWindowReference) < missing)
        return false;
    }
  }
  // What each symbol stands for: a byte itself, or a byte of the window.
  std::vector<std::uint8_t> meaning(kWindowReference + kWindowSymbols, 0);
  for (unsigned b = 0; b < kWindowReference; ++b) meaning[b] = static_cast<std::uint8_t>(b);
  std::copy(history_.begin(), history_.end(), meaning.begin() + kWindowReference + missing);
  piece_.resize(kOutputBlockSize);
  for (std::size_t at = 0; at < part.marked_size; at += kOutputBlockSize) {
    const std::size_t n = std::min(kOutputBlockSize, part.marked_size - at);
    for (std::size_t i = 0; i < n; ++i) piece_[i] = meaning[symbols[at + i]];
    output_(piece_.data(), n);
  }
  const std::uint8_t* bytes = part.buffers.bytes.get() + kWindowSymbols;
  Emit(bytes, part.bytes_size);

  // The new history: the last window of the old one, the part's symbols and its bytes.
  Bytes last(kWindowSymbols);
  std::size_t need = kWindowSymbols;
  const std::size_t from_bytes = std::min(need, part.bytes_size);
  need -= from_bytes;
  std::copy(bytes + part.bytes_size - from_bytes, bytes + part.bytes_size, last.begin() + need);
  const std::size_t from_symbols = std::min(need, part.marked_size);
  need -= from_symbols;
  for (std::size_t i = 0; i < from_symbols; ++i) {
    last[need + i] = meaning[symbols[part.marked_size - from_symbols + i]];
  }
  const std::size_t from_history = std::min(need, history_.size());
  need -= from_history;
  std::copy(history_.end() - static_cast<std::ptrdiff_t>(from_history), history_.end(), last.begin() + need);
  last.erase(last.begin(), last.begin() + static_cast<std::ptrdiff_t>(need));
  history_ = std::move(last);
  return true;
}

DecodeResult ParallelInflate::Run() {
  pool_ = std::make_unique<TWorkerPool>(workers_);
  inflaters_.emplace(*pool_);
  std::uint64_t position = 0;
  in_stored_run_ = HaveChunk(0) && StoredBlockAt(0);  // parts are planned once a compressed block comes
  for (;;) {
    Plan();
    std::uint64_t byte = position / 8;
    const InputFn input = [&](std::uint8_t* buffer, std::size_t max) { return InputFrom(byte, buffer, max); };
    InflatePart decoded;
    decoded.start_bit = position;
    decoded.history = history_;
    decoded.at_block = [this](std::uint64_t bit) { return ContinueAt(bit); };
    const DecodeResult result = inflater_.InflatePart(input, output_, decoded);
    if (result != DecodeResult::kOk || decoded.final) return result;
    const std::span<const std::uint8_t> last = inflater_.History();  // with the history it was given
    history_.assign(last.begin(), last.end());
    position = decoded.end_bit;
    // Stopped where the first planned part begins.
    const std::shared_ptr<Part> part = planned_.front();
    planned_.pop_front();
    WaitFor(*part, false);
    if (part->ok && Splice(*part)) {
      ++stats_.parts_used;
      std::lock_guard lock(mutex_);
      spare_.push_back(std::move(part->buffers));
      if (part->final) return DecodeResult::kOk;
      position = part->end_bit;
    } else {
      ++stats_.parts_dropped;
    }
  }
}

}  // namespace

std::uint64_t FindDynamicBlock(const std::uint8_t* data, std::size_t size, std::uint64_t first_bit,
                               std::uint64_t last_bit) {
  std::uint64_t bit = first_bit;
  // Eight positions at a time while a header's first 88 bits can be loaded whole: most fail the tests of
  // their first 13 bits, made for all eight at once, and most others the completeness of their code-length
  // code, before the full check.
  while (bit < last_bit && (bit >> 3) + 16 <= size) {
    const std::size_t byte = static_cast<std::size_t>(bit >> 3);
    const std::uint64_t x = Load64(data + byte);
    std::uint64_t candidates = ~x & ~(x >> 1) & (x >> 2);           // not final, dynamic
    candidates &= ~((x >> 4) & (x >> 5) & (x >> 6) & (x >> 7));     // at most 286 literal/length codes
    candidates &= ~((x >> 9) & (x >> 10) & (x >> 11) & (x >> 12));  // at most 30 distance codes
    candidates &= 0xFFu & (0xFFu << (bit & 7));
    while (candidates != 0) {
      const std::uint64_t at = std::uint64_t{byte} * 8 + static_cast<unsigned>(std::countr_zero(candidates));
      candidates &= candidates - 1;
      if (at >= last_bit) return last_bit;
      if (CodeLengthCodeComplete(data, at) && PlausibleDynamicHeader(BitCursor{data, size, at})) return at;
    }
    bit = (std::uint64_t{byte} + 1) * 8;
  }
  for (; bit < last_bit; ++bit) {
    if (PlausibleDynamicHeader(BitCursor{data, size, bit})) return bit;
  }
  return last_bit;
}

DecodeResult InflateParallel(TInflater& inflater, const InputFn& input, const OutputBlockFn& output, int workers,
                             std::size_t chunk_size, ParallelInflateStats* stats) {
  ParallelInflateStats ignored;
  return DecodeGuarded([&] {
    ParallelInflate run(inflater, input, output, workers, chunk_size, stats != nullptr ? *stats : ignored);
    return run.Run();
  });
}

}  // namespace kzb::zip
