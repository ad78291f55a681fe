// The upper stack above pdl_limit and the saved machine state of h.
#include "pdl/upper.h"

#include <algorithm>

#include "pdl/fast_paths.h"
#include "pdl/pdl.h"

namespace tav {

namespace {

using namespace pdl;

constexpr uint16_t kEmptyMark = 0xFFFF;  // the length word of the sentinel: no entries
constexpr uint16_t kSnapshotBytes = 20;  // ten register words
constexpr unsigned kSavedWords = 11;     // the snapshot and the return word above it

void set_pdl_limit(Machine& m, uint16_t v) { m.set_word(m.lay.pdl_limit, v); }

std::vector<SavedState>& saves(Machine& m) { return m.state<UpperSaves>().live; }

// m: the top item moves to the upper stack.
uint16_t op_m(Machine& m, uint16_t ret) {
  const uint16_t b = top_begin(m), len = top_length(m);
  if (!lift(m)) return ret;
  // The lifted item freed len + 2 bytes, so the entry needs no room check.
  push_entry(m, m.data_seg, b, len);
  return ret;
}

// n: the newest entry comes back as a new top item.
uint16_t op_n(Machine& m, uint16_t ret) {
  const uint16_t b = open_item(m, 0);
  set_top_end(m, b);
  const uint16_t lim = pdl_limit(m), len = m.word(lim);
  if (len == kEmptyMark) return m.fail(ret, Rt::op_n, 0);  // the empty item stays
  // The bytes move down into space the entry held, so no further room is needed.
  m.poll_work(len);
  m.mem.copy_move(m.data_seg, b, m.data_seg, uint16_t(lim + 2), len);
  set_top_end(m, uint16_t(b + len));
  set_pdl_limit(m, uint16_t(lim + len + 2));
  return ret;
}

// nL: the newest entry is dropped.
uint16_t op_nL(Machine& m, uint16_t ret) {
  const uint16_t lim = pdl_limit(m), len = m.word(lim);
  if (len == kEmptyMark) return m.fail(ret, Rt::op_nL, 0);
  set_pdl_limit(m, uint16_t(lim + len + 2));
  return ret;
}

uint16_t op_l(Machine& m, uint16_t ret) {
  push_word(m, pdl_limit(m));
  return ret;
}

// ---- h ----

// Error places of h's checks.
enum HCheck : unsigned {
  kNothingToTake = 0,  // the bottom item, or a 2-byte item right above it
  kNotStateItem = 1,   // the item that must be a state item is not 4 bytes long
  kWrongSegment = 2,   // its segment is not the machine stack's
  kOutsideStack = 3,   // its snapshot does not lie inside the stack area under the host's frame
  kBelowCurrent = 4,   // its stack pointer is below the current one: that level has returned
  kNotLive = 5,        // no save made it, or the snapshot there has been taken or overwritten
};

// The checks of n, nL (each has one) and h, in plain words.
constexpr CheckWords kWords[] = {
    {Rt::op_n, 0, "the upper stack is empty"},
    {Rt::op_nL, 0, "the upper stack is empty"},
    {Rt::op_h, kNothingToTake,
     "there is no item to take (only the bottom item, or a 2-byte item on it)"},
    {Rt::op_h, kNotStateItem, "the item is not a 4-byte state item"},
    {Rt::op_h, kWrongSegment, "the state item's segment is not the machine stack's"},
    {Rt::op_h, kOutsideStack, "the state item does not lie inside the machine stack"},
    {Rt::op_h, kBelowCurrent,
     "the state item lies below the current stack pointer (its level has returned)"},
    {Rt::op_h, kNotLive, "the saved state is no longer live"},
};

// Where the live part of the machine stack ends: the return word of the innermost host call,
// or the bottom word of the stack when no host call is running. A restore must leave the stack
// pointer at or below it.
uint32_t stack_ceiling(const Machine& m) {
  if (m.host_depth() != 0) return uint32_t(m.host_frame_sp()) - 2;
  const unsigned paras = std::min<unsigned>(uint16_t(m.opts.top_of_memory - m.stack_seg), 0x1000);
  return paras * 16u - 2;
}

void read_saved(const Machine& m, uint16_t sp, uint16_t (&w)[kSavedWords]) {
  for (unsigned i = 0; i < kSavedWords; ++i) w[i] = m.mem.read16(m.stack_seg, uint16_t(sp + 2 * i));
}

// Forgets the saves whose snapshots lie above the current stack pointer: their levels have
// returned or been left.
void prune_saves(Machine& m) {
  auto& v = saves(m);
  const uint16_t sp = m.cpu.sp();
  while (!v.empty() && v.back().sp < sp) v.pop_back();
}

// Checks the state item at data offset `at` of length `len`. Gives the index of its save in
// live_saves, or records the failing check and gives -1.
long check_state(Machine& m, uint16_t at, uint16_t len) {
  if (len != 4) return m.record(Rt::op_h, kNotStateItem), -1;
  const uint16_t seg = m.word(at), sp = m.word(uint16_t(at + 2));
  if (seg != m.stack_seg || m.cpu.ss() != m.stack_seg) return m.record(Rt::op_h, kWrongSegment), -1;
  if (sp < Machine::kStackReserve || uint32_t(sp) + kSnapshotBytes > stack_ceiling(m))
    return m.record(Rt::op_h, kOutsideStack), -1;
  if (sp < m.cpu.sp()) return m.record(Rt::op_h, kBelowCurrent), -1;
  prune_saves(m);
  const auto& v = saves(m);
  for (size_t i = v.size(); i-- > 0;) {
    if (v[i].sp != sp) continue;
    uint16_t now[kSavedWords];
    read_saved(m, sp, now);
    if (!std::equal(now, now + kSavedWords, v[i].words)) break;
    return long(i);
  }
  return m.record(Rt::op_h, kNotLive), -1;
}

// Sets the machine stack to a checked state's snapshot and forgets that save and every save
// made after it (their levels are abandoned).
void unwind_to(Machine& m, long idx, uint16_t sp) {
  saves(m).resize(size_t(idx));
  m.cpu.ss() = m.stack_seg;
  m.cpu.sp() = sp;
}

// h: with an empty item, save the machine state; with a state item, restore it with the
// registers; with a 2-byte item above a state item, restore only the stack.
uint16_t op_h(Machine& m, uint16_t ret) {
  if (at_bottom(m)) return m.fail(ret, Rt::op_h, kNothingToTake);
  const uint16_t tb = top_begin(m), len = top_length(m), below = link(m);
  if (len == 2 && m.word(uint16_t(below - 2)) == 0) return m.fail(ret, Rt::op_h, kNothingToTake);
  pc::Cpu& c = m.cpu;

  if (len == 0) {
    // FLAGS first, ES last: the snapshot's first word, at the new stack pointer, is ES.
    const uint16_t regs[10] = {c.flags, c.ax(), c.bx(), c.cx(), c.dx(),
                               c.bp(),  c.si(), c.di(), c.ds(), c.es()};
    prune_saves(m);
    for (uint16_t r : regs) m.push(r);
    lift(m);
    const uint16_t b = open_item(m, 4);
    m.set_word(b, c.ss());
    m.set_word(uint16_t(b + 2), c.sp());
    set_length(m, 4);
    SavedState s{};
    s.sp = c.sp();
    read_saved(m, s.sp, s.words);
    saves(m).push_back(s);
    return ret;
  }

  if (len == 2) {
    // The state item lies below; its snapshot is dropped without loading it.
    const long idx = check_state(m, below, uint16_t(tb - 2 - below));
    if (idx < 0) return ret;
    const uint16_t sp = m.word(uint16_t(below + 2));
    lift(m);
    lift(m);
    unwind_to(m, idx, uint16_t(sp + kSnapshotBytes));
    return ret;
  }

  const long idx = check_state(m, tb, len);
  if (idx < 0) return ret;
  const uint16_t sp = m.word(uint16_t(tb + 2));
  lift(m);
  unwind_to(m, idx, sp);
  c.es() = m.pop();
  c.ds() = m.pop();
  c.di() = m.pop();
  c.si() = m.pop();
  c.bp() = m.pop();
  c.dx() = m.pop();
  c.cx() = m.pop();
  c.bx() = m.pop();
  c.ax() = m.pop();
  c.flags = m.pop();
  return ret;
}

}  // namespace

namespace pdl {

void push_entry(Machine& m, uint16_t seg, uint16_t off, uint16_t len) {
  const uint16_t lim = pdl_limit(m);
  m.poll_work(len);
  m.mem.copy_move(m.data_seg, uint16_t(lim - len), seg, off, len);
  const uint16_t nl = uint16_t(lim - len - 2);
  m.set_word(m.lay.pdl_limit, nl);
  m.set_word(nl, len);
}

const std::vector<SavedState>* live_saves(const Machine& m) {
  const UpperSaves* u = m.state_if_made<UpperSaves>();
  return u ? &u->live : nullptr;
}

}  // namespace pdl

void install_upper(HandlerTable& t) {
  t[unsigned(Rt::op_m)] = &op_m;
  t.fast_path(Rt::op_m) = pdl::fast::m();
  t[unsigned(Rt::op_n)] = &op_n;
  t.fast_path(Rt::op_n) = pdl::fast::n();
  t[unsigned(Rt::op_l)] = &op_l;
  t.fast_path(Rt::op_l) = pdl::fast::l();
  t[unsigned(Rt::op_h)] = &op_h;
  t[unsigned(Rt::op_nL)] = &op_nL;
  t.fast_path(Rt::op_nL) = pdl::fast::nL();
  t.add_checks(kWords);
}

}  // namespace tav
