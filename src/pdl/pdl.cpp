// Pushdown list operations and its structural operators: L, LL, &, &L, |, pG, = and ?.
#include "pdl/pdl.h"

#include <utility>

#include "pdl/fast_paths.h"
#include "pdl/item_bytes.h"
#include "pdl/item_fast_paths.h"

namespace tav::pdl {

uint16_t reserve_top(Machine& m, uint32_t n) {
  const uint32_t end = uint32_t(top_begin(m)) + n;
  if (end > uint32_t(pdl_limit(m)) - 1) m.overflow_stop(ovfl::kPdl);
  return uint16_t(end);
}

void push_bytes(Machine& m, const uint8_t* bytes, uint16_t n) {
  uint16_t b = open_item(m, n);
  m.mem.write_block(m.data_seg, b, bytes, n);
  set_top_end(m, uint16_t(b + n));
}

// Every caller copies from outside the free space (or from below the new item), where a
// forward copy equals a plain one and needs no buffer, also when it wraps.
void push_copy(Machine& m, uint16_t seg, uint16_t off, uint16_t n) {
  uint16_t b = open_item(m, n);
  // A short source that does not wrap: a forward byte loop is exactly what copy_forward does
  // (the new item itself never wraps: it ends below pdl_limit), without its set-up.
  if (n <= 8 && pc::Memory::contiguous(seg, off) >= n) {
    uint8_t* const d = m.data_host(b);
    const uint8_t* const s = m.mem.host(seg, off);
    if (n == 2) {  // the usual word item
      d[0] = s[0];
      d[1] = s[1];
    } else {
      for (uint16_t i = 0; i < n; ++i) d[i] = s[i];
    }
  } else {
    m.poll_work(n);
    m.mem.copy_forward(m.data_seg, b, seg, off, n);
  }
  set_top_end(m, uint16_t(b + n));
}

uint16_t take_word(Machine& m) {
  uint16_t w = first_word(m);
  lift(m);
  return w;
}

bool address_segment(Machine& m, Address& a) {
  const uint16_t n = top_length(m), tb = top_begin(m);
  if (n == 2) {
    a = {m.word(tb), m.data_seg};
    return true;
  }
  if (n == 4) {
    a = {m.word(tb), m.word(uint16_t(tb + 2))};
    return true;
  }
  m.record(Rt::address_segment);
  return false;
}

bool take_address(Machine& m, Address& a) {
  if (!address_segment(m, a)) return false;
  lift(m);
  return true;
}

bool exchange(Machine& m) {
  const uint16_t sb = top_begin(m), lb = top_length(m), te = top_end(m);
  const uint16_t sa = m.word(uint16_t(sb - 2));
  if (sa == 0) {  // b is the bottom item
    m.record(Rt::op_xchg, 0);
    return false;
  }
  const uint16_t la = uint16_t(sb - 2 - sa);
  if (la == 0 && m.word(uint16_t(sa - 2)) == 0) {  // a is the empty bottom item
    m.record(Rt::op_xchg, 1);
    return false;
  }
  const uint16_t ds = m.data_seg;
  if (la == lb) {                   // swap in place; needs no room
    if (la == 2 && sa <= 0xFFFA) {  // two words, all 6 bytes contiguous on the host
      uint8_t* const p = m.data_host(sa);
      const uint16_t x = Machine::load16(p), y = Machine::load16(p + 4);
      Machine::store16(p, y);
      Machine::store16(p + 4, x);
      return true;
    }
    const uint16_t gap = uint16_t(sb - sa);
    m.poll_work(la);
    with_data_bytes(m, sa, size_t(gap) + lb, [&](auto p) {
      for (uint16_t i = 0; i < la; ++i) std::swap(p[i], p[gap + i]);
    });
    return true;
  }
  // a goes to the scratch item above the top, b down to sa, then a after b's new link word.
  // Every destination lies below its source, so forward copies are exact.
  const uint16_t scratch = open_item(m, la);
  m.poll_work(uint32_t(la) + lb);
  m.mem.copy_forward(ds, scratch, ds, sa, la);
  m.mem.copy_forward(ds, sa, ds, sb, lb);
  m.set_word(uint16_t(sa + lb), sa);
  m.mem.copy_forward(ds, uint16_t(sa + lb + 2), ds, scratch, la);
  set_top_begin(m, uint16_t(sa + lb + 2));
  set_top_end(m, te);
  return true;
}

namespace {

uint16_t op_L(Machine& m, uint16_t ret) {
  lift(m);
  return ret;
}

uint16_t op_LL(Machine& m, uint16_t ret) {
  lift(m);
  lift(m);
  return ret;
}

uint16_t op_xchg(Machine& m, uint16_t ret) {
  exchange(m);
  return ret;
}

// Drop the item below the top and keep the top item: b's bytes move down into a's place.
uint16_t op_xchgL(Machine& m, uint16_t ret) {
  const uint16_t sb = top_begin(m), lb = top_length(m);
  if (!lift(m)) return ret;
  if (!lift(m)) {  // a is the bottom item: put b back on top
    set_top_begin(m, sb);
    set_top_end(m, uint16_t(sb + lb));
    return ret;
  }
  push_copy(m, m.data_seg, sb, lb);  // opens the item where a's link word was
  return ret;
}

// Join the top item to the one below it.
uint16_t op_cat(Machine& m, uint16_t ret) {
  const uint16_t sb = top_begin(m), lb = top_length(m);
  if (!lift(m)) return ret;
  const uint16_t dst = uint16_t(sb - 2);
  m.poll_work(lb);
  m.mem.copy_forward(m.data_seg, dst, m.data_seg, sb, lb);
  set_top_end(m, uint16_t(dst + lb));
  return ret;
}

uint16_t op_pG(Machine& m, uint16_t ret) {
  // A 2-byte top item whose word does not wrap: push_copy's steps for one word, inline.
  const uint16_t tb = top_begin(m);
  if (top_length(m) == 2 && tb != 0xFFFF) {
    const uint16_t nb = open_item(m, 2);
    uint8_t* const d = m.data_host(nb);
    const uint8_t* const s = m.data_host(tb);
    d[0] = s[0];
    d[1] = s[1];
    set_top_end(m, uint16_t(nb + 2));
    return ret;
  }
  push_copy(m, m.data_seg, top_begin(m), top_length(m));
  return ret;
}

// Equality of the top two items; both consumed when equal, only the top one otherwise.
uint16_t op_eq(Machine& m, uint16_t ret) {
  const uint16_t sb = top_begin(m), lb = top_length(m);
  lift(m);  // at the bottom item the test goes on with it in both roles
  const uint16_t sa = top_begin(m);
  if (top_length(m) != lb) return ret;
  m.poll_work(lb);
  if (!m.mem.equal(m.data_seg, sa, m.data_seg, sb, lb)) return ret;
  lift(m);
  return yes(ret);
}

// Move a recorded error place onto the PDL.
uint16_t op_err(Machine& m, uint16_t ret) {
  const uint16_t e = m.word(m.lay.error_site);
  if (e == 0) return ret;
  push_word(m, e);
  m.set_word(m.lay.error_site, 0);
  return yes(ret);
}

uint16_t lift_true_exit(Machine& m, uint16_t ret) {
  lift(m);
  return yes(ret);
}

// The checks of the pushdown list's own routines, in plain words.
constexpr CheckWords kWords[] = {
    {Rt::lift, 0, "the PDL holds only its bottom item, which cannot be lifted"},
    {Rt::take_word, 0, "the PDL holds only its bottom item"},
    {Rt::address_segment, 0, "the address item is neither 2 nor 4 bytes long"},
    {Rt::op_xchg, 0, "the PDL holds only its bottom item: there is nothing to exchange it with"},
    {Rt::op_xchg, 1, "the item below is the empty bottom item"},
};

}  // namespace
}  // namespace tav::pdl

namespace tav {

void install_pdl(HandlerTable& t) {
  using namespace pdl;
  t[unsigned(Rt::op_L)] = &op_L;
  t.fast_path(Rt::op_L) = fast::L();
  t[unsigned(Rt::op_LL)] = &op_LL;
  t.fast_path(Rt::op_LL) = fast::LL();
  t[unsigned(Rt::op_xchg)] = &op_xchg;
  t.fast_path(Rt::op_xchg) = fast::xchg();
  t[unsigned(Rt::op_xchgL)] = &op_xchgL;
  t.fast_path(Rt::op_xchgL) = fast::xchgL();
  t[unsigned(Rt::op_cat)] = &op_cat;
  t.fast_path(Rt::op_cat) = fast::cat();
  t[unsigned(Rt::op_pG)] = &op_pG;
  t.fast_path(Rt::op_pG) = fast::pG();
  t[unsigned(Rt::op_eq)] = &op_eq;
  t.fast_path(Rt::op_eq) = fast::eq();
  t[unsigned(Rt::op_err)] = &op_err;
  t.fast_path(Rt::op_err) = fast::err();
  t[unsigned(Rt::lift_true_exit)] = &lift_true_exit;
  t.add_checks(kWords);
  fast::install_item_copies(t);  // pG and & on the real programs' items first
}

}  // namespace tav
