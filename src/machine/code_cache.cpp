// The translator's code cache: mapped chunks, their sealing, regions and their dropping.
#include "machine/code_cache.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cstdlib>
#include <cstring>

namespace tav {

namespace {

// Empty chunks kept mapped for reuse; more are unmapped.
constexpr size_t kSpareChunks = 2;
// Code of consecutive regions starts at this alignment.
constexpr size_t kAlign = 16;

size_t page_size() {
  static const size_t p = size_t(::sysconf(_SC_PAGESIZE));
  return p;
}

size_t round_up(size_t n, size_t to) { return (n + to - 1) / to * to; }
uint8_t* page_floor(uint8_t* p) { return p - (reinterpret_cast<uintptr_t>(p) & (page_size() - 1)); }

}  // namespace

// ---- EntryTable ----

EntryTable::~EntryTable() {
  if (slots_) ::munmap(slots_, halves_ * 0x10000 * sizeof(void*));
}

bool EntryTable::init(void* fill, void* second_fill) {
  const size_t halves = second_fill ? 2 : 1;
  const size_t half = 0x10000 * sizeof(void*), bytes = halves * half;
  void* const fill_of[2] = {fill, second_fill};
  // A shared stretch of each fill (a few pages), mapped privately over its half again and again:
  // reading a page costs no memory of its own, and the first write to it makes its copy.
  const size_t stretch = std::max<size_t>(page_size(), 64 * 1024);
  const int fd = half % stretch == 0 ? ::memfd_create("tav-entries", MFD_CLOEXEC) : -1;
  if (fd >= 0) {
    bool ok = true;
    for (size_t h = 0; ok && h < halves; ++h) {
      std::vector<void*> fills(stretch / sizeof(void*), fill_of[h]);
      ok = ::write(fd, fills.data(), stretch) == ssize_t(stretch);
    }
    void* area =
        ok ? ::mmap(nullptr, bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0) : MAP_FAILED;
    ok = area != MAP_FAILED;
    for (size_t off = 0; ok && off < bytes; off += stretch) {
      void* at = static_cast<uint8_t*>(area) + off;
      const auto from = off_t(off / half * stretch);
      ok = ::mmap(at, stretch, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_FIXED, fd, from) == at;
    }
    ::close(fd);
    if (ok) {
      slots_ = static_cast<void**>(area);
      halves_ = halves;
      return true;
    }
    if (area != MAP_FAILED) ::munmap(area, bytes);
  }
  // Without memfd: plain memory, filled.
  void* area = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (area == MAP_FAILED) return false;
  slots_ = static_cast<void**>(area);
  halves_ = halves;
  for (size_t h = 0; h < halves; ++h)
    std::fill(slots_ + h * 0x10000, slots_ + (h + 1) * 0x10000, fill_of[h]);
  return true;
}

// ---- chunks ----

// A mapping of pages for code: written while RW, then sealed page by page as RX.
struct CodeCache::Chunk {
  uint8_t* base = nullptr;
  size_t size = 0;
  size_t live = 0;    // bytes of regions not yet freed
  bool kept = false;  // common code, never freed
  explicit Chunk(size_t n) : size(n) {
    void* p = ::mmap(nullptr, n, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    base = p == MAP_FAILED ? nullptr : static_cast<uint8_t*>(p);
  }
  ~Chunk() {
    if (base) ::munmap(base, size);
  }
};

CodeCache::CodeCache(pc::Memory& mem)
    : mem_(mem),
      byte_count_(static_cast<uint16_t*>(std::calloc(0x10000, sizeof(uint16_t))), std::free),
      page_regions_(kPages),
      page_drops_(kPages, 0),
      cold_until_(kPages, 0),
      cold_times_(kPages, 0),
      refused_(0x10000 / 64, 0),
      page_refused_(kPages, 0) {
  if (!byte_count_) throw std::bad_alloc();
}

CodeCache::~CodeCache() {
  if (!have_base_) return;
  for (unsigned i = 0; i < kPages; ++i)
    if (watched(i)) mem_.watch_page(base_page_ + i, false);
}

bool CodeCache::use_chunk(size_t idx) {
  Chunk& c = *chunks_[idx];
  // A reused chunk holds sealed pages: writable again (and not executable) from the start.
  if (c.live == 0 && ::mprotect(c.base, c.size, PROT_READ | PROT_WRITE) != 0) return false;
  cur_ = idx;
  cursor_ = c.base;
  cursor_room_ = c.size;
  return true;
}

uint8_t* CodeCache::open(size_t& cap) {
  if (cur_ != SIZE_MAX && chunks_[cur_]->live == 0 && cursor_ != chunks_[cur_]->base &&
      !chunks_[cur_]->kept) {
    // Everything made in the cursor's chunk was dropped: start it again.
    rw_page_ = nullptr;
    if (!use_chunk(cur_)) cur_ = SIZE_MAX;
  }
  if (cur_ == SIZE_MAX || cursor_room_ < page_size()) {
    next_chunk();
    bool ok = false;
    while (!free_chunks_.empty() && !ok) {
      const size_t idx = free_chunks_.back();
      free_chunks_.pop_back();
      ok = use_chunk(idx);
    }
    if (!ok) {
      auto c = std::make_unique<Chunk>(kChunkSize);
      if (!c->base) return nullptr;
      ++maps_;
      chunks_.push_back(std::move(c));
      if (!use_chunk(chunks_.size() - 1)) return nullptr;
    }
  }
  // The cursor may stand inside a page sealed with the code before it.
  uint8_t* pg = page_floor(cursor_);
  if (pg != cursor_ && rw_page_ != pg) {
    if (::mprotect(pg, page_size(), PROT_READ | PROT_WRITE) != 0) return nullptr;
    rw_page_ = pg;
  }
  cap = cursor_room_;
  return cursor_;
}

bool CodeCache::seal(uint8_t* p, size_t used) {
  uint8_t* from = page_floor(p);
  const size_t n = round_up(size_t(p + used - from), page_size());
  const bool ok = ::mprotect(from, n, PROT_READ | PROT_EXEC) == 0;
  rw_page_ = nullptr;
  const size_t taken = std::min(round_up(used, kAlign), cursor_room_);
  cursor_ = p + taken;
  cursor_room_ -= taken;
  Chunk& c = *chunks_[cur_];
  c.live += taken;
  made_bytes_ += taken;
  if (open_ != UINT32_MAX) {
    Region& r = regions_[open_];
    assert(r.bytes == 0);
    r.chunk = uint32_t(cur_);
    r.bytes = uint32_t(taken);
  }
  return ok;
}

void CodeCache::next_chunk() {
  if (rw_page_) {
    // The page goes back to what it was: sealed, with the code made before the cursor.
    ::mprotect(rw_page_, page_size(), PROT_READ | PROT_EXEC);
    rw_page_ = nullptr;
  }
  if (cur_ != SIZE_MAX && chunks_[cur_]->live == 0 && !chunks_[cur_]->kept)
    free_chunks_.push_back(cur_);
  cur_ = SIZE_MAX;
  cursor_ = nullptr;
  cursor_room_ = 0;
}

void CodeCache::keep_made() {
  if (cur_ != SIZE_MAX) chunks_[cur_]->kept = true;
  next_chunk();
}

void CodeCache::free_memory(const Region& r) {
  if (r.bytes == 0) return;
  Chunk& c = *chunks_[r.chunk];
  assert(c.live >= r.bytes);
  c.live -= r.bytes;
  if (c.live != 0 || r.chunk == cur_ || c.kept) return;
  if (free_chunks_.size() < kSpareChunks) {
    free_chunks_.push_back(r.chunk);
  } else {
    // Unmapped; the slot stays so that region indices keep their meaning.
    ::munmap(c.base, c.size);
    c.base = nullptr;
    c.size = 0;
    c.kept = true;  // never reused
  }
}

// ---- regions ----

void CodeCache::begin_region() {
  uint32_t id;
  if (!free_ids_.empty()) {
    id = free_ids_.back();
    free_ids_.pop_back();
  } else {
    id = uint32_t(regions_.size());
    regions_.emplace_back();
  }
  Region& r = regions_[id];
  r = Region{};
  open_ = id;
}

void CodeCache::set_base(uint32_t base) {
  if (!have_base_) {
    base_ = base;
    base_page_ = base >> pc::Memory::kPageShift;
    have_base_ = true;
  }
  assert(base == base_);
}

void CodeCache::mark(uint32_t base, uint16_t off, unsigned len) {
  assert(open_ != UINT32_MAX);
  set_base(base);
  Region& r = regions_[open_];
  r.spans.push_back(uint32_t(off) << 8 | len);
  for (unsigned k = 0; k < len; ++k) {
    const uint16_t o = uint16_t(off + k);
    ++byte_count_[o];
    auto& list = page_regions_[page_of(o)];
    if (list.empty() || list.back() != open_) {
      if (!watched(page_of(o))) mem_.watch_page(base_page_ + page_of(o), true);
      if (std::find(list.begin(), list.end(), open_) == list.end()) list.push_back(open_);
    }
  }
}

void CodeCache::end_region(std::vector<uint16_t>& entries) {
  Region& r = regions_[open_];
  r.entries = std::move(entries);
  entries.clear();
  r.live = true;
  ++live_;
  if (r.spans.empty()) {
    // Nothing to watch it by: it lives as long as the cache.
    r.entries.clear();
  }
  open_ = UINT32_MAX;
}

void CodeCache::abort_region() {
  Region& r = regions_[open_];
  assert(r.spans.empty());  // the bytes are marked only once the code is sealed
  free_memory(r);
  r.bytes = 0;
  free_ids_.push_back(open_);
  open_ = UINT32_MAX;
}

void CodeCache::refuse(uint32_t base, uint16_t off) {
  set_base(base);
  if (refused(off)) return;
  const unsigned pg = page_of(off);
  if (!watched(pg)) mem_.watch_page(base_page_ + pg, true);
  refused_[off >> 6] |= uint64_t(1) << (off & 63);
  ++page_refused_[pg];
}

void CodeCache::unlink(uint32_t id) {
  Region& r = regions_[id];
  for (uint32_t s : r.spans) {
    const uint16_t off = uint16_t(s >> 8);
    const unsigned len = s & 0xFF;
    for (unsigned k = 0; k < len; ++k) {
      const uint16_t o = uint16_t(off + k);
      --byte_count_[o];
      auto& list = page_regions_[page_of(o)];
      auto it = std::find(list.begin(), list.end(), id);
      if (it == list.end()) continue;
      *it = list.back();
      list.pop_back();
      if (!watched(page_of(o))) mem_.watch_page(base_page_ + page_of(o), false);
    }
  }
  r.spans.clear();
  r.live = false;
  --live_;
}

size_t CodeCache::drop_hit(uint32_t p, size_t n, bool running,
                           const std::function<void(uint16_t)>& on_entry) {
  if (!hit(p, n)) return 0;
  // The regions of the pages written, then those among them with a byte written.
  std::vector<uint32_t> found;
  for (size_t k = 0; k < n; ++k) {
    const uint32_t off = (p + uint32_t(k) - base_) & pc::Memory::kMask;
    if (off >= 0x10000) continue;
    if (refused(uint16_t(off))) {
      const unsigned pg = page_of(uint16_t(off));
      refused_[off >> 6] &= ~(uint64_t(1) << (off & 63));
      --page_refused_[pg];
      if (!watched(pg)) mem_.watch_page(base_page_ + pg, false);
      on_entry(uint16_t(off));
    }
    if (!byte_count_[off]) continue;
    for (uint32_t id : page_regions_[page_of(uint16_t(off))]) {
      if (std::find(found.begin(), found.end(), id) != found.end()) continue;
      for (uint32_t s : regions_[id].spans) {
        const uint32_t lo = s >> 8, len = s & 0xFF;
        if (uint16_t(off - lo) < len) {
          found.push_back(id);
          break;
        }
      }
    }
  }
  for (uint32_t id : found) {
    Region& r = regions_[id];
    if (!r.spans.empty()) {
      const unsigned pg = page_of(uint16_t(r.spans.front() >> 8));
      if (page_drops_[pg] < kColdDrops) ++page_drops_[pg];
    }
    unlink(id);
    for (uint16_t ip : r.entries) on_entry(ip);
    r.entries.clear();
    if (running && r.bytes != 0) {
      retired_.push_back(id);
      retired_bytes_ += r.bytes;
    } else {
      free_memory(r);
      r.bytes = 0;
      free_ids_.push_back(id);
    }
  }
  return found.size();
}

void CodeCache::release_retired() {
  for (uint32_t id : retired_) {
    Region& r = regions_[id];
    free_memory(r);
    r.bytes = 0;
    free_ids_.push_back(id);
  }
  retired_.clear();
  retired_bytes_ = 0;
}

bool CodeCache::cold(uint16_t off, unsigned len, uint64_t now) {
  if (!have_base_) return false;
  bool any = false;
  for (const unsigned pg : {page_of(off), page_of(uint16_t(off + len - 1))}) {
    if (page_drops_[pg] < kColdDrops) continue;
    if (cold_until_[pg] == 0) {
      cold_until_[pg] = now + (kColdSpan << std::min<unsigned>(cold_times_[pg], 10));
      if (cold_times_[pg] < 255) ++cold_times_[pg];
    }
    if (now < cold_until_[pg]) {
      any = true;
    } else {  // its time is over: translated again, and cold again only after as many drops
      page_drops_[pg] = 0;
      cold_until_[pg] = 0;
    }
  }
  return any;
}

size_t CodeCache::cold_pages() const {
  size_t n = 0;
  for (unsigned pg = 0; pg < kPages; ++pg)
    n += page_drops_[pg] >= kColdDrops && cold_until_[pg] != 0;
  return n;
}

}  // namespace tav
