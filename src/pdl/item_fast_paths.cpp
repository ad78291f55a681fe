// Host code for copying and exchanging the items of the real-number programs (words, 4-byte
// integers, 5- and 8-byte reals) in place, with exactly the bytes and the work count of the
// handlers; every other length goes on into the word items' fast paths.
#include "pdl/item_fast_paths.h"

#include "machine/emitter.h"
#include "pdl/fast_emit.h"
#include "pdl/fast_paths.h"

namespace tav::pdl::fast {

namespace {

using namespace Xbyak;
using namespace Xbyak::util;
constexpr auto kNear = CodeGenerator::T_NEAR;

// Moves n (4, 5 or 8) bytes from [r15 + from] to [r15 + to] through rax (and edi for 5).
void move_bytes(Emitter& e, const Reg32& to, const Reg32& from, unsigned n) {
  auto& g = e.g;
  if (n == 8) {
    g.mov(rax, qword[r15 + from.cvt64()]);
    g.mov(qword[r15 + to.cvt64()], rax);
    return;
  }
  g.mov(eax, dword[r15 + from.cvt64()]);
  g.mov(dword[r15 + to.cvt64()], eax);
  if (n == 5) {
    g.movzx(eax, byte[r15 + from.cvt64() + 4]);
    g.mov(byte[r15 + to.cvt64() + 4], al);
  }
}

// ecx = top_begin, esi = top_end - top_begin (32 bits: an item that wraps has another length);
// to `rest` unless it is 4, 5 or 8, with the label of each length bound before its body.
template <class Body>
void by_length(Emitter& e, Body body, FastPath::EmitFn rest_fn) {
  auto& g = e.g;
  Label l4, l5, l8, rest;
  e.load_top_begin(ecx);
  e.load_top_end(esi);
  g.sub(esi, ecx);
  g.cmp(esi, 8);
  g.je(l8, kNear);
  g.cmp(esi, 5);
  g.je(l5, kNear);
  g.cmp(esi, 4);
  g.jne(rest, kNear);
  body(4);
  g.L(l5);
  body(5);
  g.L(l8);
  body(8);
  g.L(rest);
  rest_fn(e);
}

// pG: push_copy of the top item: the new item's link word at top_end, then the bytes.
void emit_pG(Emitter& e) {
  auto& g = e.g;
  by_length(
      e,
      [&](unsigned n) {
        e.load_top_end(edx);
        e.load_pdl_limit(edi);
        g.lea(eax, ptr[rdx + 2 + n + 1]);  // open_item's room
        g.cmp(eax, edi);
        g.jae(e.slow(), kNear);
        g.mov(word[r15 + rdx], cx);
        g.lea(edi, ptr[rdx + 2]);
        move_bytes(e, edi, ecx, n);
        e.store_top_begin(edi);
        g.lea(eax, ptr[rdx + 2 + n]);
        e.store_top_end(eax);
        e.go_on(e.ret());
      },
      pG().emit);
}

// rax (or `to`) = the n (2, 4, 5 or 8) bytes at [r15 + at + disp]; esi is spoilt for n = 5.
void load_bytes(Emitter& e, const Reg64& to, const Reg32& at, int disp, unsigned n) {
  auto& g = e.g;
  const RegExp x = r15 + at.cvt64() + disp;
  if (n == 8) {
    g.mov(to, qword[x]);
  } else if (n == 2) {
    g.movzx(to.cvt32(), word[x]);
  } else {
    g.mov(to.cvt32(), dword[x]);
    if (n == 5) {
      g.movzx(esi, byte[x + 4]);
      g.shl(rsi, 32);
      g.or_(to, rsi);
    }
  }
}

// The n bytes of `from` to [r15 + at + disp]; r8 is spoilt for n = 5.
void store_bytes(Emitter& e, const Reg32& at, int disp, const Reg64& from, unsigned n) {
  auto& g = e.g;
  const RegExp x = r15 + at.cvt64() + disp;
  if (n == 8) {
    g.mov(qword[x], from);
  } else if (n == 2) {
    g.mov(word[x], from.cvt16());
  } else {
    g.mov(dword[x], from.cvt32());
    if (n == 5) {
      g.mov(r8, from);
      g.shr(r8, 32);
      g.mov(byte[x + 4], r8b);
    }
  }
}

// a (at edx, la bytes) and b (the top item at ecx, lb bytes) exchanged. Items of one length trade
// their bytes in place; items of two lengths move as the handler moves them: a to a scratch
// item above the top (whose link word and bytes stay there), b down to a's place, then a
// link word and a.
void exchange(Emitter& e, unsigned la, unsigned lb) {
  auto& g = e.g;
  if (la == lb) {
    if (la != 2) {  // the handler counts longer swaps as work
      g.mov(esi, la);
      e.count_work(esi);
    }
    load_bytes(e, rax, edx, 0, la);
    load_bytes(e, rdi, ecx, 0, lb);
    store_bytes(e, edx, 0, rdi, lb);
    store_bytes(e, ecx, 0, rax, la);
    e.go_on(e.ret());
    return;
  }
  e.load_pdl_limit(esi);
  g.lea(eax, ptr[rcx + (lb + 2 + la + 1)]);  // open_item's room for the scratch item
  g.cmp(eax, esi);
  g.jae(e.slow(), kNear);
  g.mov(esi, la + lb);
  e.count_work(esi);
  load_bytes(e, rax, edx, 0, la);
  load_bytes(e, rdi, ecx, 0, lb);
  g.mov(word[r15 + rcx + lb], cx);  // the scratch item's link word, at top_end
  store_bytes(e, ecx, int(lb + 2), rax, la);
  store_bytes(e, edx, 0, rdi, lb);
  g.mov(word[r15 + rdx + lb], dx);
  store_bytes(e, edx, int(lb + 2), rax, la);
  g.lea(eax, ptr[rdx + (lb + 2)]);
  e.store_top_begin(eax);  // top_end stays where it was
  e.go_on(e.ret());
}

// &: every pair of the real programs' number kinds (2, 4, 5 and 8 bytes) is laid with both
// lengths known, so each pair moves with fixed loads and stores (a 4-byte counter beside a real,
// for one, is common); other lengths go to the pushdown list's own row.
void emit_xchg(Emitter& e) {
  auto& g = e.g;
  static constexpr unsigned kLengths[] = {2, 4, 5, 8};
  Label rest, lab_b[4];
  e.load_top_begin(ecx);
  e.load_top_end(esi);
  g.sub(esi, ecx);
  for (int k = 0; k < 4; ++k) {
    g.cmp(esi, kLengths[k]);
    g.je(lab_b[k], kNear);
  }
  g.jmp(rest, kNear);
  for (int kb = 0; kb < 4; ++kb) {
    g.L(lab_b[kb]);
    Label lab_a[4];
    item_below(e, edx, ecx);  // a
    g.lea(eax, ptr[rcx - 2]);
    g.sub(eax, edx);  // a's length
    for (int k = 0; k < 4; ++k) {
      g.cmp(eax, kLengths[k]);
      g.je(lab_a[k], kNear);
    }
    g.jmp(rest, kNear);
    for (int ka = 0; ka < 4; ++ka) {
      g.L(lab_a[ka]);
      exchange(e, kLengths[ka], kLengths[kb]);
    }
  }
  g.L(rest);
  xchg().emit(e);
}

}  // namespace

void install_item_copies(HandlerTable& t) {
  // The rows stay the pushdown list's (their fast paths for known lengths among them): only
  // the plain fast path changes.
  t.fast_path(Rt::op_pG).emit = &emit_pG;
  t.fast_path(Rt::op_xchg).emit = &emit_xchg;
}

}  // namespace tav::pdl::fast
