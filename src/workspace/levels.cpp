// Narrowing and widening the workspace (<, > and their pairs) and saving or switching it (w).
#include "pdl/pdl.h"
#include "workspace/workspace.h"

namespace tav::ws {
namespace {

// The level records that < wrote and > has not read back, one bit per physical byte. > trusts
// no other word: the zero word of the outermost level and the bytes past a block that the size
// form of w switched to are never taken for a record, also after a switch to a further block and
// back by w, which a mark kept only for the latest switch would not follow.
struct LevelRecords {
  static constexpr StateSlot kStateSlot = StateSlot::ws_levels;
  std::vector<uint8_t> bits = std::vector<uint8_t>(pc::Memory::kSize / 8, 0);
};
void mark_record(Machine& m, uint32_t at) {
  auto& r = m.state<LevelRecords>().bits;
  r[at >> 3] = uint8_t(r[at >> 3] | (1u << (at & 7)));
}
void unmark_record(Machine& m, uint32_t at) {
  auto& r = m.state<LevelRecords>().bits;
  r[at >> 3] = uint8_t(r[at >> 3] & ~(1u << (at & 7)));
}
bool is_record(const Machine& m, uint32_t at) {
  const LevelRecords* r = m.state_if_made<LevelRecords>();
  return r && (r->bits[at >> 3] >> (at & 7) & 1) != 0;
}

// The checks of >, beyond the descriptor's order.
constexpr unsigned kNoLevel = 1;    // no record of <: the outermost level or a switched-to block
constexpr unsigned kBadRecord = 2;  // the record's bytes were changed since < wrote them

}  // namespace

bool narrow(Machine& m, Rt who) {
  Desc d;
  if (!checked(m, who, d)) return false;
  if (d.room() < 4) m.overflow_stop(ovfl::kWorkspace);
  const uint16_t seg = d.ws_seg;
  const uint16_t n = uint16_t(d.text_end - d.win_end);
  const uint16_t r = uint16_t(d.ws_limit - n - 4);
  // The tail goes up against ws_limit; memmove gives the same bytes as a copy from the top down.
  m.poll_work(n);
  m.mem.copy_move(seg, uint16_t(r + 4), seg, d.win_end, n);
  m.mem.write16(seg, r, d.ws_limit);
  m.mem.write16(seg, uint16_t(r + 2), d.text_begin);
  mark_record(m, pc::Memory::phys(seg, r));
  d.ws_limit = r;
  d.text_begin = d.win_begin;
  d.text_end = d.win_end;
  store(m, d);
  return true;
}

bool widen(Machine& m, Rt who) {
  Desc d;
  if (!checked(m, who, d)) return false;
  const uint16_t seg = d.ws_seg, r = d.ws_limit;
  const uint32_t at = pc::Memory::phys(seg, r);
  // Only a record that < wrote is read: at the outermost level the zero word stands there, and
  // above a block that w switched to lie bytes that belong to something else.
  if (r > 0xFFFC || !is_record(m, at)) {
    m.record(who, kNoLevel);
    return false;
  }
  const uint16_t outer_limit = m.mem.read16(seg, r),
                 outer_begin = m.mem.read16(seg, uint16_t(r + 2));
  if (outer_limit < uint32_t(r) + 4 || outer_begin > d.text_begin) {
    m.record(who, kBadRecord);
    return false;
  }
  const uint16_t n = uint16_t(outer_limit - (r + 4));
  m.mem.copy_move(seg, d.text_end, seg, uint16_t(r + 4), n);  // down: same as lowest byte first
  unmark_record(m, at);
  d.text_begin = outer_begin;
  d.ws_limit = outer_limit;
  d.text_end = uint16_t(d.text_end + n);
  store(m, d);
  return true;
}

namespace {

void push_descriptor(Machine& m) { pdl::push_copy(m, m.data_seg, m.lay.text_begin, 12); }

// The checks of w.
constexpr unsigned kTooLong = 1;  // an item longer than the 12-byte descriptor
constexpr unsigned kPastSeg = 2;  // a size-form block that would run past its segment's end

// The checks of >, its pairs and w, in plain words.
constexpr const char* kNoLevelWords = "there is no enclosing level (no < to undo)";
constexpr const char* kRecordChangedWords = "the level record was changed since < wrote it";
constexpr CheckWords kWords[] = {
    {Rt::op_gt, kNoLevel, kNoLevelWords},
    {Rt::op_gt, kBadRecord, kRecordChangedWords},
    {Rt::op_w, kTooLong, "the item is longer than the 12-byte descriptor"},
    {Rt::op_w, kPastSeg, "the block would run past the end of its segment"},
    {Rt::op_gtlt, kNoLevel, kNoLevelWords},
    {Rt::op_gtlt, kBadRecord, kRecordChangedWords},
    {Rt::op_Jgt, kNoLevel, kNoLevelWords},
    {Rt::op_Jgt, kBadRecord, kRecordChangedWords},
    {Rt::op_Zgt, kNoLevel, kNoLevelWords},
    {Rt::op_Zgt, kBadRecord, kRecordChangedWords},
};

// w, by the top item's length: 0 saves the descriptor, 2 switches to a memory block given by an
// address item and a size, 1 and 3 to 12 overwrite the leading descriptor bytes.
uint16_t op_w(Machine& m, uint16_t ret) {
  const uint16_t len = pdl::top_length(m), tb = pdl::top_begin(m);
  if (len == 0) {
    pdl::lift(m);
    push_descriptor(m);
    return ret;
  }
  if (len == 2) {
    const uint16_t n = pdl::take_word(m);
    pdl::Address a;
    if (!pdl::address_segment(m, a)) return ret;
    // Offsets are 16-bit: a block whose end would pass FFFFh has no descriptor that keeps the
    // order of the pointers, so it is refused like an address item of a bad length.
    if (uint32_t(a.off) + n > 0xFFFF) return m.fail(ret, Rt::op_w, kPastSeg);
    pdl::lift(m);
    push_descriptor(m);
    const uint16_t end = uint16_t(a.off + n);
    store(m, {a.off, a.off, end, end, end, a.seg});
    return ret;
  }
  // Nothing beyond the descriptor may be overwritten, so a longer item is refused whole.
  if (len > 12) return m.fail(ret, Rt::op_w, kTooLong);
  m.mem.copy_move(m.data_seg, m.lay.text_begin, m.data_seg, tb, len);
  pdl::lift(m);
  return ret;
}

}  // namespace

void install_levels(HandlerTable& t) {
  t[unsigned(Rt::op_lt)] = &plain<Rt::op_lt, narrow>;
  t[unsigned(Rt::op_gt)] = &plain<Rt::op_gt, widen>;
  t[unsigned(Rt::op_Zlt)] = &plain_pair<Rt::op_Zlt, to_text_end, narrow>;
  t[unsigned(Rt::op_Jlt)] = &plain_pair<Rt::op_Jlt, to_text_begin, narrow>;
  t[unsigned(Rt::op_zlt)] = &plain_pair<Rt::op_zlt, to_win_end, narrow>;
  // ><: the narrowing happens also when the widening fails at the outermost level.
  t[unsigned(Rt::op_gtlt)] = &plain_pair<Rt::op_gtlt, widen, narrow>;
  t[unsigned(Rt::op_Jgt)] = &plain_pair<Rt::op_Jgt, to_text_begin, widen>;
  t[unsigned(Rt::op_Zgt)] = &plain_pair<Rt::op_Zgt, to_text_end, widen>;
  t[unsigned(Rt::op_w)] = &op_w;
  t.add_checks(kWords);
}

}  // namespace tav::ws
