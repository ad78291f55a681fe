// The window operators: A, B, a, b, J, j, z, Z, q, qL, Y and the pairs JZ, Jj, jJ.
#include "pdl/pdl.h"
#include "pdl/upper.h"
#include "workspace/fast_paths.h"
#include "workspace/workspace.h"

namespace tav::ws {

namespace {

// One end of the window (its start, or its end when `end`) takes the value of descriptor word
// `from`.
bool move_window_end(Machine& m, Rt who, bool end, uint16_t Desc::*from) {
  Desc d;
  if (!checked(m, who, d)) return false;
  m.set_word(end ? m.lay.win_end : m.lay.win_begin, d.*from);
  return true;
}

}  // namespace

bool to_text_begin(Machine& m, Rt who) { return move_window_end(m, who, false, &Desc::text_begin); }
bool to_win_begin(Machine& m, Rt who) { return move_window_end(m, who, true, &Desc::win_begin); }
bool to_win_end(Machine& m, Rt who) { return move_window_end(m, who, false, &Desc::win_end); }
bool to_text_end(Machine& m, Rt who) { return move_window_end(m, who, true, &Desc::text_end); }

bool take_count_to(Machine& m, uint16_t from, uint16_t limit, uint16_t& end) {
  const uint32_t sum = uint32_t(from) + pdl::take_word(m);
  end = uint16_t(sum);
  if (sum <= limit) return true;
  pdl::push_word(m, uint16_t(sum - limit));
  return false;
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
  uint16_t end;
  if (!checked(m, Rt::op_a, d) || !take_count_to(m, d.win_begin, d.text_end, end)) return ret;
  m.set_word(m.lay.win_end, end);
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

// Qm: the workspace window's text goes to the upper stack without passing through an item.
uint16_t op_Qm(Machine& m, uint16_t ret) {
  // A descriptor out of order has no window to move: an error, as for the workspace operators.
  Window w{};
  if (!window(m, w)) return m.fail(ret, Rt::op_Qm, 0);
  if (uint32_t(pdl::top_end(m)) + w.length + 3 >= pdl::pdl_limit(m)) m.overflow_stop(ovfl::kPdl);
  pdl::push_entry(m, w.seg, w.off, w.length);
  return ret;
}

// The one check of Qm, in plain words.
constexpr CheckWords kWords[] = {
    {Rt::op_Qm, 0, "the workspace descriptor's offsets are out of order: there is no window"},
};

void install_window(HandlerTable& t) {
  t.add_checks(kWords);
  t[unsigned(Rt::op_Qm)] = &op_Qm;
  t[unsigned(Rt::op_A)] = &op_A;
  t[unsigned(Rt::op_B)] = &op_B;
  t[unsigned(Rt::op_a)] = &op_a;
  t[unsigned(Rt::op_b)] = &op_b;
  t[unsigned(Rt::op_J)] = &plain<Rt::op_J, to_text_begin>;
  t.fast_path(Rt::op_J) = fast::J();
  t[unsigned(Rt::op_j)] = &plain<Rt::op_j, to_win_begin>;
  t.fast_path(Rt::op_j) = fast::j();
  t[unsigned(Rt::op_z)] = &plain<Rt::op_z, to_win_end>;
  t.fast_path(Rt::op_z) = fast::z();
  t[unsigned(Rt::op_Z)] = &plain<Rt::op_Z, to_text_end>;
  t.fast_path(Rt::op_Z) = fast::Z();
  t[unsigned(Rt::op_JZ)] = &plain_pair<Rt::op_JZ, to_text_begin, to_text_end>;
  t.fast_path(Rt::op_JZ) = fast::JZ();
  t[unsigned(Rt::op_Jj)] = &plain_pair<Rt::op_Jj, to_text_begin, to_win_begin>;
  t.fast_path(Rt::op_Jj) = fast::Jj();
  t[unsigned(Rt::op_jJ)] = &plain_pair<Rt::op_jJ, to_win_begin, to_text_begin>;
  t.fast_path(Rt::op_jJ) = fast::jJ();
  t[unsigned(Rt::op_q)] = &op_q;
  t[unsigned(Rt::op_qL)] = &op_qL;
  t[unsigned(Rt::op_Y)] = &op_Y;
}

}  // namespace tav::ws
