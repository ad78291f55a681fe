// The emulated real-mode memory: 1 MiB addressed as segment:offset, wrapping like an 8086.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace pc {

// Told about writes into watched pages (pages of 256 bytes that hold translated code).
class WriteWatcher {
 public:
  virtual void on_watched_write(uint32_t p, size_t n) = 0;

 protected:
  ~WriteWatcher() = default;
};

// Physical addresses are 20 bits; segment * 16 + offset wraps at 1 MiB. Offsets are 16 bits and
// wrap at 64 KiB inside their segment, so a word at offset FFFFh takes its high byte from offset 0.
class Memory {
 public:
  static constexpr uint32_t kSize = 1u << 20;
  static constexpr uint32_t kMask = kSize - 1;

  Memory() { bytes_.fill(0); }

  static constexpr uint32_t phys(uint16_t seg, uint16_t off) {
    return ((uint32_t(seg) << 4) + off) & kMask;
  }

  uint8_t read8(uint32_t p) const { return bytes_[p & kMask]; }
  void write8(uint32_t p, uint8_t v) {
    p &= kMask;
    check_write(p, 1);
    bytes_[p] = v;
  }
  uint8_t read8(uint16_t seg, uint16_t off) const { return bytes_[phys(seg, off)]; }
  void write8(uint16_t seg, uint16_t off, uint8_t v) {
    const uint32_t p = phys(seg, off);
    check_write(p, 1);
    bytes_[p] = v;
  }

  uint16_t read16(uint16_t seg, uint16_t off) const {
    uint32_t p = phys(seg, off);
    if (off != 0xFFFF && p != kMask) {  // both bytes contiguous: one little-endian load
      uint16_t v;
      std::memcpy(&v, bytes_.data() + p, 2);
      return v;
    }
    return uint16_t(bytes_[p] | (bytes_[phys(seg, uint16_t(off + 1))] << 8));
  }
  void write16(uint16_t seg, uint16_t off, uint16_t v) {
    uint32_t p = phys(seg, off);
    if (off != 0xFFFF && p != kMask) {  // both bytes contiguous: one little-endian store
      check_write(p, 2);
      std::memcpy(bytes_.data() + p, &v, 2);
      return;
    }
    const uint32_t q = phys(seg, uint16_t(off + 1));
    check_write(p, 1);
    check_write(q, 1);
    bytes_[p] = uint8_t(v);
    bytes_[q] = uint8_t(v >> 8);
  }

  // Length of the run of bytes from seg:off that is contiguous on the host: it ends where
  // the offset wraps at 64 KiB or the physical address wraps at 1 MiB.
  static size_t contiguous(uint16_t seg, uint16_t off) {
    uint32_t p = phys(seg, off);
    size_t to_seg_end = 0x10000u - off;
    size_t to_mem_end = kSize - p;
    return to_seg_end < to_mem_end ? to_seg_end : to_mem_end;
  }

  // Write watching: every mutator below checks the page flags of the bytes it writes, and a
  // write into a flagged page is reported to the watcher before it happens. Host views
  // (host(), data()) are not watched; their writers stay out of watched pages.
  static constexpr unsigned kPageShift = 8;
  void set_watcher(WriteWatcher* w) { watcher_ = w; }
  void watch_page(uint32_t page, bool on) { watched_[page] = on; }
  bool page_watched(uint32_t p) const { return watched_[(p & kMask) >> kPageShift] != 0; }

  // Host view of a contiguous run; callers must stay within contiguous(seg, off) bytes.
  uint8_t* host(uint16_t seg, uint16_t off) { return bytes_.data() + phys(seg, off); }
  const uint8_t* host(uint16_t seg, uint16_t off) const { return bytes_.data() + phys(seg, off); }
  uint8_t* data() { return bytes_.data(); }
  const uint8_t* data() const { return bytes_.data(); }

  // Bulk transfers between host buffers and emulated memory, split where they wrap.
  void read_block(uint16_t seg, uint16_t off, uint8_t* dst, size_t n) const;
  void write_block(uint16_t seg, uint16_t off, const uint8_t* src, size_t n);
  void fill(uint16_t seg, uint16_t off, uint8_t v, size_t n);

  // Copies inside emulated memory. copy_forward behaves like the 8086's REP MOVSB: byte by byte
  // from the lowest address up, so an overlapping destination just above the source repeats the
  // pattern. copy_move behaves like memmove: the destination receives the source as it was.
  // Copies of a few bytes that wrap nowhere (the items of most programs) take the inline
  // path: byte loops, from the bottom up for the forward copy and for a move to a lower or
  // separate place, from the top down for a move into the bytes above.
  void copy_forward(uint16_t dseg, uint16_t doff, uint16_t sseg, uint16_t soff, size_t n) {
    if (n <= kSmallCopy && contiguous(dseg, doff) >= n && contiguous(sseg, soff) >= n) {
      if (n == 0) return;
      const uint32_t pd = phys(dseg, doff);
      check_write(pd, n);
      uint8_t* const d = bytes_.data() + pd;
      const uint8_t* const s = bytes_.data() + phys(sseg, soff);
      for (size_t i = 0; i < n; ++i) d[i] = s[i];
      return;
    }
    copy_forward_runs(dseg, doff, sseg, soff, n);
  }
  void copy_move(uint16_t dseg, uint16_t doff, uint16_t sseg, uint16_t soff, size_t n) {
    if (n <= kSmallCopy && contiguous(dseg, doff) >= n && contiguous(sseg, soff) >= n) {
      if (n == 0) return;
      const uint32_t pd = phys(dseg, doff);
      check_write(pd, n);
      uint8_t* const d = bytes_.data() + pd;
      const uint8_t* const s = bytes_.data() + phys(sseg, soff);
      if (d <= s || d >= s + n) {
        for (size_t i = 0; i < n; ++i) d[i] = s[i];
      } else {  // the destination starts inside the source: from the top down
        for (size_t i = n; i-- > 0;) d[i] = s[i];
      }
      return;
    }
    copy_move_runs(dseg, doff, sseg, soff, n);
  }
  // True when the n bytes at the two places are the same (a few that wrap nowhere compared
  // inline, byte by byte).
  bool equal(uint16_t aseg, uint16_t aoff, uint16_t bseg, uint16_t boff, size_t n) const {
    if (n <= kSmallCopy && contiguous(aseg, aoff) >= n && contiguous(bseg, boff) >= n) {
      const uint8_t* const a = bytes_.data() + phys(aseg, aoff);
      const uint8_t* const b = bytes_.data() + phys(bseg, boff);
      for (size_t i = 0; i < n; ++i)
        if (a[i] != b[i]) return false;
      return true;
    }
    return equal_runs(aseg, aoff, bseg, boff, n);
  }

 private:
  // n >= 1 bytes from physical address p, not wrapping.
  void check_write(uint32_t p, size_t n) {
    if (watched_[p >> kPageShift] | watched_[(p + n - 1) >> kPageShift]) [[unlikely]]
      watched_write(p, n);
  }
  void check_range(uint32_t p, size_t n);  // any n, not wrapping
  // The copies of more bytes, or of bytes that wrap, run by run.
  static constexpr size_t kSmallCopy = 16;  // at most two watched pages apart
  void copy_forward_runs(uint16_t dseg, uint16_t doff, uint16_t sseg, uint16_t soff, size_t n);
  void copy_move_runs(uint16_t dseg, uint16_t doff, uint16_t sseg, uint16_t soff, size_t n);
  bool equal_runs(uint16_t aseg, uint16_t aoff, uint16_t bseg, uint16_t boff, size_t n) const;
  [[gnu::noinline]] void watched_write(uint32_t p, size_t n);

  std::array<uint8_t, kSize> bytes_;
  std::array<uint8_t, (kSize >> kPageShift) + 1> watched_{};  // one spare for p + n - 1 = kSize
  WriteWatcher* watcher_ = nullptr;
  std::array<uint8_t, 0x10000> scratch_;  // for copies that wrap
};

}  // namespace pc
