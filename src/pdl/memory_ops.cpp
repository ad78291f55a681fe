// Operators that make address items and read and write memory through them.
//
// An address item of 2 bytes is an offset in the data segment, one of 4 bytes an offset and a
// segment, which reaches any byte of the 1 MiB. Offsets wrap at 64 KiB inside their segment
// and physical addresses at 1 MiB; the bulk copies of pc::Memory split at both.
#include "pdl/fast_paths.h"
#include "pdl/item_bytes.h"
#include "pdl/pdl.h"

namespace tav {
namespace {

using namespace pdl;

// p: the address of the top item's first data byte, then its length; the item stays.
uint16_t op_p(Machine& m, uint16_t ret) {
  const uint16_t b = top_begin(m), n = top_length(m);
  push_word(m, b);
  push_word(m, n);
  return ret;
}

// c: the count item n becomes a buffer of n bytes whose first word is n - 2; its address is
// pushed. The bytes after the first word keep whatever lay there. An item shorter than 2 bytes
// takes the missing bytes of n from the free space as they stand.
uint16_t op_c(Machine& m, uint16_t ret) {
  const uint16_t n = first_word(m);
  store_first_word(m, uint16_t(n - 2));
  reserve_top(m, n);
  set_length(m, n);
  push_word(m, top_begin(m));
  return ret;
}

// $: a character code (the word of a 2-byte item, otherwise the first byte) becomes the
// address of its definition table entry. Codes of 128 and above give offsets beyond the table.
void def_entry(Machine& m) {
  uint16_t c;
  if (top_length(m) == 2) {
    c = first_word(m);
  } else {
    reserve_top(m, 2);
    c = first_byte(m);
  }
  m.set_word(top_begin(m), uint16_t(m.word(m.lay.def_table_addr) + 2 * c));
  set_length(m, 2);
}

uint16_t op_def(Machine& m, uint16_t ret) {
  def_entry(m);
  return ret;
}

// g, u, y: push the byte or word at A; u and y first advance A's offset by 1 or 2.
template <unsigned Width, uint16_t Step>
uint16_t op_fetch(Machine& m, uint16_t ret) {
  Address a;
  if (!address_segment(m, a)) return ret;
  if constexpr (Step != 0) m.set_word(top_begin(m), uint16_t(a.off + Step));
  if constexpr (Width == 1) {
    const uint8_t v = m.mem.read8(a.seg, a.off);
    push_bytes(m, &v, 1);
  } else {
    push_word(m, m.mem.read16(a.seg, a.off));
  }
  return ret;
}

// r: A is replaced by the word stored at A.
uint16_t op_r(Machine& m, uint16_t ret) {
  Address a;
  if (!address_segment(m, a)) return ret;
  m.set_word(top_begin(m), m.mem.read16(a.seg, a.off));
  set_length(m, 2);
  return ret;
}

uint16_t op_def_r(Machine& m, uint16_t ret) {
  def_entry(m);
  return op_r(m, ret);
}

// G: A is replaced by a copy of the n bytes stored at A (n is the count item on top).
uint16_t op_G(Machine& m, uint16_t ret) {
  Address cnt;
  if (!take_address(m, cnt)) return ret;
  const uint16_t n = cnt.off;
  reserve_top(m, n);
  Address a;
  if (!address_segment(m, a)) return ret;
  const uint16_t b = top_begin(m);
  m.poll_work(n);
  m.mem.copy_forward(m.data_seg, b, a.seg, a.off, n);
  set_length(m, n);
  return ret;
}

// S: d's bytes are written at A, first byte first; both items go.
uint16_t op_S(Machine& m, uint16_t ret) {
  Address a;
  if (!take_address(m, a)) return ret;
  m.poll_work(top_length(m));
  m.mem.copy_forward(a.seg, a.off, m.data_seg, top_begin(m), top_length(m));
  lift(m);  // d the bottom item: an error is recorded and it stays; the bytes are written
  return ret;
}

// &S: & then S, the address item below the data item. Like every "X, then Y" pair, S runs
// even when & ends with an error; & refuses only when the item below is the empty bottom item
// (or there is no item below), so S then writes no bytes.
uint16_t op_xchg_S(Machine& m, uint16_t ret) {
  exchange(m);
  return op_S(m, ret);
}

uint16_t op_def_S(Machine& m, uint16_t ret) {
  def_entry(m);
  return op_S(m, ret);
}

// s: into a buffer whose capacity word C is at A: d's bytes go to A + 2 if C >= d's length.
// Too small: both items go and nothing is written.
uint16_t op_s(Machine& m, uint16_t ret) {
  Address a;
  if (!take_address(m, a)) return ret;
  const uint16_t cap = m.mem.read16(a.seg, a.off), d = top_begin(m), n = top_length(m);
  if (cap < n) {
    lift(m);
    return m.fail(ret, Rt::op_s, 0);
  }
  m.poll_work(n);
  m.mem.copy_forward(a.seg, uint16_t(a.off + 2), m.data_seg, d, n);
  lift(m);
  return ret;
}

// P: into a buffer whose capacity word C is at A: d's length goes to A + 2 and its bytes to
// A + 4 if C >= d's length + 2. Too small: only A goes, d stays, nothing is written.
uint16_t op_P(Machine& m, uint16_t ret) {
  Address a;
  if (!take_address(m, a)) return ret;
  const uint16_t cap = m.mem.read16(a.seg, a.off), d = top_begin(m), n = top_length(m);
  if (cap < uint32_t(n) + 2) return m.fail(ret, Rt::op_P, 0);
  m.mem.write16(a.seg, uint16_t(a.off + 2), n);
  m.poll_work(n);
  m.mem.copy_forward(a.seg, uint16_t(a.off + 4), m.data_seg, d, n);
  lift(m);
  return ret;
}

// v: d's bytes are written at A and A's offset advances past them; d goes, A stays. The copy
// runs from the lowest address up, so a destination one byte above the source repeats it.
uint16_t op_v(Machine& m, uint16_t ret) {
  const uint16_t d = top_begin(m), n = top_length(m);
  if (!lift(m)) return ret;  // the error is recorded; nothing has changed
  Address a;
  if (!address_segment(m, a)) return ret;
  m.poll_work(n);
  m.mem.copy_forward(a.seg, a.off, m.data_seg, d, n);
  m.set_word(top_begin(m), uint16_t(a.off + n));
  return ret;
}

// The checks of s and P (each has one), in plain words.
constexpr CheckWords kWords[] = {
    {Rt::op_s, 0, "the buffer is too small for the item"},
    {Rt::op_P, 0, "the buffer is too small for the item and its length"},
};

}  // namespace

void install_memory_ops(HandlerTable& t) {
  t[unsigned(Rt::op_p)] = &op_p;
  t.fast_path(Rt::op_p) = pdl::fast::p();
  t[unsigned(Rt::op_c)] = &op_c;
  t.fast_path(Rt::op_c) = pdl::fast::c();
  t[unsigned(Rt::op_def)] = &op_def;
  t.fast_path(Rt::op_def) = pdl::fast::def();
  t[unsigned(Rt::op_g)] = &op_fetch<1, 0>;
  t.fast_path(Rt::op_g) = pdl::fast::g();
  t[unsigned(Rt::op_u)] = &op_fetch<1, 1>;
  t.fast_path(Rt::op_u) = pdl::fast::u();
  t[unsigned(Rt::op_y)] = &op_fetch<2, 2>;
  t.fast_path(Rt::op_y) = pdl::fast::y();
  t[unsigned(Rt::op_r)] = &op_r;
  t.fast_path(Rt::op_r) = pdl::fast::r();
  t[unsigned(Rt::op_G)] = &op_G;
  t.fast_path(Rt::op_G) = pdl::fast::G();
  t[unsigned(Rt::op_S)] = &op_S;
  t.fast_path(Rt::op_S) = pdl::fast::S();
  t[unsigned(Rt::op_s)] = &op_s;
  t.fast_path(Rt::op_s) = pdl::fast::s();
  t[unsigned(Rt::op_P)] = &op_P;
  t.fast_path(Rt::op_P) = pdl::fast::P();
  t[unsigned(Rt::op_v)] = &op_v;
  t.fast_path(Rt::op_v) = pdl::fast::v();
  t[unsigned(Rt::op_def_r)] = &op_def_r;
  t.fast_path(Rt::op_def_r) = pdl::fast::def_r();
  t[unsigned(Rt::op_def_S)] = &op_def_S;
  t.fast_path(Rt::op_def_S) = pdl::fast::def_S();
  t[unsigned(Rt::op_xchg_S)] = &op_xchg_S;
  t.fast_path(Rt::op_xchg_S) = pdl::fast::xchg_S();
  t.add_checks(kWords);
}

}  // namespace tav
