// Host code for the common cases of the pushdown list's busiest routines: the items' words
// read and written in place, the PDL's variables in registers; anything else leaves by the
// slow path into the routine's handler.
#include "pdl/fast_paths.h"

#include "machine/emitter.h"
#include "machine/routines.h"

namespace tav::pdl::fast {

namespace {

using namespace Xbyak;
using namespace Xbyak::util;
constexpr auto kNear = CodeGenerator::T_NEAR;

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
  Label le;
  e.require_top_length(ecx, eax, 2);  // b
  e.offset_word(edx, ecx, -2);
  g.movzx(esi, word[r15 + rdx]);  // a
  g.lea(eax, ptr[rcx - 4]);
  g.movzx(eax, ax);
  g.cmp(esi, eax);
  g.jne(e.slow(), kNear);
  e.check_floor(esi);
  e.offset_word(edi, esi, -2);
  g.movzx(eax, word[r15 + rdi]);  // a's link
  g.test(eax, eax);
  g.jz(e.slow(), kNear);
  e.check_floor(eax);
  e.store_top_end(edi);
  e.store_top_begin(eax);
  g.movzx(eax, word[r15 + rsi]);
  g.cmp(ax, word[r15 + rcx]);
  g.jbe(le, kNear);
  e.go_on(e.ret());
  g.L(le);
  e.go_on(uint16_t(e.ret() + kTrueOffset));
}

// pG: a copy of a 2-byte top item.
void emit_pG(Emitter& e) {
  auto& g = e.g;
  e.require_top_length(ecx, eax, 2);
  e.load_top_end(edx);
  e.load_pdl_limit(esi);
  g.lea(eax, ptr[rdx + 5]);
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
}

// &: two 2-byte items trade places.
void emit_xchg(Emitter& e) {
  auto& g = e.g;
  e.require_top_length(ecx, eax, 2);  // sb
  e.offset_word(edx, ecx, -2);
  g.movzx(esi, word[r15 + rdx]);  // sa
  g.test(esi, esi);
  g.jz(e.slow(), kNear);
  g.mov(eax, edx);
  g.sub(eax, esi);
  g.movzx(eax, ax);
  g.cmp(eax, 2);
  g.jne(e.slow(), kNear);
  e.check_floor(esi);
  g.movzx(eax, word[r15 + rsi]);
  g.movzx(edi, word[r15 + rsi + 4]);
  g.mov(word[r15 + rsi], di);
  g.mov(word[r15 + rsi + 4], ax);
  e.go_on(e.ret());
}

}  // namespace

FastPath L() { return {&emit_L, Continues::AtReturn, true}; }
FastPath xchg() { return {&emit_xchg, Continues::AtReturn, true}; }
FastPath pG() { return {&emit_pG, Continues::AtReturn, true}; }
FastPath dec() { return {&emit_dec, Continues::AtTrueReturn, true}; }
FastPath add() { return {&emit_fold<0>, Continues::AtReturn, true}; }
FastPath sub() { return {&emit_fold<1>, Continues::AtReturn, true}; }
FastPath mul() { return {&emit_fold<2>, Continues::AtReturn, true}; }
FastPath N() { return {&emit_N, Continues::Elsewhere, true}; }

}  // namespace tav::pdl::fast
