// Changing the workspace text and copying it out: f, e, I, D, Q and the pairs Iz, I<, QD.
#include "pdl/pdl.h"
#include "workspace/workspace.h"

namespace tav::ws {

namespace {

// Moves the tail down over the window and empties the window at its start.
void erase_window(Machine& m, const Desc& d) {
  const uint16_t n = d.window_length();
  if (n == 0) return;
  m.mem.copy_move(d.ws_seg, d.win_begin, d.ws_seg, d.win_end, uint16_t(d.text_end - d.win_end));
  m.set_word(m.lay.text_end, uint16_t(d.text_end - n));
  m.set_word(m.lay.win_end, d.win_begin);
}

}  // namespace

bool erase(Machine& m, Rt who) {
  Desc d;
  if (!checked(m, who, d)) return false;
  erase_window(m, d);
  return true;
}

bool delete_window(Machine& m) {
  const Desc d = load(m);
  if (!d.ordered()) return false;
  erase_window(m, d);
  return true;
}

bool insert(Machine& m, Rt who) {
  Desc d;
  if (!checked(m, who, d)) return false;
  const uint16_t n = pdl::top_length(m), item = pdl::top_begin(m);
  d.win_begin = d.win_end;  // the insertion point is the old window end
  if (n != 0) {
    if (d.room() < n) m.overflow_stop("WS");
    const uint16_t seg = d.ws_seg;
    m.mem.copy_move(seg, uint16_t(d.win_end + n), seg, d.win_end,
                    uint16_t(d.text_end - d.win_end));
    m.mem.copy_move(seg, d.win_end, m.data_seg, item, n);
    d.win_end = uint16_t(d.win_end + n);
    d.text_end = uint16_t(d.text_end + n);
  }
  store(m, d);
  pdl::lift(m);
  return true;
}

bool copy_out(Machine& m, Rt who) {
  Desc d;
  if (!checked(m, who, d)) return false;
  const uint16_t n = d.window_length();
  const uint16_t b = pdl::open_item(m, n);
  m.mem.copy_move(m.data_seg, b, d.ws_seg, d.win_begin, n);
  pdl::set_length(m, n);
  return true;
}

namespace {

// f: the item overwrites the start of the window, which then begins after it; the item stays.
uint16_t op_f(Machine& m, uint16_t ret) {
  Desc d;
  if (!checked(m, Rt::op_f, d)) return ret;
  const uint16_t n = pdl::top_length(m), item = pdl::top_begin(m);
  if (d.window_length() < n) {
    pdl::lift(m);
    return ret;
  }
  m.mem.copy_move(d.ws_seg, d.win_begin, m.data_seg, item, n);
  m.set_word(m.lay.win_begin, uint16_t(d.win_begin + n));
  return yes(ret);
}

// e: n bytes of the room join the text and become the window, as the memory holds them.
uint16_t op_e(Machine& m, uint16_t ret) {
  Desc d;
  if (!checked(m, Rt::op_e, d)) return ret;
  const uint16_t n = pdl::take_word(m);
  const uint32_t end = uint32_t(d.text_end) + n;
  if (end > d.ws_limit) {
    pdl::push_word(m, uint16_t(end - d.ws_limit));
    return ret;
  }
  set_window(m, d.text_end, uint16_t(end));
  m.set_word(m.lay.text_end, uint16_t(end));
  return yes(ret);
}

uint16_t op_I(Machine& m, uint16_t ret) {
  insert(m, Rt::op_I);
  return ret;
}
uint16_t op_D(Machine& m, uint16_t ret) {
  erase(m, Rt::op_D);
  return ret;
}
uint16_t op_Q(Machine& m, uint16_t ret) {
  copy_out(m, Rt::op_Q);
  return ret;
}
uint16_t op_Iz(Machine& m, uint16_t ret) {
  if (insert(m, Rt::op_Iz)) to_win_end(m, Rt::op_Iz);
  return ret;
}
uint16_t op_Ilt(Machine& m, uint16_t ret) {
  if (insert(m, Rt::op_Ilt)) narrow(m, Rt::op_Ilt);
  return ret;
}
uint16_t op_QD(Machine& m, uint16_t ret) {
  if (copy_out(m, Rt::op_QD)) erase(m, Rt::op_QD);
  return ret;
}

}  // namespace

void install_edit(HandlerTable& t) {
  t[unsigned(Rt::op_f)] = &op_f;
  t[unsigned(Rt::op_e)] = &op_e;
  t[unsigned(Rt::op_I)] = &op_I;
  t[unsigned(Rt::op_D)] = &op_D;
  t[unsigned(Rt::op_Q)] = &op_Q;
  t[unsigned(Rt::op_Iz)] = &op_Iz;
  t[unsigned(Rt::op_Ilt)] = &op_Ilt;
  t[unsigned(Rt::op_QD)] = &op_QD;
}

}  // namespace tav::ws
