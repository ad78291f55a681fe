// Direct access to the bytes of PDL items for the number, conversion and memory operators.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pdl/pdl.h"

namespace tav::pdl {

// Stores w as the top item's first word the way a word store of the 8086 would, also when the
// item is shorter than 2 bytes and the word reaches into the free space above it. A byte that
// would land at or above pdl_limit (the upper stack) is not written: only an empty item that
// ends right below pdl_limit can reach it.
inline void store_first_word(Machine& m, uint16_t w) {
  const uint16_t tb = top_begin(m);
  m.set_byte(tb, uint8_t(w));
  if (uint16_t(tb + 1) < pdl_limit(m)) m.set_byte(uint16_t(tb + 1), uint8_t(w >> 8));
}

// The bytes of the data segment from `off`, addressed by index, for runs that cross the 1 MiB
// wrap of the physical address (the data segment never reaches it on the usual memory split).
struct WrappedBytes {
  pc::Memory* mem;
  uint16_t seg, base;
  uint8_t& operator[](size_t i) const {
    return mem->data()[pc::Memory::phys(seg, uint16_t(base + i))];
  }
};

// Calls f with something indexable ([i] gives a uint8_t&) over the n bytes of the data segment
// at `off`: a host pointer when they are contiguous on the host, otherwise WrappedBytes.
// n may be at most 65536.
template <class F>
inline void with_data_bytes(Machine& m, uint16_t off, size_t n, F&& f) {
  if (pc::Memory::contiguous(m.data_seg, off) >= n)
    f(m.mem.host(m.data_seg, off));
  else
    f(WrappedBytes{&m.mem, m.data_seg, off});
}

}  // namespace tav::pdl
