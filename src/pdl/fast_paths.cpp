// Host code for the common cases of the pushdown list's busiest routines: the items' words
// read and written in place, the PDL's variables in registers; anything else leaves by the
// slow path into the routine's handler.
#include "pdl/fast_paths.h"

#include <algorithm>
#include <utility>

#include "machine/emitter.h"
#include "machine/routines.h"
#include "pdl/fast_emit.h"

namespace tav::pdl::fast {

namespace {

using namespace Xbyak;
using namespace Xbyak::util;
constexpr auto kNear = CodeGenerator::T_NEAR;

// Lays body(k) for each item length k of 0 to 8 (the lengths the small moves take), the one
// for n's value run: the commonest lengths are tested first.
template <class Body>
void by_length(Emitter& e, const Reg32& n, Body body) {
  auto& g = e.g;
  Label done;
  // The likeliest lengths first: words and bytes in tav86; words, 8-byte reals, 4-byte
  // integers and 5-byte reals in the real programs.
  static constexpr unsigned kBytes[] = {2, 1, 4, 8, 5, 0, 3, 6};
  static constexpr unsigned kReals[] = {2, 8, 4, 5, 1, 0, 3, 6};
  for (unsigned k : e.f.variant == Variant::Tav86 ? kBytes : kReals) {
    Label next;
    g.cmp(n, k);
    g.jne(next, kNear);
    body(k);
    g.jmp(done, kNear);
    g.L(next);
  }
  body(7u);  // the one length left, as require_small checked
  g.L(done);
}

// To the slow path unless n is at most 8 (the lengths the small moves take).
void require_small(Emitter& e, const Reg32& n) {
  e.g.cmp(n, 8);
  e.g.ja(e.slow(), kNear);
}

// tmp gets the k bytes at `from` (k of 0 to 8), zero-extended: exactly those bytes are read,
// never one past them.
void load_bytes(Emitter& e, const Reg64& tmp, const RegExp& from, unsigned k) {
  auto& g = e.g;
  const Reg32 t32 = tmp.cvt32();
  switch (k) {
    case 0: break;
    case 1: g.movzx(t32, byte[from]); break;
    case 2: g.movzx(t32, word[from]); break;
    case 3:
      g.movzx(t32, byte[from + 2]);
      g.shl(t32, 16);
      g.mov(tmp.cvt16(), word[from]);
      break;
    case 4: g.mov(t32, dword[from]); break;
    case 5:
      g.mov(t32, dword[from + 1]);
      g.shl(tmp, 8);
      g.mov(tmp.cvt8(), byte[from]);
      break;
    case 6:
      g.mov(t32, dword[from + 2]);
      g.shl(tmp, 16);
      g.mov(tmp.cvt16(), word[from]);
      break;
    case 7:
      g.mov(t32, dword[from + 3]);
      g.shl(tmp, 8);
      g.mov(tmp.cvt8(), byte[from + 2]);
      g.shl(tmp, 16);
      g.mov(tmp.cvt16(), word[from]);
      break;
    default: g.mov(tmp, qword[from]); break;
  }
}

// Stores the low k bytes (k of 0 to 8) of v at `to`, exactly those bytes, and leaves v as it
// was. Lengths 3, 5, 6 and 7 store two overlapping parts (the shared bytes twice, alike).
void store_bytes(Emitter& e, const RegExp& to, const Reg64& v, unsigned k) {
  auto& g = e.g;
  switch (k) {
    case 0: break;
    case 1: g.mov(byte[to], v.cvt8()); break;
    case 2: g.mov(word[to], v.cvt16()); break;
    case 3:
      g.mov(word[to], v.cvt16());
      g.ror(v, 8);
      g.mov(word[to + 1], v.cvt16());
      g.rol(v, 8);
      break;
    case 4: g.mov(dword[to], v.cvt32()); break;
    case 5:
    case 6:
    case 7:
      g.mov(dword[to], v.cvt32());
      g.ror(v, 8 * (k - 4));
      g.mov(dword[to + (k - 4)], v.cvt32());
      g.rol(v, 8 * (k - 4));
      break;
    default: g.mov(qword[to], v); break;
  }
}

// Moves n (at most 8, checked before) bytes from `from` to `to`, all read before any is
// written (a move, as copy_move does; a forward copy to a lower address too). Uses tmp.
void move_small(Emitter& e, const RegExp& to, const RegExp& from, const Reg32& n,
                const Reg64& tmp) {
  by_length(e, n, [&](unsigned k) {
    load_bytes(e, tmp, from, k);
    store_bytes(e, to, tmp, k);
  });
}

// tmp gets the n bytes (at most 8, checked before) at `from`, zero-extended.
void load_small(Emitter& e, const Reg64& tmp, const RegExp& from, const Reg32& n) {
  by_length(e, n, [&](unsigned k) { load_bytes(e, tmp, from, k); });
}

// Stores the low n bytes (at most 8, checked before) of v at `to`; v stays as it was.
void store_small(Emitter& e, const RegExp& to, const Reg64& v, const Reg32& n) {
  by_length(e, n, [&](unsigned k) { store_bytes(e, to, v, k); });
}

// Jumps to `differ` unless the n bytes (at most 8, checked before) at a and b are equal.
// Uses tmp.
void compare_small(Emitter& e, const RegExp& a, const RegExp& b, const Reg32& n, const Reg64& tmp,
                   Label& differ) {
  auto& g = e.g;
  by_length(e, n, [&](unsigned k) {
    load_bytes(e, tmp, a, k);
    switch (k) {
      case 0: break;
      case 1: g.cmp(tmp.cvt8(), byte[b]); break;
      case 2: g.cmp(tmp.cvt16(), word[b]); break;
      case 3:  // two overlapping words
        g.cmp(tmp.cvt16(), word[b]);
        g.jne(differ, kNear);
        g.shr(tmp, 8);
        g.cmp(tmp.cvt16(), word[b + 1]);
        break;
      case 4: g.cmp(tmp.cvt32(), dword[b]); break;
      case 5:
      case 6:
      case 7:  // two overlapping double words
        g.cmp(tmp.cvt32(), dword[b]);
        g.jne(differ, kNear);
        g.shr(tmp, 8 * (k - 4));
        g.cmp(tmp.cvt32(), dword[b + (k - 4)]);
        break;
      default: g.cmp(tmp, qword[b]); break;
    }
    if (k != 0) g.jne(differ, kNear);
  });
}

// To the slow path when the w bytes at `at` (a data offset, or a physical address when
// `phys`) may hold one of the PDL's variables: while they live in registers, their words in
// the data area are stale. Uses tmp.
void clear_of_variables(Emitter& e, const Reg32& at, unsigned w, bool phys, const Reg32& tmp) {
  const uint32_t lo = std::min({e.f.top_begin, e.f.top_end, e.f.pdl_limit});
  const uint32_t hi = std::max({e.f.top_begin, e.f.top_end, e.f.pdl_limit}) + 2;
  const uint32_t base = phys ? uint32_t(e.f.data_seg) << 4 : 0;
  e.g.lea(tmp, ptr[at.cvt64() - int32_t(base + lo - w + 1)]);
  e.g.cmp(tmp, hi - lo + w - 1);
  e.g.jb(e.slow(), kNear);
}

// An address item of 2 bytes, or of 4 whose segment is the data segment, at `tb` with length
// `n`: its offset into `off`; to the slow path for any other. Uses tmp.
void data_address(Emitter& e, const Reg32& off, const Reg32& tb, const Reg32& n, const Reg32& tmp) {
  auto& g = e.g;
  Label two;
  g.movzx(off, word[r15 + tb.cvt64()]);
  g.cmp(n, 2);
  g.je(two, kNear);
  g.cmp(n, 4);
  g.jne(e.slow(), kNear);
  g.movzx(tmp, word[r15 + tb.cvt64() + 2]);
  g.cmp(tmp, e.f.data_seg);
  g.jne(e.slow(), kNear);
  g.L(two);
}

// To the slow path unless the n bytes from data offset `at` lie above the floor and below
// the segment's end (they then wrap nowhere and miss the PDL's variables). Uses tmp.
void data_range(Emitter& e, const Reg32& at, const Reg32& n, const Reg32& tmp) {
  auto& g = e.g;
  e.check_floor(at);
  g.lea(tmp, ptr[at.cvt64() + n.cvt64()]);
  g.cmp(tmp, 0x10000);
  g.ja(e.slow(), kNear);
}

// d: the top item's word decremented; true while it was not 0.
void emit_dec(Emitter& e) {
  auto& g = e.g;
  // top_begin + 1 < pdl_limit also keeps the word from wrapping at FFFFh.
  e.load_top_begin(ecx);
  e.load_pdl_limit(edx);
  g.lea(esi, ptr[rcx + 1]);
  g.cmp(esi, edx);
  g.jae(e.slow(), kNear);
  g.movzx(eax, word[r15 + rcx]);
  const uint16_t on = uint16_t(e.ret() + kTrueOffset);
  if (e.loops_back(on)) {
    // `d` and a jump straight back to it: the word stays in eax from one step to the next
    // (and is stored at every step); it is no PDL variable, as top_begin is above them.
    Label loop;
    g.L(loop);
    g.test(eax, eax);
    g.jz(e.slow(), kNear);
    g.dec(eax);
    g.mov(word[r15 + rcx], ax);
    e.next_round(loop);
  }
  g.test(eax, eax);
  g.jz(e.slow(), kNear);
  g.dec(eax);
  g.mov(word[r15 + rcx], ax);
  e.go_on(on);
}

// L: lift, unless at the bottom item.
void emit_L(Emitter& e) {
  auto& g = e.g;
  e.load_top_begin(ecx);
  e.offset_word(edx, ecx, -2);
  g.movzx(eax, word[r15 + rdx]);
  g.test(eax, eax);
  g.jz(e.slow(), kNear);
  e.check_floor(eax);
  e.check_floor(edx);
  e.store_top_end(edx);
  e.store_top_begin(eax);
  e.go_on(e.ret());
}

// + - *: two 2-byte items folded into the lower one.
template <int Op>
void emit_fold(Emitter& e) {
  auto& g = e.g;
  e.load_top_begin(ecx);  // b
  e.offset_word(edx, ecx, -2);
  g.movzx(esi, word[r15 + rdx]);  // a
  g.test(esi, esi);
  g.jz(e.slow(), kNear);
  e.load_top_end(eax);
  g.sub(eax, ecx);
  g.movzx(eax, ax);
  g.cmp(eax, 2);
  g.jne(e.slow(), kNear);
  g.mov(eax, edx);
  g.sub(eax, esi);
  g.movzx(eax, ax);
  g.cmp(eax, 2);
  g.jne(e.slow(), kNear);
  e.check_floor(esi);  // and so is edx, two above it
  e.store_top_end(edx);
  e.store_top_begin(esi);
  g.movzx(eax, word[r15 + rcx]);
  if (Op == 0) {
    g.add(word[r15 + rsi], ax);
  } else if (Op == 1) {
    g.sub(word[r15 + rsi], ax);
  } else {
    g.movzx(edx, word[r15 + rsi]);
    g.imul(eax, edx);
    g.mov(word[r15 + rsi], ax);
  }
  e.go_on(e.ret());
}

// N: two 2-byte items above a third: a <= b, both lifted.
void emit_N(Emitter& e) {
  auto& g = e.g;
  Label le, bytes, yes;
  top_item(e, ecx, edi);  // b and its length
  g.cmp(edi, 1);
  g.je(bytes, kNear);
  g.cmp(edi, 2);
  g.jne(e.slow(), kNear);
  item_below(e, esi, ecx);   // a
  g.lea(eax, ptr[rcx - 4]);  // a 2-byte a begins 4 below b
  g.cmp(esi, eax);
  g.jne(e.slow(), kNear);
  g.lea(edi, ptr[rsi - 2]);
  e.check_floor(edi);
  item_below(e, eax, esi);  // a's link
  e.store_top_end(edi);
  e.store_top_begin(eax);
  g.movzx(eax, word[r15 + rsi]);
  g.cmp(ax, word[r15 + rcx]);
  g.jbe(yes, kNear);
  e.go_on(e.ret());
  // Bytes: true when they have a bit in common.
  g.L(bytes);
  item_below(e, esi, ecx);
  g.lea(eax, ptr[rcx - 3]);
  g.cmp(esi, eax);
  g.jne(e.slow(), kNear);
  g.lea(edi, ptr[rsi - 2]);
  e.check_floor(edi);
  item_below(e, eax, esi);
  e.store_top_end(edi);
  e.store_top_begin(eax);
  g.movzx(eax, byte[r15 + rsi]);
  g.test(byte[r15 + rcx], al);
  g.jnz(yes, kNear);
  e.go_on(e.ret());
  g.L(yes);
  e.go_on(uint16_t(e.ret() + kTrueOffset));
}

// ?: a recorded error place moved onto the PDL as a word (true); none: false.
void emit_err(Emitter& e) {
  auto& g = e.g;
  Label none;
  g.movzx(eax, word[r15 + e.f.error_site]);
  g.test(eax, eax);
  g.jz(none, kNear);
  push_word(e, eax, edx);
  g.mov(word[r15 + e.f.error_site], 0);
  e.go_on(uint16_t(e.ret() + kTrueOffset));
  g.L(none);
  e.go_on(e.ret());
}

// pG: a copy of the top item (of at most 8 bytes; a word the commonest), as push_copy makes
// it: the new item's link word at top_end, then the bytes, with no work counted.
void emit_pG(Emitter& e) {
  auto& g = e.g;
  Label other;
  // The word first, in the fewest steps from the registers (this is the hottest copy).
  e.load_top_begin(ecx);
  e.load_top_end(eax);
  g.sub(eax, ecx);
  g.movzx(eax, ax);
  g.cmp(eax, 2);
  g.jne(other, kNear);
  e.load_top_end(edx);
  e.load_pdl_limit(esi);
  g.lea(eax, ptr[rdx + 5]);  // open_item's room for a word
  g.cmp(eax, esi);
  g.jae(e.slow(), kNear);
  g.mov(word[r15 + rdx], cx);
  g.movzx(eax, word[r15 + rcx]);
  g.mov(word[r15 + rdx + 2], ax);
  g.lea(eax, ptr[rdx + 2]);
  e.store_top_begin(eax);
  g.lea(eax, ptr[rdx + 4]);
  e.store_top_end(eax);
  e.go_on(e.ret());
  g.L(other);
  g.mov(esi, eax);
  require_small(e, esi);
  g.lea(edx, ptr[rcx + rsi]);  // top_end, as top_begin + the length (no wrap)
  e.load_pdl_limit(edi);
  g.lea(eax, ptr[rdx + rsi + 3]);  // open_item's room for n bytes
  g.cmp(eax, edi);
  g.jae(e.slow(), kNear);
  g.mov(word[r15 + rdx], cx);
  // A byte loop (little code for the rarer lengths): the copy lies wholly above its source.
  Label next, copied;
  g.xor_(edi, edi);
  g.L(next);
  g.cmp(edi, esi);
  g.jae(copied, kNear);
  g.lea(r8d, ptr[rcx + rdi]);
  g.movzx(eax, byte[r15 + r8]);
  g.lea(r8d, ptr[rdx + rdi + 2]);
  g.mov(byte[r15 + r8], al);
  g.inc(edi);
  g.jmp(next, kNear);
  g.L(copied);
  g.lea(eax, ptr[rdx + 2]);
  e.store_top_begin(eax);
  g.lea(eax, ptr[rdx + rsi + 2]);
  e.store_top_end(eax);
  e.go_on(e.ret());
}

// &: the top two items (of at most 8 bytes) trade places. Equal lengths swap in
// place; unequal ones go through the scratch item above the top as exchange does, whose
// bytes stay in the free space.
void emit_xchg(Emitter& e) {
  auto& g = e.g;
  Label unequal;
  top_item(e, ecx, esi);  // b and its length
  require_small(e, esi);
  item_below(e, edx, ecx);  // a
  g.lea(edi, ptr[rcx - 2]);
  g.sub(edi, edx);  // a's length
  require_small(e, edi);
  g.test(edi, edi);
  g.jz(e.slow(), kNear);  // an empty a may be the empty bottom item
  g.cmp(edi, esi);
  g.jne(unequal, kNear);
  {
    Label counted;
    g.cmp(esi, 2);  // two words swap without counting work
    g.je(counted, kNear);
    e.count_work(esi);
    g.L(counted);
    by_length(e, esi, [&](unsigned k) {
      load_bytes(e, rax, r15 + rdx, k);
      load_bytes(e, r8, r15 + rcx, k);
      store_bytes(e, r15 + rdx, r8, k);
      store_bytes(e, r15 + rcx, rax, k);
    });
    e.go_on(e.ret());
  }
  g.L(unequal);
  e.load_pdl_limit(eax);
  g.lea(r8d, ptr[rcx + rsi + 3]);
  g.add(r8d, edi);  // the scratch item's room, as open_item checks it
  g.cmp(r8d, eax);
  g.jae(e.slow(), kNear);
  g.lea(eax, ptr[rsi + rdi]);
  e.count_work(eax);
  // Every byte is read before any byte it shares a place with is written; the places written
  // (the scratch item at top_end, a's new link word and bytes just below it, b's bytes where a
  // began) do not overlap one another, so the stores may come in any order.
  load_small(e, rax, r15 + rcx, esi);  // b's bytes
  g.lea(r8d, ptr[rcx + rsi]);          // top_end
  g.mov(word[r15 + r8], cx);           // the scratch item's link word
  g.mov(ecx, r8d);
  by_length(e, edi, [&](unsigned k) {  // a's bytes to the scratch item and to a's new place
    load_bytes(e, r8, r15 + rdx, k);
    store_bytes(e, r15 + rcx + 2, r8, k);
    store_bytes(e, r15 + rcx - int(k), r8, k);
    g.mov(word[r15 + rcx - int(k + 2)], dx);  // a's new link word
  });
  store_small(e, r15 + rdx, rax, esi);
  g.lea(ecx, ptr[rdx + rsi]);
  g.lea(eax, ptr[rcx + 2]);
  e.store_top_begin(eax);
  e.go_on(e.ret());
}

// LL: two lifts, unless either would be of the bottom item.
void emit_LL(Emitter& e) {
  auto& g = e.g;
  e.load_top_begin(ecx);
  item_below(e, eax, ecx);  // a
  item_below(e, edx, eax);  // below a
  g.lea(esi, ptr[rax - 2]);
  e.check_floor(esi);
  e.store_top_end(esi);
  e.store_top_begin(edx);
  e.go_on(e.ret());
}

// &L: the item below the top dropped, the top item's bytes moved down into its place.
void emit_xchgL(Emitter& e) {
  auto& g = e.g;
  top_item(e, ecx, esi);  // b and its length
  require_small(e, esi);
  item_below(e, eax, ecx);  // a
  // a must lie below b: a link that says otherwise would make the copy overlap upwards.
  g.cmp(eax, ecx);
  g.jae(e.slow(), kNear);
  item_below(e, edx, eax);  // below a: a's link word stays as it is
  // The new item's room, as open_item checks it after the two lifts.
  e.load_pdl_limit(edi);
  g.lea(r8d, ptr[rax + rsi + 1]);
  g.cmp(r8d, edi);
  g.jae(e.slow(), kNear);
  move_small(e, r15 + rax, r15 + rcx, esi, r8);
  e.store_top_begin(eax);
  g.lea(edi, ptr[rax + rsi]);
  e.store_top_end(edi);
  e.go_on(e.ret());
}

// |: the top item joined to the one below it.
void emit_cat(Emitter& e) {
  auto& g = e.g;
  top_item(e, ecx, esi);
  require_small(e, esi);
  item_below(e, eax, ecx);
  e.count_work(esi);
  move_small(e, r15 + rcx - 2, r15 + rcx, esi, rdx);
  e.store_top_begin(eax);
  g.lea(edi, ptr[rcx + rsi - 2]);
  e.store_top_end(edi);
  e.go_on(e.ret());
}

// =: the top two items equal (both lifted, true) or not (the top one lifted, false).
void emit_eq(Emitter& e) {
  auto& g = e.g;
  Label differ;
  top_item(e, ecx, esi);  // b and its length
  require_small(e, esi);
  item_below(e, eax, ecx);  // a
  item_below(e, edx, eax);  // below a, for the true outcome
  g.lea(edi, ptr[rax - 2]);
  e.check_floor(edi);
  g.lea(edi, ptr[rcx - 2]);
  g.sub(edi, eax);  // a's length
  g.cmp(edi, esi);
  g.jne(differ, kNear);
  e.count_work(esi);
  compare_small(e, r15 + rax, r15 + rcx, esi, r8, differ);
  g.lea(edi, ptr[rax - 2]);
  e.store_top_end(edi);
  e.store_top_begin(edx);
  e.go_on(uint16_t(e.ret() + kTrueOffset));
  g.L(differ);
  g.lea(edi, ptr[rcx - 2]);
  e.store_top_end(edi);
  e.store_top_begin(eax);
  e.go_on(e.ret());
}

// ^ and ^^: K added to the first word, both of whose bytes lie below pdl_limit.
template <int K>
void emit_inc(Emitter& e) {
  auto& g = e.g;
  e.load_top_begin(ecx);
  e.load_pdl_limit(edx);
  g.lea(esi, ptr[rcx + 1]);
  g.cmp(esi, edx);
  g.jae(e.slow(), kNear);
  g.add(word[r15 + rcx], K);
  e.go_on(e.ret());
}

// ~: a byte complemented, a word negated.
void emit_neg(Emitter& e) {
  auto& g = e.g;
  Label one, done;
  top_item(e, ecx, esi);
  g.cmp(esi, 1);
  g.je(one, kNear);
  g.cmp(esi, 2);
  g.jne(e.slow(), kNear);
  g.neg(word[r15 + rcx]);
  g.jmp(done, kNear);
  g.L(one);
  g.not_(byte[r15 + rcx]);
  g.L(done);
  e.go_on(e.ret());
}

// %: the first byte kept (an empty item stays).
void emit_narrow(Emitter& e) {
  auto& g = e.g;
  Label done;
  top_item(e, ecx, esi);
  g.test(esi, esi);
  g.jz(done, kNear);
  g.lea(eax, ptr[rcx + 1]);
  e.store_top_end(eax);
  g.L(done);
  e.go_on(e.ret());
}

// \: widened to 2 bytes, the second 0, when the item may grow so far.
void emit_widen(Emitter& e) {
  auto& g = e.g;
  e.load_top_begin(ecx);
  e.load_pdl_limit(edx);
  g.lea(eax, ptr[rcx + 2]);
  g.cmp(eax, edx);
  g.jae(e.slow(), kNear);
  g.mov(byte[r15 + rcx + 1], 0);
  e.store_top_end(eax);
  e.go_on(e.ret());
}

// /: two 2-byte items, b not 0: the remainder in a, the quotient in b.
void emit_div(Emitter& e) {
  auto& g = e.g;
  top_item(e, ecx, esi);  // b
  g.cmp(esi, 2);
  g.jne(e.slow(), kNear);
  item_below(e, edi, ecx);  // a
  g.lea(eax, ptr[rcx - 4]);
  g.cmp(eax, edi);  // a is 2 bytes long
  g.jne(e.slow(), kNear);
  g.movzx(esi, word[r15 + rcx]);
  g.test(esi, esi);
  g.jz(e.slow(), kNear);
  g.movzx(eax, word[r15 + rdi]);
  g.xor_(edx, edx);
  g.div(esi);
  g.mov(word[r15 + rcx], ax);
  g.mov(word[r15 + rdi], dx);
  e.go_on(e.ret());
}

// #: the item's value (0 when empty, its byte when 1 byte long, else its first word) as
// unsigned decimal text without leading zeros, in place, when 5 bytes fit from top_begin.
void emit_num(Emitter& e) {
  auto& g = e.g;
  Label have, counted, digit;
  top_item(e, ecx, esi);
  e.load_pdl_limit(edx);
  g.lea(eax, ptr[rcx + 5]);  // reserve_top's room for 5 bytes
  g.cmp(eax, edx);
  g.jae(e.slow(), kNear);
  g.xor_(eax, eax);
  g.test(esi, esi);
  g.jz(have, kNear);
  g.movzx(eax, byte[r15 + rcx]);
  g.cmp(esi, 1);
  g.je(have, kNear);
  g.movzx(eax, word[r15 + rcx]);
  g.L(have);
  g.mov(edi, 1);  // the number of digits
  for (uint32_t power : {10u, 100u, 1000u, 10000u}) {
    g.cmp(eax, power);
    g.jb(counted, kNear);
    g.inc(edi);
  }
  g.L(counted);
  g.lea(r8d, ptr[rcx + rdi - 1]);  // the last digit's place; the digits go from there down
  g.L(digit);
  g.mov(esi, eax);
  g.imul(eax, eax, 52429);  // v / 10, exact for every 16-bit v
  g.shr(eax, 19);
  g.lea(edx, ptr[rax + rax * 4]);
  g.add(edx, edx);
  g.sub(esi, edx);
  g.add(esi, '0');
  g.mov(byte[r15 + r8], sil);
  g.dec(r8d);
  g.cmp(r8d, ecx);
  g.jge(digit, kNear);
  g.lea(eax, ptr[rcx + rdi]);
  e.store_top_end(eax);
  e.go_on(e.ret());
}

// O: decimal text of at most 5 bytes (up to a 0 byte) to a word in place, true; false, the
// item as it was, at a byte that is no digit. The 0 byte after the text is written either way.
// A value past 65535 (the handler notes the mistake) goes the slow way.
void emit_parse(Emitter& e) {
  auto& g = e.g;
  Label next, end, no_digit, counted, is_false;
  top_item(e, ecx, esi);
  g.cmp(esi, 5);
  g.ja(e.slow(), kNear);
  e.load_pdl_limit(edx);
  g.lea(eax, ptr[rcx + 2]);  // reserve_top's room for 2 bytes
  g.cmp(eax, edx);
  g.jae(e.slow(), kNear);
  g.xor_(eax, eax);  // the value
  g.xor_(edi, edi);  // the byte's index
  g.L(next);
  g.cmp(edi, esi);
  g.jae(end, kNear);
  g.lea(r8d, ptr[rcx + rdi]);
  g.movzx(edx, byte[r15 + r8]);
  g.test(edx, edx);
  g.jz(end, kNear);
  g.sub(edx, '0');
  g.cmp(edx, 9);
  g.ja(no_digit, kNear);
  g.imul(eax, eax, 10);
  g.add(eax, edx);
  g.inc(edi);
  g.jmp(next, kNear);
  g.L(end);
  g.cmp(eax, 0xFFFF);
  g.ja(e.slow(), kNear);
  g.mov(edi, 1);
  g.jmp(counted, kNear);
  g.L(no_digit);
  g.xor_(edi, edi);
  g.L(counted);
  e.count_work(esi);
  g.lea(r8d, ptr[rcx + rsi]);
  g.mov(byte[r15 + r8], 0);
  g.test(edi, edi);
  g.jz(is_false, kNear);
  g.mov(word[r15 + rcx], ax);
  g.lea(eax, ptr[rcx + 2]);
  e.store_top_end(eax);
  e.go_on(uint16_t(e.ret() + kTrueOffset));
  g.L(is_false);
  e.go_on(e.ret());
}

// p: the address and the length of the top item pushed as two words.
void emit_p(Emitter& e) {
  auto& g = e.g;
  top_item(e, ecx, esi);
  e.load_top_end(edx);
  e.load_pdl_limit(edi);
  g.lea(eax, ptr[rdx + 9]);  // room for both words, as the two open_items check it
  g.cmp(eax, edi);
  g.jae(e.slow(), kNear);
  g.mov(word[r15 + rdx], cx);
  g.mov(word[r15 + rdx + 2], cx);
  g.lea(eax, ptr[rdx + 2]);
  g.mov(word[r15 + rdx + 4], ax);
  g.mov(word[r15 + rdx + 6], si);
  g.lea(eax, ptr[rdx + 6]);
  e.store_top_begin(eax);
  g.lea(eax, ptr[rdx + 8]);
  e.store_top_end(eax);
  e.go_on(e.ret());
}

// m: the top item (of at most 8 bytes) becomes the newest upper-stack entry.
void emit_m(Emitter& e) {
  auto& g = e.g;
  top_item(e, ecx, esi);
  require_small(e, esi);
  item_below(e, eax, ecx);
  g.lea(edi, ptr[rcx - 2]);  // the new top_end
  e.check_floor(edi);
  // The entry's length word goes at pdl_limit - len - 2, above the floor too.
  e.load_pdl_limit(edx);
  g.sub(edx, esi);
  g.sub(edx, 2);
  g.cmp(edx, e.f.floor);
  g.jl(e.slow(), kNear);
  e.count_work(esi);
  e.store_top_end(edi);
  e.store_top_begin(eax);
  move_small(e, r15 + rdx + 2, r15 + rcx, esi, r8);
  e.store_pdl_limit(edx);
  g.mov(word[r15 + rdx], si);
  e.go_on(e.ret());
}

// n: the newest upper-stack entry (of at most 8 bytes) back as a new top item.
void emit_n(Emitter& e) {
  auto& g = e.g;
  e.load_top_end(ecx);
  e.load_pdl_limit(edx);
  g.lea(eax, ptr[rcx + 3]);  // open_item's room for an empty item
  g.cmp(eax, edx);
  g.jae(e.slow(), kNear);
  g.cmp(edx, 0xFFFF);
  g.je(e.slow(), kNear);
  g.movzx(esi, word[r15 + rdx]);  // the entry's length (FFFFh: none)
  require_small(e, esi);
  g.lea(eax, ptr[rdx + rsi + 2]);  // the new pdl_limit, where the entry's bytes end
  g.cmp(eax, 0xFFFF);
  g.ja(e.slow(), kNear);
  e.count_work(esi);
  e.load_top_begin(eax);
  g.mov(word[r15 + rcx], ax);
  g.lea(edi, ptr[rcx + 2]);
  move_small(e, r15 + rdi, r15 + rdx + 2, esi, r8);
  e.store_top_begin(edi);
  g.lea(eax, ptr[rdi + rsi]);
  e.store_top_end(eax);
  g.lea(eax, ptr[rdx + rsi + 2]);
  e.store_pdl_limit(eax);
  e.go_on(e.ret());
}

// l: pdl_limit pushed as a word.
void emit_l(Emitter& e) {
  e.load_pdl_limit(eax);
  push_word(e, eax, edx);
  e.go_on(e.ret());
}

// nL: the newest upper-stack entry dropped.
void emit_nL(Emitter& e) {
  auto& g = e.g;
  e.load_pdl_limit(edx);
  // The entry's length word lies above top_end, so above the floor.
  e.load_top_end(ecx);
  g.cmp(edx, ecx);
  g.jb(e.slow(), kNear);
  g.cmp(edx, 0xFFFF);
  g.je(e.slow(), kNear);
  g.movzx(esi, word[r15 + rdx]);
  g.cmp(esi, 0xFFFF);  // no entry
  g.je(e.slow(), kNear);
  g.lea(eax, ptr[rdx + rsi + 2]);
  e.store_pdl_limit(eax);
  e.go_on(e.ret());
}

// c: the count item's word n becomes a buffer of n bytes (its first word n - 2, the rest as
// the bytes lie) and the buffer's address is pushed, when all of it fits below pdl_limit.
void emit_c(Emitter& e) {
  auto& g = e.g;
  e.load_top_begin(ecx);
  e.load_pdl_limit(edx);
  g.lea(esi, ptr[rcx + 1]);  // the first word's second byte lies below pdl_limit
  g.cmp(esi, edx);
  g.jae(e.slow(), kNear);
  g.movzx(eax, word[r15 + rcx]);  // n
  g.lea(esi, ptr[rcx + rax]);     // the buffer's end
  g.lea(edi, ptr[rsi + 5]);       // and room for the address item above it
  g.cmp(edi, edx);
  g.jae(e.slow(), kNear);
  g.sub(eax, 2);
  g.mov(word[r15 + rcx], ax);
  g.mov(word[r15 + rsi], cx);  // the address item's link word
  g.mov(word[r15 + rsi + 2], cx);
  g.lea(eax, ptr[rsi + 2]);
  e.store_top_begin(eax);
  g.lea(eax, ptr[rsi + 4]);
  e.store_top_end(eax);
  e.go_on(e.ret());
}

// $ (and $r): a character code (a word item's word, any other item's first byte) replaced by
// the address of its definition table entry (and $r: by the word stored there).
template <bool Read>
void emit_def(Emitter& e) {
  auto& g = e.g;
  Label word_code, have;
  top_item(e, ecx, esi);
  g.cmp(esi, 2);
  g.je(word_code, kNear);
  e.load_pdl_limit(edx);
  g.lea(eax, ptr[rcx + 2]);  // reserve_top's room for 2 bytes
  g.cmp(eax, edx);
  g.jae(e.slow(), kNear);
  g.movzx(eax, byte[r15 + rcx]);
  g.jmp(have, kNear);
  g.L(word_code);
  g.movzx(eax, word[r15 + rcx]);
  g.L(have);
  g.movzx(edx, word[r15 + e.f.def_table]);
  g.lea(eax, ptr[rdx + rax * 2]);
  g.movzx(eax, ax);
  if (Read) {
    g.cmp(eax, 0xFFFF);
    g.je(e.slow(), kNear);
    clear_of_variables(e, eax, 2, false, edx);
  }
  g.mov(word[r15 + rcx], ax);
  if (Read) {  // read after the address is stored, which the word read may overlap
    g.movzx(eax, word[r15 + rax]);
    g.mov(word[r15 + rcx], ax);
  }
  g.lea(eax, ptr[rcx + 2]);
  e.store_top_end(eax);
  e.go_on(e.ret());
}

// r: the address item replaced by the word stored there.
void emit_r(Emitter& e) {
  auto& g = e.g;
  Label two, have;
  top_item(e, ecx, esi);
  g.movzx(eax, word[r15 + rcx]);  // the offset
  g.cmp(eax, 0xFFFF);
  g.je(e.slow(), kNear);  // a word there wraps in its segment
  g.cmp(esi, 2);
  g.je(two, kNear);
  g.cmp(esi, 4);
  g.jne(e.slow(), kNear);
  g.movzx(edx, word[r15 + rcx + 2]);
  g.shl(edx, 4);
  g.add(edx, eax);
  g.and_(edx, 0xFFFFF);
  g.cmp(edx, 0xFFFFF);
  g.je(e.slow(), kNear);  // a word there wraps at 1 MiB
  clear_of_variables(e, edx, 2, true, edi);
  g.movzx(eax, word[r14 + rdx]);
  g.jmp(have, kNear);
  g.L(two);
  clear_of_variables(e, eax, 2, false, edi);
  g.movzx(eax, word[r15 + rax]);
  g.L(have);
  g.mov(word[r15 + rcx], ax);
  g.lea(eax, ptr[rcx + 2]);
  e.store_top_end(eax);
  e.go_on(e.ret());
}

// g, u, y: the byte or word at the address item pushed; u and y first advance its offset.
template <unsigned Width, unsigned Step>
void emit_fetch(Emitter& e) {
  auto& g = e.g;
  Label two, have;
  top_item(e, ecx, esi);
  g.movzx(eax, word[r15 + rcx]);  // the offset
  if (Width == 2) {
    g.cmp(eax, 0xFFFF);
    g.je(e.slow(), kNear);
  }
  g.lea(r8d, ptr[rcx + rsi]);  // top_end
  e.load_pdl_limit(edi);
  g.lea(edx, ptr[r8 + 2 + Width + 1]);  // open_item's room for the new item
  g.cmp(edx, edi);
  g.jae(e.slow(), kNear);
  g.cmp(esi, 2);
  g.je(two, kNear);
  g.cmp(esi, 4);
  g.jne(e.slow(), kNear);
  g.movzx(edx, word[r15 + rcx + 2]);
  g.shl(edx, 4);
  g.add(edx, eax);
  g.and_(edx, 0xFFFFF);
  if (Width == 2) {
    g.cmp(edx, 0xFFFFF);
    g.je(e.slow(), kNear);
  }
  clear_of_variables(e, edx, Width, true, edi);
  g.add(rdx, r14);
  g.jmp(have, kNear);
  g.L(two);
  clear_of_variables(e, eax, Width, false, edi);
  g.lea(rdx, ptr[r15 + rax]);
  g.L(have);  // rdx: the host address of the byte or word
  if (Step != 0) {
    g.add(eax, Step);
    g.mov(word[r15 + rcx], ax);
  }
  if (Width == 1)
    g.movzx(eax, byte[rdx]);
  else
    g.movzx(eax, word[rdx]);
  g.mov(word[r15 + r8], cx);  // the new item's link word
  if (Width == 1)
    g.mov(byte[r15 + r8 + 2], al);
  else
    g.mov(word[r15 + r8 + 2], ax);
  g.lea(eax, ptr[r8 + 2]);
  e.store_top_begin(eax);
  g.lea(eax, ptr[r8 + 2 + Width]);
  e.store_top_end(eax);
  e.go_on(e.ret());
}

// d, the data item below the address item at ecx (of at most 8 bytes, no bottom item): edx gets
// its place and eax its length, esi the item below it and r8d its link word's place (above the
// floor, the top_end of the lift).
void data_item_below(Emitter& e) {
  auto& g = e.g;
  item_below(e, edx, ecx);
  g.lea(eax, ptr[rcx - 2]);
  g.sub(eax, edx);
  require_small(e, eax);
  item_below(e, esi, edx);
  g.lea(r8d, ptr[rdx - 2]);
  e.check_floor(r8d);
}

// The S write of n bytes from an item at d to data offset `at` as a forward copy does it:
// to the slow path unless the bytes end at d's link word or below (the lift reads it again)
// or start at d's end or above (no copy onto bytes still to be read). Uses tmp and tmp2.
void clear_of_item(Emitter& e, const Reg32& at, const Reg32& n, const Reg32& d, const Reg32& tmp,
                   const Reg32& tmp2) {
  auto& g = e.g;
  Label clear;
  g.lea(tmp, ptr[d.cvt64() - 2]);
  g.lea(tmp2, ptr[at.cvt64() + n.cvt64()]);
  g.cmp(tmp2, tmp);
  g.jbe(clear, kNear);
  g.lea(tmp, ptr[d.cvt64() + n.cvt64()]);
  g.cmp(at, tmp);
  g.jb(e.slow(), kNear);
  g.L(clear);
}

// S: the bytes of the item below the address item written at the address; both lifted.
void emit_S(Emitter& e) {
  auto& g = e.g;
  top_item(e, ecx, esi);  // A
  data_address(e, edi, ecx, esi, eax);
  data_item_below(e);
  data_range(e, edi, eax, r8d);
  clear_of_item(e, edi, eax, edx, r8d, ecx);
  e.count_work(eax);
  move_small(e, r15 + rdi, r15 + rdx, eax, r8);
  e.store_top_begin(esi);
  g.lea(ecx, ptr[rdx - 2]);
  e.store_top_end(ecx);
  e.go_on(e.ret());
}

// &S: & and S on a data item d (of at most 8 bytes) above a 2-byte address item A: the two
// trade places, d's bytes are written at the address and both are lifted. Unequal lengths
// trade places through the scratch item above the top, as exchange does (its link word and
// A's word stay in the free space).
void emit_xchg_S(Emitter& e) {
  auto& g = e.g;
  Label unequal;
  top_item(e, ecx, esi);  // d and its length
  require_small(e, esi);
  item_below(e, edx, ecx);  // A
  g.lea(eax, ptr[rcx - 4]);
  g.cmp(eax, edx);
  g.jne(e.slow(), kNear);   // from here on d lies at rdx + 4
  item_below(e, eax, edx);  // below A
  g.lea(r8d, ptr[rdx - 2]);
  e.check_floor(r8d);
  g.movzx(edi, word[r15 + rdx]);  // the address
  data_range(e, edi, esi, r8d);
  // After the exchange d's bytes lie where A's were, and are read from there by S.
  clear_of_item(e, edi, esi, edx, ecx, r8d);
  g.cmp(esi, 2);
  g.jne(unequal, kNear);
  g.cmp(edx, 0xFFFA);  // two words that lie whole in the segment swap without counting work
  g.ja(e.slow(), kNear);
  e.count_work(esi);                  // S counts its 2 bytes
  g.movzx(esi, word[r15 + rdx + 4]);  // d's word
  g.mov(word[r15 + rdx + 4], di);     // the exchange
  g.mov(word[r15 + rdx], si);
  g.mov(word[r15 + rdi], si);  // S
  g.lea(ecx, ptr[rdx - 2]);
  e.store_top_end(ecx);
  e.store_top_begin(eax);
  e.go_on(e.ret());

  g.L(unequal);
  e.load_pdl_limit(eax);
  g.lea(r8d, ptr[rdx + rsi + 9]);  // the scratch item's room, as open_item checks it
  g.cmp(r8d, eax);
  g.jae(e.slow(), kNear);
  g.lea(ecx, ptr[rsi * 2 + 2]);  // exchange counts both lengths, S d's
  e.count_work(ecx);
  // The places written (the scratch item at top_end, d's bytes at A's place, the new link
  // word and A's word above them, then the address) are written in the handler's order, S's
  // last; d's bytes are read once, before any of them.
  by_length(e, esi, [&](unsigned k) {
    load_bytes(e, rax, r15 + rdx + 4, k);  // d's bytes
    g.lea(r8d, ptr[rdx + 4]);
    g.mov(word[r15 + rdx + 4 + k], r8w);  // the scratch item's link word: d's old place
    g.mov(word[r15 + rdx + 6 + k], di);   // and A's word in it
    store_bytes(e, r15 + rdx, rax, k);    // d at A's place
    g.mov(word[r15 + rdx + k], dx);       // A's new link word
    g.mov(word[r15 + rdx + k + 2], di);   // A's word above it
    store_bytes(e, r15 + rdi, rax, k);    // S
  });
  g.lea(eax, ptr[rdx - 2]);
  e.store_top_end(eax);
  g.movzx(eax, word[r15 + rdx - 2]);
  e.store_top_begin(eax);
  e.go_on(e.ret());
}

// The lift of d after S or P when it is no bottom item: top_end and top_begin below it.
// d lies at `d`, its link word was checked by item_below.
void lift_written(Emitter& e, const Reg32& d, const Reg32& tmp) {
  auto& g = e.g;
  g.lea(tmp, ptr[d.cvt64() - 2]);
  e.store_top_end(tmp);
  g.movzx(tmp, word[r15 + d.cvt64() - 2]);
  e.store_top_begin(tmp);
}

// $S: the character code on top (a word item's word, any other item's first byte) turned
// into its definition table entry's address, as $ does (the address is stored in the item),
// then S: the bytes of the item below written there; both lifted.
void emit_def_S(Emitter& e) {
  auto& g = e.g;
  Label word_code, have;
  top_item(e, ecx, esi);  // the code item
  g.cmp(esi, 2);
  g.je(word_code, kNear);
  e.load_pdl_limit(edx);
  g.lea(eax, ptr[rcx + 2]);  // reserve_top's room for 2 bytes
  g.cmp(eax, edx);
  g.jae(e.slow(), kNear);
  g.movzx(eax, byte[r15 + rcx]);
  g.jmp(have, kNear);
  g.L(word_code);
  g.movzx(eax, word[r15 + rcx]);
  g.L(have);
  g.movzx(edi, word[r15 + e.f.def_table]);
  g.lea(edi, ptr[rdi + rax * 2]);
  g.movzx(edi, di);  // the entry's address
  data_item_below(e);
  data_range(e, edi, eax, r8d);
  clear_of_item(e, edi, eax, edx, esi, r8d);
  e.count_work(eax);
  g.mov(word[r15 + rcx], di);  // $ leaves the address in the item
  move_small(e, r15 + rdi, r15 + rdx, eax, r8);
  lift_written(e, edx, eax);
  e.go_on(e.ret());
}

// P: d's length (d of at most 8 bytes) written 2 bytes past the address and its bytes 4 past
// it when the capacity word at the address holds both; both lifted. A short capacity goes
// the slow way.
void emit_P(Emitter& e) {
  auto& g = e.g;
  top_item(e, ecx, esi);  // A
  data_address(e, edi, ecx, esi, eax);
  data_item_below(e);
  g.lea(esi, ptr[rax + 4]);  // the capacity word, the length and the bytes
  data_range(e, edi, esi, r8d);
  g.movzx(esi, word[r15 + rdi]);  // the capacity
  g.lea(r8d, ptr[rax + 2]);
  g.cmp(esi, r8d);
  g.jb(e.slow(), kNear);
  // The length word and the bytes end at d's link word or start at d's end or above.
  Label clear;
  g.lea(r8d, ptr[rdi + rax + 4]);
  g.lea(esi, ptr[rdx - 2]);
  g.cmp(r8d, esi);
  g.jbe(clear, kNear);
  g.lea(esi, ptr[rdx + rax]);
  g.lea(r8d, ptr[rdi + 2]);
  g.cmp(r8d, esi);
  g.jb(e.slow(), kNear);
  g.L(clear);
  e.count_work(eax);
  g.mov(word[r15 + rdi + 2], ax);
  move_small(e, r15 + rdi + 4, r15 + rdx, eax, r8);
  lift_written(e, edx, eax);
  e.go_on(e.ret());
}

// s: the bytes of the item below the address item written 2 bytes past the address when the
// capacity word there holds them; both lifted. A short capacity goes the slow way.
void emit_s(Emitter& e) {
  auto& g = e.g;
  top_item(e, ecx, esi);  // A
  data_address(e, edi, ecx, esi, eax);
  clear_of_variables(e, edi, 2, false, eax);
  g.cmp(edi, 0xFFFD);  // the capacity word and the bytes' start wrap nowhere
  g.ja(e.slow(), kNear);
  item_below(e, edx, ecx);  // d
  g.lea(eax, ptr[rcx - 2]);
  g.sub(eax, edx);  // d's length
  require_small(e, eax);
  g.movzx(esi, word[r15 + rdi]);  // the capacity
  g.cmp(esi, eax);
  g.jb(e.slow(), kNear);
  g.add(edi, 2);
  item_below(e, esi, edx);  // below d
  g.lea(r8d, ptr[rdx - 2]);
  e.check_floor(r8d);
  data_range(e, edi, eax, r8d);
  Label clear;  // clear of d's link word and of d's bytes still to be read
  g.lea(r8d, ptr[rdx - 2]);
  g.lea(ecx, ptr[rdi + rax]);
  g.cmp(ecx, r8d);
  g.jbe(clear, kNear);
  g.lea(r8d, ptr[rdx + rax]);
  g.cmp(edi, r8d);
  g.jb(e.slow(), kNear);
  g.L(clear);
  e.count_work(eax);
  move_small(e, r15 + rdi, r15 + rdx, eax, r8);
  e.store_top_begin(esi);
  g.lea(ecx, ptr[rdx - 2]);
  e.store_top_end(ecx);
  e.go_on(e.ret());
}

// G: the address item below a 2-byte count n replaced by a copy of the n bytes stored at the
// address (n at most 8).
void emit_G(Emitter& e) {
  auto& g = e.g;
  top_item(e, ecx, esi);  // the count
  g.cmp(esi, 2);
  g.jne(e.slow(), kNear);
  g.movzx(eax, word[r15 + rcx]);  // n
  require_small(e, eax);
  item_below(e, edx, ecx);  // A
  g.lea(esi, ptr[rcx - 2]);
  g.sub(esi, edx);  // A's length
  data_address(e, edi, edx, esi, r8d);
  // reserve_top's room for n bytes at A.
  e.load_pdl_limit(esi);
  g.lea(r8d, ptr[rdx + rax]);
  g.cmp(r8d, esi);
  g.jae(e.slow(), kNear);
  // The source: below the segment's end, clear of the variables, and no forward copy onto
  // bytes still to be read.
  g.lea(r8d, ptr[rdi + rax]);
  g.cmp(r8d, 0x10000);
  g.ja(e.slow(), kNear);
  by_length(e, eax, [&](unsigned k) {
    if (k != 0) clear_of_variables(e, edi, k, false, r8d);
  });
  Label apart;
  g.cmp(edx, edi);
  g.jbe(apart, kNear);  // the destination at or below the source
  g.lea(r8d, ptr[rdi + rax]);
  g.cmp(edx, r8d);
  g.jb(e.slow(), kNear);
  g.L(apart);
  e.count_work(eax);
  move_small(e, r15 + rdx, r15 + rdi, eax, r8);
  e.store_top_begin(edx);
  g.lea(ecx, ptr[rdx + rax]);
  e.store_top_end(ecx);
  e.go_on(e.ret());
}

// v: the top item's bytes written at the address item below, whose offset moves past them.
void emit_v(Emitter& e) {
  auto& g = e.g;
  top_item(e, ecx, eax);  // d and its length
  require_small(e, eax);
  item_below(e, edx, ecx);  // A
  g.lea(esi, ptr[rcx - 2]);
  g.sub(esi, edx);  // A's length
  data_address(e, edi, edx, esi, r8d);
  data_range(e, edi, eax, r8d);
  Label clear;  // no forward copy onto the bytes still to be read
  g.cmp(edi, ecx);
  g.jbe(clear, kNear);
  g.lea(r8d, ptr[rcx + rax]);
  g.cmp(edi, r8d);
  g.jb(e.slow(), kNear);
  g.L(clear);
  e.count_work(eax);
  move_small(e, r15 + rdi, r15 + rcx, eax, r8);
  g.add(edi, eax);
  g.mov(word[r15 + rdx], di);
  g.lea(esi, ptr[rcx - 2]);
  e.store_top_end(esi);
  e.store_top_begin(edx);
  e.go_on(e.ret());
}

// ---- Fast paths for places whose shape is known ----
// The translator lays these only where the PDL's variables are in r9d, r10d and r11d, and
// checked, at the run's start, every length they rely on: so the lengths, the links between
// known items and their places above the floor need no look here. They do what the plain fast
// paths above do for those lengths, in the same order of stores, and leave by the slow path
// for the same reasons (no room, work that ends the slice).

// True when the newest item's length is known, or may be assumed: nothing is known of it and
// the shape names a length to assume, which the code then checks (going on through the plain
// fast path when it does not hold). Call it only where nothing else can make the fast path
// say no after it.
bool top_known(Emitter* e, Shape& s) {
  if (s.items > 0) return s.has(0);
  if (s.speculate == 0) return false;
  if (e) {
    auto& g = e->g;
    g.mov(eax, r10d);
    g.sub(eax, r9d);
    g.cmp(eax, s.speculate);
    g.jne(e->plain(), kNear);
  }
  s.items = 1;
  s.item[0] = {s.speculate, Shape::kMade};
  return true;
}

// top_known where the fast path also needs the newest item's length to suit `fits`: the length
// known, or the one to assume, is tried before any check of it is laid.
template <class Fits>
bool top_known_if(Emitter* e, Shape& s, Fits fits) {
  Shape t = s;
  if (!top_known(nullptr, t) || !fits(t.len(0))) return false;
  return top_known(e, s);
}

// The same for the newest upper-stack entry (wholly below FFFFh when assumed).
bool entry_known(Emitter* e, Shape& s) {
  if (s.entries > 0) return s.has_entry(0);
  if (s.speculate == 0) return false;
  if (e) {
    auto& g = e->g;
    g.cmp(r11d, 0xFFFF - 2 - s.speculate);
    g.ja(e->plain(), kNear);
    g.cmp(word[r15 + r11], s.speculate);
    g.jne(e->plain(), kNear);
  }
  s.entries = 1;
  s.entry[0] = {s.speculate, Shape::kMade};
  return true;
}

// The k bytes at `from` copied to `to`, all read before any is written.
void move_bytes(Emitter& e, const RegExp& to, const RegExp& from, unsigned k) {
  load_bytes(e, rax, from, k);
  store_bytes(e, to, rax, k);
}

// A copy of the newest item (pG).
bool shaped_pG(Emitter* e, Shape& s) {
  if (!top_known(e, s)) return false;
  const unsigned k = s.len(0);
  if (e) {
    auto& g = e->g;
    g.lea(eax, ptr[r10 + (k + 3)]);  // open_item's room
    g.cmp(eax, r11d);
    g.jae(e->slow(), kNear);
    g.mov(word[r15 + r10], r9w);
    move_bytes(*e, r15 + r10 + 2, r15 + r9, k);
    g.lea(r9d, ptr[r10 + 2]);
    g.lea(r10d, ptr[r10 + (k + 2)]);
  }
  s.push(k);
  return true;
}

// L: the newest item lifted. With the item below unknown, its place is its link word's, which
// must be an item's (not 0, at or above the floor), as the plain path checks.
bool shaped_L(Emitter* e, Shape& s) {
  if (!top_known(e, s)) return false;
  const bool below = s.has(1);
  if (e) {
    auto& g = e->g;
    if (below) {
      g.lea(r10d, ptr[r9 - 2]);
      g.lea(r9d, ptr[r9 - int(2 + s.len(1))]);
    } else {
      link_at(*e, eax, -2, edx);
      g.mov(r10d, edx);
      g.mov(r9d, eax);
    }
  }
  s.lift(1);
  return true;
}

// LL: two lifts, the three newest items known.
bool shaped_LL(Emitter* e, Shape& s) {
  if (!s.has(0) || !s.has(1) || !s.has(2)) return false;
  if (e) {
    auto& g = e->g;
    g.lea(r10d, ptr[r9 - int(4 + s.len(1))]);
    g.lea(r9d, ptr[r10 - int(s.len(2))]);
  }
  s.lift(2);
  return true;
}

// &: the two newest items trade places. Of one length they trade bytes in place (two words
// count no work); of two lengths through the scratch item above the top, as exchange does.
bool shaped_xchg(Emitter* e, Shape& s) {
  if (!s.has(0) || !s.has(1)) return false;
  const unsigned kb = s.len(0), ka = s.len(1);
  s.work += ka == kb ? (kb != 2 ? kb : 0) : ka + kb;
  if (e) {
    auto& g = e->g;
    const int a = -int(2 + ka);  // a's begin, from b's
    if (ka == kb) {
      if (kb != 2) e->add_work(kb);
      load_bytes(*e, rax, r15 + r9 + a, kb);
      load_bytes(*e, r8, r15 + r9, kb);
      store_bytes(*e, r15 + r9 + a, r8, kb);
      store_bytes(*e, r15 + r9, rax, kb);
    } else {
      g.lea(eax, ptr[r9 + int(kb + 3 + ka)]);  // the scratch item's room
      g.cmp(eax, r11d);
      g.jae(e->slow(), kNear);
      e->add_work(ka + kb);
      // In the handler's order: the scratch item's link word and a's bytes in it, a at its
      // new place below top_end with its link word, then b where a began.
      load_bytes(*e, rax, r15 + r9, kb);
      g.mov(word[r15 + r10], r9w);
      load_bytes(*e, r8, r15 + r9 + a, ka);
      store_bytes(*e, r15 + r10 + 2, r8, ka);
      store_bytes(*e, r15 + r10 - int(ka), r8, ka);
      g.lea(edx, ptr[r9 + a]);
      g.mov(word[r15 + r10 - int(ka + 2)], dx);
      store_bytes(*e, r15 + rdx, rax, kb);
      g.lea(r9d, ptr[rdx + int(kb + 2)]);
    }
  }
  std::swap(s.item[0], s.item[1]);
  return true;
}

// + - *: two words folded into the lower one.
template <int Op>
bool shaped_fold(Emitter* e, Shape& s) {
  if (!s.has(0) || !s.has(1) || s.len(0) != 2 || s.len(1) != 2) return false;
  if (e) {
    auto& g = e->g;
    g.movzx(eax, word[r15 + r9]);
    g.lea(r10d, ptr[r9 - 2]);
    g.sub(r9d, 4);
    if (Op == 0) {
      g.add(word[r15 + r9], ax);
    } else if (Op == 1) {
      g.sub(word[r15 + r9], ax);
    } else {
      g.movzx(edx, word[r15 + r9]);
      g.imul(eax, edx);
      g.mov(word[r15 + r9], ax);
    }
  }
  s.lift(2);
  s.push(2);
  return true;
}

// N on two words (a <= b) or two bytes (a bit in common): both lifted.
bool shaped_N(Emitter* e, Shape& s) {
  if (!s.has(0) || !s.has(1) || s.len(0) != s.len(1) || s.len(0) > 2) return false;
  const unsigned k = s.len(0);
  const bool third = s.has(2);
  if (e) {
    auto& g = e->g;
    Label yes;
    const int a = -int(2 + k);
    if (k == 2) {
      g.movzx(eax, word[r15 + r9 + a]);
      g.movzx(ecx, word[r15 + r9]);
    } else {
      g.movzx(eax, byte[r15 + r9 + a]);
      g.movzx(ecx, byte[r15 + r9]);
    }
    below_second(*e, k, third, s.len(2));
    lift_two(*e, k);
    if (k == 2) {
      g.cmp(eax, ecx);
      g.jbe(yes, kNear);
    } else {
      g.test(eax, ecx);
      g.jnz(yes, kNear);
    }
    e->go_on(e->ret());
    g.L(yes);
    e->go_on(uint16_t(e->ret() + kTrueOffset));
  }
  s.lift(2);
  return true;
}

// =: two items of one length, equal (both lifted, true) or not (the newest lifted, false).
bool shaped_eq(Emitter* e, Shape& s) {
  if (!s.has(0) || !s.has(1)) return false;
  const unsigned k = s.len(0), len2 = s.len(1);
  const bool third = s.has(2);
  s.work += len2 == k ? k : 0;
  if (e) {
    auto& g = e->g;
    Label differ;
    below_second(*e, len2, third, s.len(2));
    if (len2 == k) {
      e->add_work(k);
      load_bytes(*e, rax, r15 + r9 - int(2 + k), k);
      load_bytes(*e, rcx, r15 + r9, k);
      g.cmp(rax, rcx);
      g.jne(differ, kNear);
      lift_two(*e, k);
      e->go_on(uint16_t(e->ret() + kTrueOffset));
    }
    g.L(differ);
    g.lea(r10d, ptr[r9 - 2]);
    g.lea(r9d, ptr[r9 - int(2 + len2)]);
    e->go_on(e->ret());
  }
  s.lift(2);  // the outcomes differ: nothing is known after
  return true;
}

// &L: the item below the newest dropped, the newest one's bytes moved down into its place.
bool shaped_xchgL(Emitter* e, Shape& s) {
  if (!s.has(0) || !s.has(1)) return false;
  const unsigned k = s.len(0);
  const bool third = s.has(2);
  if (e) {
    auto& g = e->g;
    const int a = -int(2 + s.len(1));
    if (!third) link_at(*e, edx, a - 2);     // the item below: its link word must be an item's
    g.lea(eax, ptr[r9 + (a + int(k) + 1)]);  // the new item's room
    g.cmp(eax, r11d);
    g.jae(e->slow(), kNear);
    move_bytes(*e, r15 + r9 + a, r15 + r9, k);
    g.lea(r9d, ptr[r9 + a]);
    g.lea(r10d, ptr[r9 + int(k)]);
  }
  const Shape::Known top = s.item[0];
  s.lift(2);
  s.push(top);
  return true;
}

// m: the newest item becomes the newest upper-stack entry.
bool shaped_m(Emitter* e, Shape& s) {
  if (!top_known(e, s)) return false;
  const unsigned k = s.len(0);
  const bool below = s.has(1);
  s.work += k;
  if (e) {
    auto& g = e->g;
    if (below) {
      g.lea(ecx, ptr[r9 - int(2 + s.len(1))]);
    } else {
      link_at(*e, ecx, -2, edi);
    }
    g.lea(edx, ptr[r11 - int(k + 2)]);  // the entry's length word
    g.cmp(edx, e->f.floor);
    g.jl(e->slow(), kNear);
    e->add_work(k);
    move_bytes(*e, r15 + rdx + 2, r15 + r9, k);
    g.lea(r10d, ptr[r9 - 2]);
    g.mov(r9d, ecx);
    e->store_pdl_limit(edx);
    g.mov(word[r15 + rdx], k);
  }
  const Shape::Known top = s.item[0];
  s.lift(1);
  s.push_entry(top);
  return true;
}

// n: the newest upper-stack entry back as a new newest item.
bool shaped_n(Emitter* e, Shape& s) {
  if (!entry_known(e, s)) return false;
  const unsigned k = s.entry_len(0);
  s.work += k;
  if (e) {
    auto& g = e->g;
    g.lea(eax, ptr[r10 + 3]);  // open_item's room for an empty item
    g.cmp(eax, r11d);
    g.jae(e->slow(), kNear);
    e->add_work(k);
    g.mov(word[r15 + r10], r9w);
    move_bytes(*e, r15 + r10 + 2, r15 + r11 + 2, k);
    g.lea(r9d, ptr[r10 + 2]);
    g.lea(r10d, ptr[r10 + (k + 2)]);
    g.lea(eax, ptr[r11 + (k + 2)]);
    e->store_pdl_limit(eax);
  }
  s.push(s.pop_entry());
  return true;
}

// ^ and ^^: K added to the first word, both of whose bytes lie below pdl_limit (the
// lengths stay as they are; none is relied on).
template <int K>
bool shaped_inc(Emitter* e, Shape&) {
  if (e) {
    auto& g = e->g;
    g.lea(esi, ptr[r9 + 1]);
    g.cmp(esi, r11d);
    g.jae(e->slow(), kNear);
    g.add(word[r15 + r9], K);
  }
  return true;
}

// ~ on a byte or a word.
bool shaped_neg(Emitter* e, Shape& s) {
  if (!top_known_if(e, s, [](unsigned k) { return k <= 2; })) return false;
  if (e) {
    if (s.len(0) == 2)
      e->g.neg(word[r15 + r9]);
    else
      e->g.not_(byte[r15 + r9]);
  }
  return true;
}

// d: the first word counted down, on to the true return; 0 goes the slow way (no length is
// relied on).
bool shaped_dec(Emitter* e, Shape&) {
  if (e) {
    auto& g = e->g;
    g.lea(esi, ptr[r9 + 1]);
    g.cmp(esi, r11d);
    g.jae(e->slow(), kNear);
    g.movzx(eax, word[r15 + r9]);
    g.test(eax, eax);
    g.jz(e->slow(), kNear);
    g.dec(eax);
    g.mov(word[r15 + r9], ax);
  }
  return true;
}

// /: two words, b not 0: the remainder in a, the quotient in b.
bool shaped_div(Emitter* e, Shape& s) {
  if (!s.has(0) || !s.has(1) || s.len(0) != 2 || s.len(1) != 2) return false;
  if (e) {
    auto& g = e->g;
    g.movzx(esi, word[r15 + r9]);
    g.test(esi, esi);
    g.jz(e->slow(), kNear);
    g.movzx(eax, word[r15 + r9 - 4]);
    g.xor_(edx, edx);
    g.div(esi);
    g.mov(word[r15 + r9], ax);
    g.mov(word[r15 + r9 - 4], dx);
  }
  return true;
}

// %: the first byte kept.
bool shaped_narrow(Emitter* e, Shape& s) {
  if (!top_known(e, s)) return false;
  if (e) e->g.lea(r10d, ptr[r9 + 1]);
  s.item[0] = {1, Shape::kMade};
  return true;
}

// \: widened to 2 bytes, the second 0, when the item may grow so far (no length relied on).
bool shaped_widen(Emitter* e, Shape& s) {
  if (e) {
    auto& g = e->g;
    g.lea(eax, ptr[r9 + 2]);
    g.cmp(eax, r11d);
    g.jae(e->slow(), kNear);
    g.mov(byte[r15 + r9 + 1], 0);
    g.mov(r10d, eax);
  }
  if (s.items == 0) s.items = 1;
  s.item[0] = {2, Shape::kMade};
  return true;
}

// r on a 2-byte address item: the word stored there in its place.
bool shaped_r(Emitter* e, Shape& s) {
  if (!top_known_if(e, s, [](unsigned k) { return k == 2; })) return false;
  if (e) {
    auto& g = e->g;
    g.movzx(eax, word[r15 + r9]);
    g.cmp(eax, 0xFFFF);
    g.je(e->slow(), kNear);
    clear_of_variables(*e, eax, 2, false, edi);
    g.movzx(eax, word[r15 + rax]);
    g.mov(word[r15 + r9], ax);
  }
  s.item[0] = {2, Shape::kMade};
  return true;
}

// g, u, y on a 2-byte address item: the byte or word there pushed (u and y first advance the
// offset).
template <unsigned Width, unsigned Step>
bool shaped_fetch(Emitter* e, Shape& s) {
  if (!top_known_if(e, s, [](unsigned k) { return k == 2; })) return false;
  if (e) {
    auto& g = e->g;
    g.movzx(eax, word[r15 + r9]);  // the offset
    if (Width == 2) {
      g.cmp(eax, 0xFFFF);
      g.je(e->slow(), kNear);
    }
    g.lea(edx, ptr[r10 + (2 + Width + 1)]);  // open_item's room for the new item
    g.cmp(edx, r11d);
    g.jae(e->slow(), kNear);
    clear_of_variables(*e, eax, Width, false, edi);
    if (Step != 0) {
      g.lea(ecx, ptr[rax + Step]);
      g.mov(word[r15 + r9], cx);
    }
    if (Width == 1)
      g.movzx(eax, byte[r15 + rax]);
    else
      g.movzx(eax, word[r15 + rax]);
    g.mov(word[r15 + r10], r9w);  // the new item's link word
    if (Width == 1)
      g.mov(byte[r15 + r10 + 2], al);
    else
      g.mov(word[r15 + r10 + 2], ax);
    g.lea(r9d, ptr[r10 + 2]);
    g.lea(r10d, ptr[r10 + (2 + Width)]);
  }
  s.push(Width);
  return true;
}

// For S, &S and v: the new top_begin below the item of `len` bytes at r9 + at (known as the
// item at depth j, or its link word, which must be an item's) into esi; the new top_end, its
// link word's place, lies at or above the floor.
void below_item(Emitter& e, Shape& s, unsigned j, int at, bool known) {
  auto& g = e.g;
  if (known) {
    g.lea(esi, ptr[r9 + (at - 2 - int(s.item[j].len))]);
    return;
  }
  link_at(e, esi, at - 2, r8d);
}

// For S, &S and v: to the slow path when the n bytes written at data offset `at` reach the
// link words of the items still known after the store (t, whose newest item begins at
// r9 + top) or the length words of the known upper-stack entries: what follows relies on them.
// Item bytes themselves may be written. Uses eax and ecx.
void clear_of_shape(Emitter& e, const Shape& t, int top, const Reg32& at, unsigned n) {
  auto& g = e.g;
  auto apart = [&](const Address& lo, int span) {
    Label ok;
    g.lea(eax, ptr[at.cvt64() + int(n)]);
    g.lea(ecx, lo);
    g.cmp(eax, ecx);
    g.jbe(ok, kNear);  // ends below
    g.add(ecx, span);
    g.cmp(at, ecx);
    g.jb(e.slow(), kNear);  // starts below the end
    g.L(ok);
  };
  if (t.items >= 2) {
    int low = top;
    for (unsigned j = 1; j < t.items; ++j) low -= int(2 + t.item[j].len);
    apart(ptr[r9 + low], top - low);
  }
  if (t.entries >= 1) {
    int span = 2;
    for (unsigned k = 0; k + 1 < t.entries; ++k) span += int(2 + t.entry[k].len);
    apart(ptr[r11], span);
  }
}

// S with a 2-byte address item above a data item of k bytes: the bytes written at the
// address, both lifted.
bool shaped_S(Emitter* e, Shape& s) {
  if (!s.has(0) || s.len(0) != 2 || !s.has(1)) return false;
  const unsigned k = s.len(1);
  const bool third = s.has(2);
  s.work += k;
  if (e) {
    auto& g = e->g;
    const int d = -int(2 + k);     // the data item, from r9
    g.movzx(edi, word[r15 + r9]);  // the address
    below_item(*e, s, 2, d, third);
    g.mov(eax, k);
    data_range(*e, edi, eax, r8d);
    g.lea(edx, ptr[r9 + d]);
    clear_of_item(*e, edi, eax, edx, r8d, ecx);
    Shape t = s;
    t.lift(2);
    clear_of_shape(*e, t, d - 2 - int(s.item[2].len), edi, k);
    e->add_work(k);
    move_bytes(*e, r15 + rdi, r15 + rdx, k);
    g.lea(r10d, ptr[rdx - 2]);
    g.mov(r9d, esi);
  }
  s.lift(2);
  return true;
}

// &S with a 2-byte data item above a 2-byte address item: the two trade places, the data
// word is written at the address, and both are lifted.
void shaped_xchg_S_byte(Emitter& e, Shape& s, bool third);

bool shaped_xchg_S(Emitter* e, Shape& s) {
  if (!s.has(0) || !s.has(1) || s.len(1) != 2 || s.len(0) > 2) return false;
  const bool third = s.has(2);
  s.work += s.len(0) == 1 ? 4 : 2;
  if (s.len(0) == 1) {
    if (e) shaped_xchg_S_byte(*e, s, third);
    s.lift(2);
    return true;
  }
  if (e) {
    auto& g = e->g;
    below_item(*e, s, 2, -4, third);
    g.lea(edx, ptr[r9 - 4]);        // A
    g.movzx(edi, word[r15 + rdx]);  // the address
    g.mov(eax, 2);
    data_range(*e, edi, eax, r8d);
    clear_of_item(*e, edi, eax, edx, ecx, r8d);
    Shape t = s;
    t.lift(2);
    clear_of_shape(*e, t, -6 - int(s.item[2].len), edi, 2);
    g.cmp(edx, 0xFFFA);  // two words that lie whole in the segment swap without counting work
    g.ja(e->slow(), kNear);
    e->add_work(2);                     // S counts its 2 bytes
    g.movzx(eax, word[r15 + rdx + 4]);  // d's word
    g.mov(word[r15 + rdx + 4], di);     // the exchange
    g.mov(word[r15 + rdx], ax);
    g.mov(word[r15 + rdi], ax);  // S
    g.lea(r10d, ptr[rdx - 2]);
    g.mov(r9d, esi);
  }
  s.lift(2);
  return true;
}

// v with a data item of k bytes above a 2-byte address item: the bytes written at the
// address, the address advanced past them, the data item lifted.
bool shaped_v(Emitter* e, Shape& s) {
  if (!s.has(0) || !s.has(1) || s.len(1) != 2) return false;
  const unsigned k = s.len(0);
  s.work += k;
  if (e) {
    auto& g = e->g;
    g.lea(edx, ptr[r9 - 4]);        // A
    g.movzx(edi, word[r15 + rdx]);  // the address
    g.mov(eax, k);
    data_range(*e, edi, eax, r8d);
    Label clear;  // no forward copy onto the bytes still to be read
    g.cmp(edi, r9d);
    g.jbe(clear, kNear);
    g.lea(r8d, ptr[r9 + k]);
    g.cmp(edi, r8d);
    g.jb(e->slow(), kNear);
    g.L(clear);
    Shape t = s;
    t.lift(1);
    clear_of_shape(*e, t, -4, edi, k);
    e->add_work(k);
    move_bytes(*e, r15 + rdi, r15 + r9, k);
    g.add(edi, k);
    g.mov(word[r15 + rdx], di);
    g.lea(r10d, ptr[r9 - 2]);
    g.mov(r9d, edx);
  }
  s.lift(1);
  return true;
}

// $ and $r on a character code item (a word's word, any other item's first byte, which needs
// room for the 2-byte address): the address of its definition table entry in its place (and
// $r: the word stored there).
template <bool Read>
bool shaped_def(Emitter* e, Shape& s) {
  if (!top_known(e, s)) return false;
  const unsigned k = s.len(0);
  if (e) {
    auto& g = e->g;
    if (k == 2) {
      g.movzx(eax, word[r15 + r9]);
    } else {
      g.lea(eax, ptr[r9 + 2]);  // reserve_top's room for 2 bytes
      g.cmp(eax, r11d);
      g.jae(e->slow(), kNear);
      g.movzx(eax, byte[r15 + r9]);
    }
    g.movzx(edx, word[r15 + e->f.def_table]);
    g.lea(eax, ptr[rdx + rax * 2]);
    g.movzx(eax, ax);
    if (Read) {
      g.cmp(eax, 0xFFFF);
      g.je(e->slow(), kNear);
      clear_of_variables(*e, eax, 2, false, edx);
    }
    g.mov(word[r15 + r9], ax);
    if (Read) {  // read after the address is stored, which the word read may overlap
      g.movzx(eax, word[r15 + rax]);
      g.mov(word[r15 + r9], ax);
    }
    g.lea(r10d, ptr[r9 + 2]);
  }
  s.item[0] = {2, Shape::kMade};
  return true;
}

// $S on a character code item above a data item of k bytes: the code turned into its
// definition table entry's address (left in the code item, as $ does), the data bytes written
// there, both lifted.
bool shaped_def_S(Emitter* e, Shape& s) {
  if (!s.has(0) || !s.has(1)) return false;
  const unsigned k0 = s.len(0), k = s.len(1);
  const bool third = s.has(2);
  s.work += k;
  if (e) {
    auto& g = e->g;
    const int d = -int(2 + k);  // the data item, from r9
    if (k0 == 2) {
      g.movzx(eax, word[r15 + r9]);
    } else {
      g.lea(eax, ptr[r9 + 2]);  // reserve_top's room for 2 bytes
      g.cmp(eax, r11d);
      g.jae(e->slow(), kNear);
      g.movzx(eax, byte[r15 + r9]);
    }
    g.movzx(edi, word[r15 + e->f.def_table]);
    g.lea(edi, ptr[rdi + rax * 2]);
    g.movzx(edi, di);  // the entry's address
    below_item(*e, s, 2, d, third);
    g.mov(eax, k);
    data_range(*e, edi, eax, r8d);
    g.lea(edx, ptr[r9 + d]);
    clear_of_item(*e, edi, eax, edx, r8d, ecx);
    Shape t = s;
    t.lift(2);
    clear_of_shape(*e, t, d - 2 - int(s.item[2].len), edi, k);
    e->add_work(k);
    g.mov(word[r15 + r9], di);  // $ leaves the address in the item
    move_bytes(*e, r15 + rdi, r15 + rdx, k);
    g.lea(r10d, ptr[rdx - 2]);
    g.mov(r9d, esi);
  }
  s.lift(2);
  return true;
}

// &S with a 1-byte data item above a 2-byte address item: the two trade places through the
// scratch item above the top, as exchange does (its link word and the address word stay in
// the free space), the byte is written at the address, and both are lifted.
void shaped_xchg_S_byte(Emitter& e, Shape& s, bool third) {
  auto& g = e.g;
  below_item(e, s, 2, -4, third);  // esi: the new top_begin
  g.lea(edx, ptr[r9 - 4]);         // A; the byte lies at A + 4
  g.movzx(edi, word[r15 + rdx]);   // the address
  g.mov(eax, 1);
  data_range(e, edi, eax, r8d);
  clear_of_item(e, edi, eax, edx, ecx, r8d);
  Shape t = s;
  t.lift(2);
  clear_of_shape(e, t, -6 - int(s.item[2].len), edi, 1);
  g.lea(r8d, ptr[rdx + (1 + 9)]);  // the scratch item's room, as open_item checks it
  g.cmp(r8d, r11d);
  g.jae(e.slow(), kNear);
  e.add_work(4);  // exchange counts both lengths, S the byte
  // The places written in the handler's order, S's last; the byte is read once, before them.
  g.movzx(eax, byte[r15 + rdx + 4]);
  g.lea(r8d, ptr[rdx + 4]);
  g.mov(word[r15 + rdx + 5], r8w);  // the scratch item's link word: the byte's old place
  g.mov(word[r15 + rdx + 7], di);   // and the address word in it
  g.mov(byte[r15 + rdx], al);       // the byte at A's place
  g.mov(word[r15 + rdx + 1], dx);   // A's new link word
  g.mov(word[r15 + rdx + 3], di);   // A's word above it
  g.mov(byte[r15 + rdi], al);       // S
  g.lea(r10d, ptr[rdx - 2]);
  g.mov(r9d, esi);
}

}  // namespace

FastPath L() { return {&emit_L, Continues::AtReturn, true, 0, 0, &shaped_L}; }
FastPath xchg() { return {&emit_xchg, Continues::AtReturn, true, 0, 0, &shaped_xchg}; }
FastPath pG() { return {&emit_pG, Continues::AtReturn, true, 0, 0, &shaped_pG}; }
FastPath dec() { return {&emit_dec, Continues::AtTrueReturn, true, 0, 0, &shaped_dec}; }
FastPath add() { return {&emit_fold<0>, Continues::AtReturn, true, 0, 0, &shaped_fold<0>}; }
FastPath sub() { return {&emit_fold<1>, Continues::AtReturn, true, 0, 0, &shaped_fold<1>}; }
FastPath mul() { return {&emit_fold<2>, Continues::AtReturn, true, 0, 0, &shaped_fold<2>}; }
FastPath N() { return {&emit_N, Continues::Elsewhere, true, 0, 0, &shaped_N}; }
FastPath err() { return {&emit_err, Continues::Elsewhere, true}; }
FastPath LL() { return {&emit_LL, Continues::AtReturn, true, 0, 0, &shaped_LL}; }
FastPath xchgL() { return {&emit_xchgL, Continues::AtReturn, true, 0, 0, &shaped_xchgL}; }
FastPath cat() { return {&emit_cat, Continues::AtReturn, true}; }
FastPath eq() { return {&emit_eq, Continues::Elsewhere, true, 0, 0, &shaped_eq}; }
FastPath inc() { return {&emit_inc<1>, Continues::AtReturn, true, 0, 0, &shaped_inc<1>}; }
FastPath inc2() { return {&emit_inc<2>, Continues::AtReturn, true, 0, 0, &shaped_inc<2>}; }
FastPath neg() { return {&emit_neg, Continues::AtReturn, true, 0, 0, &shaped_neg}; }
FastPath narrow() { return {&emit_narrow, Continues::AtReturn, true, 0, 0, &shaped_narrow}; }
FastPath widen() { return {&emit_widen, Continues::AtReturn, true, 0, 0, &shaped_widen}; }
FastPath div() { return {&emit_div, Continues::AtReturn, true, 0, 0, &shaped_div}; }
FastPath num() { return {&emit_num, Continues::AtReturn, true}; }
FastPath parse() { return {&emit_parse, Continues::Elsewhere, true}; }
FastPath p() { return {&emit_p, Continues::AtReturn, true}; }
FastPath m() { return {&emit_m, Continues::AtReturn, true, 0, 0, &shaped_m}; }
FastPath n() { return {&emit_n, Continues::AtReturn, true, 0, 0, &shaped_n}; }
FastPath l() { return {&emit_l, Continues::AtReturn, true}; }
FastPath nL() { return {&emit_nL, Continues::AtReturn, true}; }
FastPath c() { return {&emit_c, Continues::AtReturn, true}; }
FastPath def() { return {&emit_def<false>, Continues::AtReturn, true, 0, 0, &shaped_def<false>}; }
FastPath def_r() { return {&emit_def<true>, Continues::AtReturn, true, 0, 0, &shaped_def<true>}; }
FastPath r() { return {&emit_r, Continues::AtReturn, true, 0, 0, &shaped_r}; }
FastPath g() { return {&emit_fetch<1, 0>, Continues::AtReturn, true, 0, 0, &shaped_fetch<1, 0>}; }
FastPath u() { return {&emit_fetch<1, 1>, Continues::AtReturn, true, 0, 0, &shaped_fetch<1, 1>}; }
FastPath y() { return {&emit_fetch<2, 2>, Continues::AtReturn, true, 0, 0, &shaped_fetch<2, 2>}; }
FastPath S() { return {&emit_S, Continues::AtReturn, true, 0, 0, &shaped_S}; }
FastPath xchg_S() { return {&emit_xchg_S, Continues::AtReturn, true, 0, 0, &shaped_xchg_S}; }
FastPath def_S() { return {&emit_def_S, Continues::AtReturn, true, 0, 0, &shaped_def_S}; }
FastPath P() { return {&emit_P, Continues::AtReturn, true}; }
FastPath s() { return {&emit_s, Continues::AtReturn, true}; }
FastPath G() { return {&emit_G, Continues::AtReturn, true}; }
FastPath v() { return {&emit_v, Continues::AtReturn, true, 0, 0, &shaped_v}; }

}  // namespace tav::pdl::fast
