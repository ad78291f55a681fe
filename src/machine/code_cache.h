// The translator's code cache: host memory for translated code (written while writable, then
// sealed read-only and executable, never both at once), the regions made in it with the
// emulated bytes each was made from, the dropping of only the regions a write touches, and the
// reuse of their memory once no translated code runs in it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/bus/memory.h"

namespace tav {

// A table of 64K host pointers (or two such halves, one after the other) whose pages take
// memory only once written: every page starts as a copy-on-write view of one shared page that
// holds its half's fill in each slot.
class EntryTable {
 public:
  EntryTable() = default;
  ~EntryTable();
  EntryTable(const EntryTable&) = delete;
  EntryTable& operator=(const EntryTable&) = delete;
  // Maps the table with every slot `fill`, and with `second_fill` a second half of 64K slots
  // (indices 10000h and up) holding it; false if no memory could be mapped.
  bool init(void* fill, void* second_fill = nullptr);
  void** get() const { return slots_; }
  explicit operator bool() const { return slots_ != nullptr; }
  void*& operator[](size_t i) const { return slots_[i]; }

 private:
  void** slots_ = nullptr;
  size_t halves_ = 1;
};

class CodeCache {
 public:
  // Code memory is mapped in chunks of this size.
  static constexpr size_t kChunkSize = 256 * 1024;

  explicit CodeCache(pc::Memory& mem);
  ~CodeCache();
  CodeCache(const CodeCache&) = delete;
  CodeCache& operator=(const CodeCache&) = delete;

  // ---- code memory ----
  // Writable (not executable) room for new code at the cursor, packed after the code made
  // before; cap is set to its size. Returns nullptr when no memory could be mapped.
  uint8_t* open(size_t& cap);
  // Makes the `used` bytes from p (the pointer open() gave) read-only and executable, in whole
  // pages, and moves the cursor past them; false if that failed.
  bool seal(uint8_t* p, size_t used);
  // The open room was too small: the next open() starts on an empty chunk.
  void next_chunk();
  // The code made so far is kept for the cache's whole life.
  void keep_made();

  // ---- regions ----
  // The marks, entries and code sealed from here to end_region() make one region.
  void begin_region();
  // Notes that the open region depends on the `len` bytes at code-segment offset `off` of the
  // segment at physical address `base` (the same for every call), and watches their pages.
  void mark(uint32_t base, uint16_t off, unsigned len);
  // Closes the open region; `entries` are the IPs whose entry-table slots it filled (taken).
  void end_region(std::vector<uint16_t>& entries);
  // Emitting failed: the open region is forgotten and its code memory freed.
  void abort_region();
  // A start the translator refused: the byte at `off` is watched, and when it is written `off`
  // is handed to drop_hit's callback as if it were an entry (to be looked at again).
  void refuse(uint32_t base, uint16_t off);

  // Drops every region that depends on a byte of the n at physical address p, calling
  // on_entry(ip) for each entry they filled. With `running` set (translated code is on the
  // host stack), their memory is reused only after release_retired(). Returns how many.
  size_t drop_hit(uint32_t p, size_t n, bool running,
                  const std::function<void(uint16_t)>& on_entry);
  // True if a byte of the n at physical address p is one that a region depends on (or a
  // refused start). Told about every write into a watched page: kept short.
  bool hit(uint32_t p, size_t n) const {
    for (size_t k = 0; k < n; ++k) {
      const uint32_t off = (p + uint32_t(k) - base_) & pc::Memory::kMask;
      if (off < 0x10000 && (byte_count_[off] | (refused_[off >> 6] >> (off & 63) & 1))) return true;
    }
    return false;
  }
  // The memory of regions dropped while translated code ran becomes reusable.
  void release_retired();
  bool has_retired() const { return !retired_.empty(); }
  size_t retired_bytes() const { return retired_bytes_; }

  // A page of the code area whose translations were dropped again and again is left to the
  // interpreter for a while (kColdSpan instructions at first, twice as long each time after):
  // true when the len bytes at code-segment offset `off` touch such a page at `now` (the
  // instructions executed so far).
  static constexpr uint16_t kColdDrops = 32;
  static constexpr uint64_t kColdSpan = uint64_t(1) << 20;
  bool cold(uint16_t off, unsigned len, uint64_t now);

  // For tests: chunks mapped, code bytes made in all, regions alive, pages left to the
  // interpreter.
  uint64_t maps() const { return maps_; }
  uint64_t made_bytes() const { return made_bytes_; }
  size_t live_regions() const { return live_; }
  size_t cold_pages() const;

 private:
  struct Chunk;
  struct Region {
    uint32_t chunk = 0;           // index in chunks_ (when bytes != 0)
    uint32_t bytes = 0;           // code memory taken
    std::vector<uint32_t> spans;  // offset << 8 | length of each instruction depended on
    std::vector<uint16_t> entries;
    bool live = false;
  };
  static constexpr unsigned kPages = 258;  // pages of 256 bytes a 64 KiB segment can touch
  void set_base(uint32_t base);
  bool watched(unsigned pg) const { return !page_regions_[pg].empty() || page_refused_[pg] != 0; }
  bool refused(uint16_t off) const { return (refused_[off >> 6] >> (off & 63)) & 1; }
  unsigned page_of(uint16_t off) const {
    return ((base_ + off) >> pc::Memory::kPageShift) - base_page_;
  }
  void unlink(uint32_t id);
  void free_memory(const Region& r);
  bool use_chunk(size_t idx);

  pc::Memory& mem_;
  std::vector<std::unique_ptr<Chunk>> chunks_;  // every chunk mapped; kept ones are never reused
  std::vector<size_t> free_chunks_;             // empty chunks to reuse
  size_t cur_ = SIZE_MAX;                       // the chunk the cursor is in
  uint8_t* cursor_ = nullptr;
  size_t cursor_room_ = 0;
  uint8_t* rw_page_ = nullptr;  // a sealed page made writable again for the open room

  std::vector<Region> regions_;
  std::vector<uint32_t> free_ids_;
  uint32_t open_ = UINT32_MAX;  // the region being made
  std::vector<uint32_t> retired_;
  size_t retired_bytes_ = 0;
  size_t live_ = 0;

  uint32_t base_ = 0, base_page_ = 0;
  bool have_base_ = false;
  // How many regions depend on each code-segment byte (a quick test before the page lists).
  std::unique_ptr<uint16_t[], void (*)(void*)> byte_count_;
  std::vector<std::vector<uint32_t>> page_regions_;  // regions with a byte in each page
  std::vector<uint16_t> page_drops_;                 // regions dropped by writes, per page
  std::vector<uint64_t> cold_until_;                 // per page: left to the interpreter until
  std::vector<uint8_t> cold_times_;                  // per page: how often it was
  std::vector<uint64_t> refused_;                    // one bit per refused start
  std::vector<uint16_t> page_refused_;               // refused starts per page
  uint64_t maps_ = 0, made_bytes_ = 0;
};

}  // namespace tav
