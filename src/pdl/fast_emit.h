// Pieces of fast paths on PDL items that the subsystems above the pushdown list share.
#pragma once

#include "machine/emitter.h"

namespace tav::pdl::fast {

// tb gets top_begin, n the top item's length.
inline void top_item(Emitter& e, const Xbyak::Reg32& tb, const Xbyak::Reg32& n) {
  e.load_top_begin(tb);
  e.load_top_end(n);
  e.g.sub(n, tb);
  e.g.movzx(n, n.cvt16());
}

// dst gets the link word of the item that begins at `begin` (at or above the floor, so the
// word lies clear of the PDL's variables); to the slow path when it is 0 (the bottom item)
// or below the floor.
inline void item_below(Emitter& e, const Xbyak::Reg32& dst, const Xbyak::Reg32& begin) {
  e.g.movzx(dst, Xbyak::util::word[Xbyak::util::r15 + begin.cvt64() - 2]);
  e.g.test(dst, dst);
  e.g.jz(e.slow(), Xbyak::CodeGenerator::T_NEAR);
  e.check_floor(dst);
}

// A new 2-byte item on top holding the low word of `value` (neither ecx, esi nor tmp), as
// open_item makes it; to the slow path, with nothing written, when there is no room for it.
// ecx gets the old top_end.
inline void push_word(Emitter& e, const Xbyak::Reg32& value, const Xbyak::Reg32& tmp) {
  using namespace Xbyak::util;
  auto& g = e.g;
  e.load_top_end(ecx);
  e.load_pdl_limit(tmp);
  g.lea(esi, ptr[rcx + 5]);  // open_item's room for a word
  g.cmp(esi, tmp);
  g.jae(e.slow(), Xbyak::CodeGenerator::T_NEAR);
  e.load_top_begin(tmp);
  g.mov(word[r15 + rcx], tmp.cvt16());
  g.mov(word[r15 + rcx + 2], value.cvt16());
  g.lea(tmp, ptr[rcx + 2]);
  e.store_top_begin(tmp);
  g.lea(tmp, ptr[rcx + 4]);
  e.store_top_end(tmp);
}

// The n inline bytes after a count of `width` bytes copied to the new item's bytes at
// rcx + 2 (in the data segment). Uses eax, or rax.
inline void copy_inline_bytes(Emitter& e, unsigned width, unsigned n) {
  using namespace Xbyak::util;
  auto& g = e.g;
  for (unsigned k = 0; k < n;) {
    const uint32_t from = e.operand(width + k);
    if (n - k >= 8) {
      g.mov(rax, qword[r14 + from]);
      g.mov(qword[r15 + rcx + 2 + k], rax);
      k += 8;
    } else if (n - k >= 4) {
      g.mov(eax, dword[r14 + from]);
      g.mov(dword[r15 + rcx + 2 + k], eax);
      k += 4;
    } else if (n - k >= 2) {
      g.movzx(eax, word[r14 + from]);
      g.mov(word[r15 + rcx + 2 + k], ax);
      k += 2;
    } else {
      g.movzx(eax, byte[r14 + from]);
      g.mov(byte[r15 + rcx + 2 + k], al);
      k += 1;
    }
  }
}

// A literal of at most 32 bytes laid after its call behind a count of `width` (1 or 2) bytes:
// a new item holding them, as push_copy makes it. The count was read when the code was
// translated; it is read again, and any other goes the slow way.
inline void inline_bytes_item(Emitter& e, unsigned width) {
  using namespace Xbyak;
  using namespace Xbyak::util;
  constexpr auto kNear = CodeGenerator::T_NEAR;
  auto& g = e.g;
  const unsigned n = uint16_t(e.next() - e.ret() - width);
  if (n > 32) return;
  if (width == 1)
    g.movzx(eax, byte[r14 + e.operand(0)]);
  else
    g.movzx(eax, word[r14 + e.operand(0)]);
  g.cmp(eax, n);
  g.jne(e.slow(), kNear);
  e.load_top_end(ecx);
  e.load_pdl_limit(edx);
  g.lea(esi, ptr[rcx + 2 + n + 1]);  // open_item's room for the new item
  g.cmp(esi, edx);
  g.jae(e.slow(), kNear);
  if (n > 8) {  // a longer copy is bulk work, as push_copy counts it
    g.mov(esi, n);
    e.count_work(esi);
  }
  e.load_top_begin(eax);
  g.mov(word[r15 + rcx], ax);
  copy_inline_bytes(e, width, n);
  g.lea(eax, ptr[rcx + 2]);
  e.store_top_begin(eax);
  g.lea(eax, ptr[rcx + 2 + n]);
  e.store_top_end(eax);
  e.go_on(e.next());
}

// A literal of 1 to 8 bytes after a count of `width` (1 or 2) bytes, where the shape is known
// (the run's inline operand bytes say its length): the item inline_bytes_item makes, its
// length known after it. The count is read again, and any other goes the slow way.
inline bool shaped_inline_item(Emitter* e, Shape& s, unsigned width) {
  using namespace Xbyak;
  using namespace Xbyak::util;
  constexpr auto kNear = CodeGenerator::T_NEAR;
  if (s.operands < width + 1 || s.operands > width + 8) return false;
  const unsigned n = s.operands - width;
  if (e) {
    auto& g = e->g;
    if (width == 1)
      g.movzx(eax, byte[r14 + e->operand(0)]);
    else
      g.movzx(eax, word[r14 + e->operand(0)]);
    g.cmp(eax, n);
    g.jne(e->slow(), kNear);
    g.lea(esi, ptr[r10 + (2 + n + 1)]);  // open_item's room for the new item
    g.cmp(esi, r11d);
    g.jae(e->slow(), kNear);
    g.mov(ecx, r10d);
    g.mov(word[r15 + rcx], r9w);
    copy_inline_bytes(*e, width, n);
    g.lea(r9d, ptr[rcx + 2]);
    g.lea(r10d, ptr[rcx + (2 + n)]);
  }
  s.push(n);
  return true;
}

// Where the PDL's variables are in registers: dst gets the link word at r9 + at (that of an
// item beginning at r9 + at + 2 whose item below is not known), which must be an item's: not 0
// (the bottom item) and at or above the floor.
inline void link_at(Emitter& e, const Xbyak::Reg32& dst, int at) {
  using namespace Xbyak::util;
  auto& g = e.g;
  g.movzx(dst, word[r15 + r9 + at]);
  g.test(dst, dst);
  g.jz(e.slow(), Xbyak::CodeGenerator::T_NEAR);
  e.check_floor(dst);
}

// The same, and the link word's own place, the new top_end of a lift down to that item, at or
// above the floor too (in `place`).
inline void link_at(Emitter& e, const Xbyak::Reg32& dst, int at, const Xbyak::Reg32& place) {
  link_at(e, dst, at);
  e.g.lea(place, Xbyak::util::ptr[Xbyak::util::r9 + at]);
  e.check_floor(place);
}

// For an operator that lifts the two newest items (the second len2 bytes long) when it holds:
// edx gets the new top_begin, known (`third`: the third item is len3 bytes long) or the third
// item's link word, which must be an item's, and the new top_end must lie at or above the
// floor, as the plain paths check before either outcome. Only where the PDL's variables are
// in registers.
inline void below_second(Emitter& e, unsigned len2, bool third, unsigned len3) {
  using namespace Xbyak::util;
  auto& g = e.g;
  const int a = -int(2 + len2);  // the second item's begin, from the first's
  if (third)
    g.lea(edx, ptr[r9 + (a - 2 - int(len3))]);
  else
    link_at(e, edx, a - 2, esi);
}

// The two newest items lifted (the second len2 bytes long), edx the new top_begin.
inline void lift_two(Emitter& e, unsigned len2) {
  using namespace Xbyak::util;
  e.g.lea(r10d, ptr[r9 - int(4 + len2)]);
  e.g.mov(r9d, edx);
}

}  // namespace tav::pdl::fast
