// Bulk transfers of the emulated memory, split at the 64 KiB and 1 MiB wrap points.
#include "platform/bus/memory.h"

#include <algorithm>
#include <vector>

namespace pc {

void Memory::watched_write(uint32_t p, size_t n) {
  if (watcher_) watcher_->on_watched_write(p, n);
}

void Memory::check_range(uint32_t p, size_t n) {
  if (n == 0) return;
  for (uint32_t pg = p >> kPageShift, last = uint32_t((p + n - 1) >> kPageShift); pg <= last; ++pg)
    if (watched_[pg]) {
      watched_write(p, n);
      return;
    }
}

void Memory::read_block(uint16_t seg, uint16_t off, uint8_t* dst, size_t n) const {
  while (n > 0) {
    size_t run = std::min(n, contiguous(seg, off));
    std::memcpy(dst, host(seg, off), run);
    dst += run;
    n -= run;
    off = uint16_t(off + run);
  }
}

void Memory::write_block(uint16_t seg, uint16_t off, const uint8_t* src, size_t n) {
  while (n > 0) {
    size_t run = std::min(n, contiguous(seg, off));
    check_range(phys(seg, off), run);
    std::memcpy(host(seg, off), src, run);
    src += run;
    n -= run;
    off = uint16_t(off + run);
  }
}

void Memory::fill(uint16_t seg, uint16_t off, uint8_t v, size_t n) {
  while (n > 0) {
    size_t run = std::min(n, contiguous(seg, off));
    check_range(phys(seg, off), run);
    std::memset(host(seg, off), v, run);
    n -= run;
    off = uint16_t(off + run);
  }
}

void Memory::copy_forward_runs(uint16_t dseg, uint16_t doff, uint16_t sseg, uint16_t soff,
                               size_t n) {
  while (n > 0) {
    size_t run = std::min({n, contiguous(dseg, doff), contiguous(sseg, soff)});
    check_range(phys(dseg, doff), run);
    uint8_t* d = host(dseg, doff);
    const uint8_t* s = host(sseg, soff);
    if (d <= s || d >= s + run) {
      // No harmful overlap within this run: a forward memmove equals a byte-wise forward copy.
      std::memmove(d, s, run);
    } else {
      // Destination starts inside the source: copy byte by byte so the pattern repeats.
      for (size_t i = 0; i < run; ++i) d[i] = s[i];
    }
    n -= run;
    doff = uint16_t(doff + run);
    soff = uint16_t(soff + run);
  }
}

void Memory::copy_move_runs(uint16_t dseg, uint16_t doff, uint16_t sseg, uint16_t soff, size_t n) {
  if (n == 0) return;
  size_t dcont = contiguous(dseg, doff), scont = contiguous(sseg, soff);
  if (n <= dcont && n <= scont) {
    check_range(phys(dseg, doff), n);
    std::memmove(host(dseg, doff), host(sseg, soff), n);
    return;
  }
  // A copy that wraps: take the source first, then write it, so overlap cannot matter. The
  // scratch buffer holds a whole segment, which is as much as one copy inside a segment can be.
  if (n <= scratch_.size()) {
    read_block(sseg, soff, scratch_.data(), n);
    write_block(dseg, doff, scratch_.data(), n);
    return;
  }
  std::vector<uint8_t> tmp(n);
  read_block(sseg, soff, tmp.data(), n);
  write_block(dseg, doff, tmp.data(), n);
}

bool Memory::equal_runs(uint16_t aseg, uint16_t aoff, uint16_t bseg, uint16_t boff,
                        size_t n) const {
  while (n > 0) {
    size_t run = std::min({n, contiguous(aseg, aoff), contiguous(bseg, boff)});
    if (std::memcmp(host(aseg, aoff), host(bseg, boff), run) != 0) return false;
    n -= run;
    aoff = uint16_t(aoff + run);
    boff = uint16_t(boff + run);
  }
  return true;
}

}  // namespace pc
