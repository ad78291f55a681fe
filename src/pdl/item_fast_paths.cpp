// Host code for copying and exchanging the items of the real-number programs (4-byte integers,
// 5- and 8-byte reals) in place, with exactly the bytes and the work count of the handlers;
// every other length goes on into the word items' fast paths.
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

// &: two items of one length trade their bytes in place (the handler counts them as work).
void emit_xchg(Emitter& e) {
  auto& g = e.g;
  by_length(
      e,
      [&](unsigned n) {
        item_below(e, edx, ecx);  // sa
        g.lea(eax, ptr[rcx - 2]);
        g.sub(eax, edx);
        g.cmp(eax, n);
        g.jne(e.slow(), kNear);
        g.mov(esi, n);
        e.count_work(esi);
        if (n == 8) {
          g.mov(rax, qword[r15 + rdx]);
          g.mov(rdi, qword[r15 + rcx]);
          g.mov(qword[r15 + rdx], rdi);
          g.mov(qword[r15 + rcx], rax);
        } else {
          g.mov(eax, dword[r15 + rdx]);
          g.mov(edi, dword[r15 + rcx]);
          g.mov(dword[r15 + rdx], edi);
          g.mov(dword[r15 + rcx], eax);
          if (n == 5) {
            g.movzx(eax, byte[r15 + rdx + 4]);
            g.movzx(edi, byte[r15 + rcx + 4]);
            g.mov(byte[r15 + rdx + 4], dil);
            g.mov(byte[r15 + rcx + 4], al);
          }
        }
        e.go_on(e.ret());
      },
      xchg().emit);
}

}  // namespace

void install_item_copies(HandlerTable& t) {
  t.fast_path(Rt::op_pG) = {&emit_pG, Continues::AtReturn, true};
  t.fast_path(Rt::op_xchg) = {&emit_xchg, Continues::AtReturn, true};
}

}  // namespace tav::pdl::fast
