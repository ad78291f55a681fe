// The DOS call operators K and k and the port operators i and o.
#include "io/io.h"
#include "machine/dos_call.h"
#include "machine/machine.h"
#include "pdl/pdl.h"

namespace tav {

namespace {

// K: function number (top, lifted), address item below it (kept) as DS:DX; AL at the call is
// the low byte of DS. Pushes a 2-byte item holding the AL that DOS returns.
uint16_t op_K(Machine& m, uint16_t ret) {
  const uint8_t f = uint8_t(pdl::take_word(m));
  pdl::Address a{};
  if (!pdl::address_segment(m, a)) return ret;  // the error is recorded there
  const uint8_t al = call_dos(m, f, a.seg, a.off, uint8_t(a.seg));
  pdl::push_word(m, al);
  return ret;
}

// k: as K, but the address item is lifted and nothing is pushed.
uint16_t op_k(Machine& m, uint16_t ret) {
  const uint8_t f = uint8_t(pdl::take_word(m));
  pdl::Address a{};
  if (!pdl::take_address(m, a)) return ret;
  call_dos(m, f, a.seg, a.off, uint8_t(a.seg));
  return ret;
}

// i: port item (top, kept); pushes the byte read from the port its first byte names.
uint16_t op_i(Machine& m, uint16_t ret) {
  const uint8_t port = pdl::first_byte(m);
  const uint16_t b = pdl::open_item(m, 1);
  m.set_byte(b, m.ports.in(port));
  pdl::set_length(m, 1);
  return ret;
}

// o: value item (top, lifted), port item below it (kept); the value's first byte to the port.
uint16_t op_o(Machine& m, uint16_t ret) {
  const uint8_t v = pdl::first_byte(m);
  pdl::lift(m);
  m.ports.out(pdl::first_byte(m), v);
  return ret;
}

}  // namespace

void install_dos_ops(HandlerTable& t) {
  t[unsigned(Rt::op_K)] = &op_K;
  t[unsigned(Rt::op_k)] = &op_k;
  t[unsigned(Rt::op_i)] = &op_i;
  t[unsigned(Rt::op_o)] = &op_o;
}

}  // namespace tav
