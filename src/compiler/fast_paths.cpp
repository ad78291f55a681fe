// Host code for the common cases of the literals and of `@`: a new item written in place, the
// call of a bound name's code; anything else leaves by the slow path into the handler.
#include "compiler/fast_paths.h"

#include "machine/emitter.h"

namespace tav::compiler_fast {

namespace {

using namespace Xbyak;
using namespace Xbyak::util;
constexpr auto kNear = CodeGenerator::T_NEAR;

// An integer literal: a new 2-byte item holding the inline word.
void emit_int_lit(Emitter& e) {
  auto& g = e.g;
  e.load_top_end(ecx);
  e.load_pdl_limit(edx);
  g.lea(esi, ptr[rcx + 5]);
  g.cmp(esi, edx);
  g.jae(e.slow(), kNear);
  e.load_top_begin(eax);
  g.mov(word[r15 + rcx], ax);
  g.movzx(eax, word[r14 + e.operand(0)]);
  g.mov(word[r15 + rcx + 2], ax);
  g.lea(eax, ptr[rcx + 2]);
  e.store_top_begin(eax);
  g.lea(eax, ptr[rcx + 4]);
  e.store_top_end(eax);
  e.go_on(uint16_t(e.ret() + 2));
}

// A string literal of at most 32 bytes: a new item holding the inline bytes. The length was
// read when the code was translated; it is read again, and any other goes the slow way.
void emit_str_lit(Emitter& e) {
  auto& g = e.g;
  const unsigned n = uint16_t(e.next() - e.ret() - 2);
  if (n > 32) return;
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
  for (unsigned k = 0; k < n;) {
    const uint32_t from = e.operand(2 + k);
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
  g.lea(eax, ptr[rcx + 2]);
  e.store_top_begin(eax);
  g.lea(eax, ptr[rcx + 2 + n]);
  e.store_top_end(eax);
  e.go_on(e.next());
}

// @c with c bound: the call of its code.
void emit_at(Emitter& e) {
  auto& g = e.g;
  // The definition table and the machine stack may lie anywhere: the PDL's variables are
  // written back before they are read or written.
  e.write_back();
  g.movzx(ecx, byte[r14 + e.operand(0)]);
  g.cmp(ecx, '@');
  g.je(e.slow(), kNear);
  g.cmp(ecx, 0x80);
  g.jae(e.slow(), kNear);
  g.movzx(eax, word[r15 + e.f.def_table]);
  g.lea(eax, ptr[rax + rcx * 2]);
  g.movzx(eax, ax);
  g.cmp(eax, 0xFFFF);
  g.je(e.slow(), kNear);
  g.movzx(r8d, word[r15 + rax]);  // the target
  g.test(r8d, r8d);
  g.jz(e.slow(), kNear);
  g.mov(eax, uint32_t(uint16_t(e.ret() + 1)));
  e.push_ax();
  g.mov(eax, r8d);
  e.go_on_at_eax();
}

}  // namespace

FastPath int_lit() { return {&emit_int_lit, Continues::AtReturn, true, 2}; }
FastPath str_lit() { return {&emit_str_lit, Continues::AtReturn, true, 2, 2}; }
FastPath at() { return {&emit_at, Continues::Elsewhere, true, 1}; }
FastPath x() { return {nullptr, Continues::Elsewhere, false, 1}; }

}  // namespace tav::compiler_fast
