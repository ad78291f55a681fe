// The workspace descriptor and the helpers that other subsystems use on the workspace text.
#pragma once

#include <cstdint>

#include "machine/machine.h"

namespace tav::ws {

// The six descriptor words, in the order they stand in the data area (w copies them as one
// 12-byte block).
struct Desc {
  uint16_t text_begin, win_begin, win_end, text_end, ws_limit, ws_seg;

  bool operator==(const Desc&) const = default;

  // text_begin <= win_begin <= win_end <= text_end <= ws_limit. A descriptor restored by w may
  // break it; the operators then refuse to work rather than touch memory on its say-so.
  bool ordered() const {
    return text_begin <= win_begin && win_begin <= win_end && win_end <= text_end &&
           text_end <= ws_limit;
  }
  uint16_t window_length() const { return uint16_t(win_end - win_begin); }
  uint16_t room() const { return uint16_t(ws_limit - text_end); }
};

inline Desc load(const Machine& m) {
  const Layout& l = m.lay;
  return {m.word(l.text_begin), m.word(l.win_begin), m.word(l.win_end),
          m.word(l.text_end),   m.word(l.ws_limit),  m.word(l.ws_seg)};
}
inline void store(Machine& m, const Desc& d) {
  const Layout& l = m.lay;
  m.set_word(l.text_begin, d.text_begin);
  m.set_word(l.win_begin, d.win_begin);
  m.set_word(l.win_end, d.win_end);
  m.set_word(l.text_end, d.text_end);
  m.set_word(l.ws_limit, d.ws_limit);
  m.set_word(l.ws_seg, d.ws_seg);
}
// Check 0 of every workspace routine: the descriptor is out of order.
constexpr unsigned kOrderCheck = 0;

// Loads the descriptor into d; when it is out of order records an error against `who` and
// returns false, and the operator ends without any effect.
inline bool checked(Machine& m, Rt who, Desc& d) {
  d = load(m);
  if (d.ordered()) return true;
  m.record(who, kOrderCheck);
  return false;
}

// Where a predicate continues: the true exit or its return address.

inline void set_window(Machine& m, uint16_t begin, uint16_t end) {
  m.set_word(m.lay.win_begin, begin);
  m.set_word(m.lay.win_end, end);
}

// Deletes the window's bytes as D does (the tail moves down, the window becomes empty at its
// start). Returns false and changes nothing when the descriptor is out of order.
bool delete_window(Machine& m);

// The window's place and length, for operators of other subsystems that read it (Qm). False when
// the descriptor is out of order.
struct Window {
  uint16_t seg, off, length;
};
bool window(const Machine& m, Window& w);

// The count operand of a and e: takes a count n (lifting its item) and gives end = from + n.
// When that passes `limit` (a sum past 65,535 passes it too) pushes the excess,
// (from + n - limit) modulo 65536, as a 2-byte item and gives false.
bool take_count_to(Machine& m, uint16_t from, uint16_t limit, uint16_t& end);

// Installers of the workspace's parts; install_workspace calls them all.
void install_window(HandlerTable& t);
void install_levels(HandlerTable& t);
void install_search(HandlerTable& t);
void install_edit(HandlerTable& t);

// Core of the operators, shared by the single operators and the fused pairs. Each works on the
// descriptor as it stands, records errors against `who` (the routine the program called) and
// gives its outcome; a core that cannot fail otherwise gives false only for a descriptor out of
// order.
bool to_text_begin(Machine& m, Rt who);  // J
bool to_win_begin(Machine& m, Rt who);   // j
bool to_win_end(Machine& m, Rt who);     // z
bool to_text_end(Machine& m, Rt who);    // Z
bool narrow(Machine& m, Rt who);         // <  (stops with "WS" without 4 bytes of room)
bool widen(Machine& m, Rt who);          // >
bool match(Machine& m, Rt who);          // E
bool find(Machine& m, Rt who);           // F
bool erase(Machine& m, Rt who);          // D
bool insert(Machine& m, Rt who);         // I
bool copy_out(Machine& m, Rt who);       // Q

// Routines made of the cores. A plain operator returns normally; in a plain pair the second core
// runs also when the first has failed (as two operators in a row would). A predicate's outcome
// is its core's; in a predicate pair the second core runs only when the first succeeds, and the
// outcome is the first one's.
using Core = bool (*)(Machine&, Rt);
template <Rt who, Core op>
uint16_t plain(Machine& m, uint16_t ret) {
  op(m, who);
  return ret;
}
template <Rt who, Core first, Core second>
uint16_t plain_pair(Machine& m, uint16_t ret) {
  first(m, who);
  second(m, who);
  return ret;
}
template <Rt who, Core op>
uint16_t predicate(Machine& m, uint16_t ret) {
  return outcome(ret, op(m, who));
}
template <Rt who, Core first, Core second>
uint16_t predicate_pair(Machine& m, uint16_t ret) {
  if (!first(m, who)) return ret;
  second(m, who);
  return yes(ret);
}

}  // namespace tav::ws

namespace tav {
// The handlers of the workspace's routines.
void install_workspace(HandlerTable& t);
}  // namespace tav
