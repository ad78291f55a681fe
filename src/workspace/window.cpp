// The window operators: A, B, a, b, J, j, z, Z, q, qL, Y and the pairs JZ, Jj, jJ.
#include "pdl/pdl.h"
#include "workspace/workspace.h"

namespace tav::ws {

void to_text_begin(Machine& m, Rt who) {  // J
  Desc d;
  if (checked(m, who, d)) m.set_word(m.lay.win_begin, d.text_begin);
}
void to_win_begin(Machine& m, Rt who) {  // j
  Desc d;
  if (checked(m, who, d)) m.set_word(m.lay.win_end, d.win_begin);
}
void to_win_end(Machine& m, Rt who) {  // z
  Desc d;
  if (checked(m, who, d)) m.set_word(m.lay.win_begin, d.win_end);
}
void to_text_end(Machine& m, Rt who) {  // Z
  Desc d;
  if (checked(m, who, d)) m.set_word(m.lay.win_end, d.text_end);
}

namespace {

// A: the window start moves one byte on; an empty window moves as a whole.
uint16_t op_A(Machine& m, uint16_t ret) {
  Desc d;
  if (!checked(m, Rt::op_A, d) || d.win_begin == d.text_end) return ret;
  const uint16_t b = uint16_t(d.win_begin + 1);
  set_window(m, b, d.win_end < b ? b : d.win_end);
  return yes(ret);
}

// B: the window start moves one byte back; the window end stays.
uint16_t op_B(Machine& m, uint16_t ret) {
  Desc d;
  if (!checked(m, Rt::op_B, d) || d.win_begin == d.text_begin) return ret;
  m.set_word(m.lay.win_begin, uint16_t(d.win_begin - 1));
  return yes(ret);
}

// a: the window becomes n bytes long from its start; without n bytes of text the excess is
// pushed.
uint16_t op_a(Machine& m, uint16_t ret) {
  Desc d;
  if (!checked(m, Rt::op_a, d)) return ret;
  const uint16_t n = pdl::take_word(m);
  const uint32_t end = uint32_t(d.win_begin) + n;
  if (end > d.text_end) {
    pdl::push_word(m, uint16_t(end - d.text_end));
    return ret;
  }
  m.set_word(m.lay.win_end, uint16_t(end));
  return yes(ret);
}

// b: the window becomes the n bytes before its end.
uint16_t op_b(Machine& m, uint16_t ret) {
  Desc d;
  if (!checked(m, Rt::op_b, d)) return ret;
  const uint16_t n = pdl::take_word(m);
  if (n > uint16_t(d.win_end - d.text_begin)) return ret;
  m.set_word(m.lay.win_begin, uint16_t(d.win_end - n));
  return yes(ret);
}

uint16_t op_J(Machine& m, uint16_t ret) {
  to_text_begin(m, Rt::op_J);
  return ret;
}
uint16_t op_j(Machine& m, uint16_t ret) {
  to_win_begin(m, Rt::op_j);
  return ret;
}
uint16_t op_z(Machine& m, uint16_t ret) {
  to_win_end(m, Rt::op_z);
  return ret;
}
uint16_t op_Z(Machine& m, uint16_t ret) {
  to_text_end(m, Rt::op_Z);
  return ret;
}
uint16_t op_JZ(Machine& m, uint16_t ret) {
  to_text_begin(m, Rt::op_JZ);
  to_text_end(m, Rt::op_JZ);
  return ret;
}
uint16_t op_Jj(Machine& m, uint16_t ret) {
  to_text_begin(m, Rt::op_Jj);
  to_win_begin(m, Rt::op_Jj);
  return ret;
}
uint16_t op_jJ(Machine& m, uint16_t ret) {
  to_win_begin(m, Rt::op_jJ);
  to_text_begin(m, Rt::op_jJ);
  return ret;
}

// Pushes the address item of the window start: two 2-byte items (win_begin, ws_seg) joined
// into one 4-byte item, as | joins them, so the PD check is the one of the two pushes.
void push_window_place(Machine& m, const Desc& d) {
  pdl::push_word(m, d.win_begin);
  pdl::push_word(m, d.ws_seg);
  const uint16_t first = pdl::link(m);
  m.set_word(uint16_t(first + 2), d.ws_seg);  // over the second item's link word
  pdl::set_top_begin(m, first);
  pdl::set_top_end(m, uint16_t(first + 4));
}

uint16_t op_q(Machine& m, uint16_t ret) {
  Desc d;
  if (!checked(m, Rt::op_q, d)) return ret;
  push_window_place(m, d);
  pdl::push_word(m, d.window_length());
  return ret;
}

uint16_t op_qL(Machine& m, uint16_t ret) {
  Desc d;
  if (checked(m, Rt::op_qL, d)) push_window_place(m, d);
  return ret;
}

// Y: the window goes back to a place given by a 4-byte address item (its start only) or a
// 6-byte window item (start and length). The item is lifted in every case.
uint16_t op_Y(Machine& m, uint16_t ret) {
  Desc d;
  if (!checked(m, Rt::op_Y, d)) return ret;
  const uint16_t len = pdl::top_length(m), tb = pdl::top_begin(m);
  const uint16_t o = m.word(tb), s = m.word(uint16_t(tb + 2)), n = m.word(uint16_t(tb + 4));
  pdl::lift(m);
  if ((len != 4 && len != 6) || s != d.ws_seg) return ret;
  if (len == 4) {
    if (o < d.text_begin)
      m.set_word(m.lay.win_begin, d.text_begin);
    else if (o > d.text_end)
      set_window(m, d.text_end, d.text_end);
    else if (o > d.win_end)
      set_window(m, o, o);
    else
      m.set_word(m.lay.win_begin, o);
    return yes(ret);
  }
  if (o < d.text_begin || uint32_t(o) + n > d.text_end) return ret;
  set_window(m, o, uint16_t(o + n));
  return yes(ret);
}

}  // namespace

bool window(const Machine& m, Window& w) {
  const Desc d = load(m);
  if (!d.ordered()) return false;
  w = {d.ws_seg, d.win_begin, d.window_length()};
  return true;
}

void install_window(HandlerTable& t) {
  t[unsigned(Rt::op_A)] = &op_A;
  t[unsigned(Rt::op_B)] = &op_B;
  t[unsigned(Rt::op_a)] = &op_a;
  t[unsigned(Rt::op_b)] = &op_b;
  t[unsigned(Rt::op_J)] = &op_J;
  t[unsigned(Rt::op_j)] = &op_j;
  t[unsigned(Rt::op_z)] = &op_z;
  t[unsigned(Rt::op_Z)] = &op_Z;
  t[unsigned(Rt::op_JZ)] = &op_JZ;
  t[unsigned(Rt::op_Jj)] = &op_Jj;
  t[unsigned(Rt::op_jJ)] = &op_jJ;
  t[unsigned(Rt::op_q)] = &op_q;
  t[unsigned(Rt::op_qL)] = &op_qL;
  t[unsigned(Rt::op_Y)] = &op_Y;
}

}  // namespace tav::ws
