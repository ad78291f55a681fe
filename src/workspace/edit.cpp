// Changing the workspace text and copying it out: f, e, I, D, Q and the pairs Iz, I<, QD.
#include "pdl/pdl.h"
#include "workspace/fast_paths.h"
#include "workspace/workspace.h"

namespace tav::ws {

namespace {

// Moves the tail down over the window and empties the window at its start.
void erase_window(Machine& m, const Desc& d) {
  const uint16_t n = d.window_length();
  if (n == 0) return;
  m.poll_work(uint16_t(d.text_end - d.win_end));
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
    if (d.room() < n) m.overflow_stop(ovfl::kWorkspace);
    const uint16_t seg = d.ws_seg;
    m.poll_work(uint32_t(d.text_end - d.win_end) + n);
    m.mem.copy_move(seg, uint16_t(d.win_end + n), seg, d.win_end, uint16_t(d.text_end - d.win_end));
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
  m.poll_work(n);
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
  m.poll_work(n);
  m.mem.copy_move(d.ws_seg, d.win_begin, m.data_seg, item, n);
  m.set_word(m.lay.win_begin, uint16_t(d.win_begin + n));
  return yes(ret);
}

// e: n bytes of the room join the text and become the window, as the memory holds them.
uint16_t op_e(Machine& m, uint16_t ret) {
  Desc d;
  uint16_t end;
  if (!checked(m, Rt::op_e, d) || !take_count_to(m, d.text_end, d.ws_limit, end)) return ret;
  set_window(m, d.text_end, end);
  m.set_word(m.lay.text_end, end);
  return yes(ret);
}

}  // namespace

void install_edit(HandlerTable& t) {
  t[unsigned(Rt::op_f)] = &op_f;
  t[unsigned(Rt::op_e)] = &op_e;
  t[unsigned(Rt::op_I)] = &plain<Rt::op_I, insert>;
  t.fast_path(Rt::op_I) = fast::I();
  t[unsigned(Rt::op_D)] = &plain<Rt::op_D, erase>;
  t[unsigned(Rt::op_Q)] = &plain<Rt::op_Q, copy_out>;
  t.fast_path(Rt::op_Q) = fast::Q();
  t[unsigned(Rt::op_Iz)] = &plain_pair<Rt::op_Iz, insert, to_win_end>;
  t.fast_path(Rt::op_Iz) = fast::Iz();
  t[unsigned(Rt::op_Ilt)] = &plain_pair<Rt::op_Ilt, insert, narrow>;
  t[unsigned(Rt::op_QD)] = &plain_pair<Rt::op_QD, copy_out, erase>;
}

}  // namespace tav::ws
