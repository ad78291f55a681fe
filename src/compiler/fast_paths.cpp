// Host code for the common cases of the literals and of `@`: a new item written in place, the
// call of a bound name's code; anything else leaves by the slow path into the handler.
#include "compiler/fast_paths.h"

#include "machine/emitter.h"
#include "pdl/fast_emit.h"

namespace tav::compiler_fast {

namespace {

using namespace Xbyak;
using namespace Xbyak::util;
constexpr auto kNear = CodeGenerator::T_NEAR;

// An integer literal: a new 2-byte item holding the inline word.
void emit_int_lit(Emitter& e) {
  auto& g = e.g;
  g.movzx(eax, word[r14 + e.operand(0)]);
  pdl::fast::push_word(e, eax, edx);
  e.go_on(uint16_t(e.ret() + 2));
}

// An integer literal where the shape is known: the same item, its length known after it.
bool shaped_int_lit(Emitter* e, Shape& s) {
  if (e) {
    auto& g = e->g;
    g.lea(esi, ptr[r10 + 5]);  // open_item's room for a word
    g.cmp(esi, r11d);
    g.jae(e->slow(), kNear);
    g.movzx(eax, word[r14 + e->operand(0)]);
    g.mov(word[r15 + r10], r9w);
    g.mov(word[r15 + r10 + 2], ax);
    g.lea(r9d, ptr[r10 + 2]);
    g.lea(r10d, ptr[r10 + 4]);
  }
  s.push(2);
  return true;
}

// A string literal of 1 to 8 bytes where the shape is known.
bool shaped_str_lit(Emitter* e, Shape& s) { return pdl::fast::shaped_inline_item(e, s, 2); }

// A string literal: a new item holding the inline bytes.
void emit_str_lit(Emitter& e) { pdl::fast::inline_bytes_item(e, 2); }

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

FastPath int_lit() { return {&emit_int_lit, Continues::AtReturn, true, 2, 0, &shaped_int_lit}; }
FastPath str_lit() { return {&emit_str_lit, Continues::AtReturn, true, 2, 2, &shaped_str_lit}; }
FastPath at() { return {&emit_at, Continues::Elsewhere, true, 1}; }
FastPath x() { return {nullptr, Continues::Elsewhere, false, 1}; }

}  // namespace tav::compiler_fast
