// The translator's code cache: host memory for translated code (written while writable, then
// sealed read-only and executable, never both at once), the map of the emulated bytes that
// translations were made from, and the memory of dropped code kept until no frame runs in it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/bus/memory.h"

namespace tav {

class CodeCache {
 public:
  explicit CodeCache(pc::Memory& mem);
  ~CodeCache();
  CodeCache(const CodeCache&) = delete;
  CodeCache& operator=(const CodeCache&) = delete;

  // Writable room for new code at the cursor, at least one page; cap is set to its size.
  // Returns nullptr when no memory could be mapped.
  uint8_t* open(size_t& cap);
  // Makes the `used` bytes from p (the pointer open() gave) read-only and executable, in whole
  // pages, and moves the cursor past them; false if that failed.
  bool seal(uint8_t* p, size_t used);
  // The open room was too small: the next open() starts a fresh chunk.
  void next_chunk();
  // The code made so far is kept for the cache's whole life (drop_all leaves it).
  void keep_made();

  // Notes that translated code depends on the `len` bytes at code-segment offset `off` of the
  // segment at physical address `base`, and watches their pages for writes.
  void mark(uint32_t base, uint16_t off, unsigned len);
  // True if a byte of the n at physical address p is one that translations depend on.
  bool hit(uint32_t base, uint32_t p, size_t n) const;
  // Forgets every mark and moves all dropped chunks' memory to the retired list.
  void drop_all();
  // Unmaps the retired memory; only when no translated code runs.
  void release_retired();
  bool has_retired() const { return !retired_.empty(); }
  size_t retired_bytes() const { return retired_bytes_; }

 private:
  struct Chunk;
  pc::Memory& mem_;
  std::vector<std::unique_ptr<Chunk>> kept_, chunks_, retired_;
  size_t retired_bytes_ = 0;
  uint8_t* cursor_ = nullptr;  // next free byte of the newest chunk
  size_t cursor_room_ = 0;
  // One byte per code-segment offset: the bytes that translations depend on.
  std::vector<uint8_t> code_bits_;
  std::vector<uint32_t> watched_pages_;
};

}  // namespace tav
