// The translator's code cache: mapped chunks, their sealing, the byte map and dropped memory.
#include "machine/code_cache.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>

namespace tav {

namespace {

constexpr size_t kChunkSize = 256 * 1024;

size_t page_size() {
  static const size_t p = size_t(::sysconf(_SC_PAGESIZE));
  return p;
}

size_t round_up(size_t n, size_t to) { return (n + to - 1) / to * to; }

}  // namespace

// A mapping of pages for code: written while RW, then sealed page by page as RX.
struct CodeCache::Chunk {
  uint8_t* base = nullptr;
  size_t size = 0;
  explicit Chunk(size_t n) : size(n) {
    void* p = ::mmap(nullptr, n, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    base = p == MAP_FAILED ? nullptr : static_cast<uint8_t*>(p);
  }
  ~Chunk() {
    if (base) ::munmap(base, size);
  }
};

CodeCache::CodeCache(pc::Memory& mem) : mem_(mem), code_bits_(0x10000, 0) {}

CodeCache::~CodeCache() {
  for (uint32_t pg : watched_pages_) mem_.watch_page(pg, false);
}

uint8_t* CodeCache::open(size_t& cap) {
  if (!cursor_ || cursor_room_ < page_size()) {
    auto c = std::make_unique<Chunk>(kChunkSize);
    if (!c->base) return nullptr;
    cursor_ = c->base;
    cursor_room_ = c->size;
    chunks_.push_back(std::move(c));
  }
  cap = cursor_room_;
  return cursor_;
}

bool CodeCache::seal(uint8_t* p, size_t used) {
  const size_t n = round_up(used, page_size());
  const bool ok = ::mprotect(p, n, PROT_READ | PROT_EXEC) == 0;
  cursor_ = p + n;
  cursor_room_ -= n;
  return ok;
}

void CodeCache::next_chunk() {
  cursor_ = nullptr;
  cursor_room_ = 0;
}

void CodeCache::keep_made() {
  for (auto& c : chunks_) kept_.push_back(std::move(c));
  chunks_.clear();
  next_chunk();
}

void CodeCache::mark(uint32_t base, uint16_t off, unsigned len) {
  for (unsigned k = 0; k < len; ++k) {
    const uint16_t o = uint16_t(off + k);
    code_bits_[o] = 1;
    const uint32_t p = base + o;
    if (!mem_.page_watched(p)) {
      const uint32_t pg = (p & pc::Memory::kMask) >> pc::Memory::kPageShift;
      mem_.watch_page(pg, true);
      watched_pages_.push_back(pg);
    }
  }
}

bool CodeCache::hit(uint32_t base, uint32_t p, size_t n) const {
  for (size_t k = 0; k < n; ++k) {
    const uint32_t off = (p + uint32_t(k) - base) & pc::Memory::kMask;
    if (off < 0x10000 && code_bits_[off]) return true;
  }
  return false;
}

void CodeCache::drop_all() {
  std::fill(code_bits_.begin(), code_bits_.end(), 0);
  for (uint32_t pg : watched_pages_) mem_.watch_page(pg, false);
  watched_pages_.clear();
  for (auto& c : chunks_) {
    retired_bytes_ += c->size;
    retired_.push_back(std::move(c));
  }
  chunks_.clear();
  next_chunk();
}

void CodeCache::release_retired() {
  retired_.clear();
  retired_bytes_ = 0;
}

}  // namespace tav
