// Run-time routines of the literals laid by the compiler: strings and integers.
#include "compiler/fast_paths.h"
#include "machine/machine.h"
#include "pdl/pdl.h"

namespace tav {

namespace {

// str_lit: the inline length n and n bytes of text become a new item; continue past the text.
uint16_t str_lit(Machine& m, uint16_t ret) {
  const uint16_t n = m.mem.read16(m.code_seg, ret);
  pdl::push_copy(m, m.code_seg, uint16_t(ret + 2), n);
  return uint16_t(ret + 2 + n);
}

// int_lit: the inline word becomes a new 2-byte item.
uint16_t int_lit(Machine& m, uint16_t ret) {
  pdl::push_word(m, m.mem.read16(m.code_seg, ret));
  return uint16_t(ret + 2);
}

}  // namespace

void install_literals(HandlerTable& t) {
  t[unsigned(Rt::str_lit)] = &str_lit;
  t.fast_path(Rt::str_lit) = compiler_fast::str_lit();
  t[unsigned(Rt::int_lit)] = &int_lit;
  t.fast_path(Rt::int_lit) = compiler_fast::int_lit();
}

}  // namespace tav
