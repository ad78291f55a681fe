// The pushdown list: items with link words in the data segment, and the operations on them.
#pragma once

#include <cstdint>

#include "machine/machine.h"

namespace tav::pdl {

// The top item lies from top_begin up to top_end; its link word, at top_begin - 2, holds the
// offset of the first byte of the item below (0 for the bottom item).
inline uint16_t top_begin(const Machine& m) { return m.top_begin_var(); }
inline uint16_t top_end(const Machine& m) { return m.top_end_var(); }
inline uint16_t top_length(const Machine& m) { return uint16_t(top_end(m) - top_begin(m)); }
inline uint16_t pdl_limit(const Machine& m) { return m.pdl_limit_var(); }
inline void set_top_begin(Machine& m, uint16_t v) { m.set_top_begin_var(v); }
inline void set_top_end(Machine& m, uint16_t v) { m.set_top_end_var(v); }
// Sets the top item's length: top_end = top_begin + n.
inline void set_length(Machine& m, uint16_t n) { set_top_end(m, uint16_t(top_begin(m) + n)); }
// The link word of the top item.
inline uint16_t link(const Machine& m) { return m.word(uint16_t(top_begin(m) - 2)); }
// True when the top item is the bottom item (it can never be lifted).
inline bool at_bottom(const Machine& m) { return link(m) == 0; }

// The top item's first word (its first two bytes, little-endian, whatever its length).
inline uint16_t first_word(const Machine& m) { return m.word(top_begin(m)); }
inline uint8_t first_byte(const Machine& m) { return m.byte(top_begin(m)); }

// open_item: room for a new item of n bytes (PD stop without it); writes its link word and
// sets top_begin past it. The caller stores the bytes, then sets top_end (set_length).
inline uint16_t open_item(Machine& m, uint16_t n) {
  const uint16_t tb = top_begin(m), te = top_end(m);
  // The new item must end at pdl_limit - 2 at the most; computed without wrapping.
  if (uint32_t(te) + 2 + n + 1 >= pdl_limit(m)) m.overflow_stop(ovfl::kPdl);
  m.set_word(te, tb);
  const uint16_t nb = uint16_t(te + 2);
  set_top_begin(m, nb);
  return nb;
}
// reserve_top: the top item may become n bytes long in place (PD stop otherwise). Changes nothing.
uint16_t reserve_top(Machine& m, uint32_t n);
inline void push_word(Machine& m, uint16_t w) {
  uint16_t b = open_item(m, 2);
  m.set_word(b, w);
  set_top_end(m, uint16_t(b + 2));
}
void push_bytes(Machine& m, const uint8_t* bytes, uint16_t n);
// Pushes a copy of n bytes at seg:off (which may lie anywhere in memory).
void push_copy(Machine& m, uint16_t seg, uint16_t off, uint16_t n);
// lift: removes the top item; at the bottom item records an error, changes nothing, and
// returns false.
inline bool lift(Machine& m) {
  const uint16_t tb = top_begin(m);
  const uint16_t l = m.word(uint16_t(tb - 2));
  if (l == 0) {
    m.record(Rt::lift);
    return false;
  }
  set_top_end(m, uint16_t(tb - 2));
  set_top_begin(m, l);
  return true;
}
// take_word: the top item's first word, and the item lifted (an error at the bottom item).
uint16_t take_word(Machine& m);
// exchange (&): the top two items trade places, contents and lengths. Refused with an error,
// nothing changed and false, when the top item is the bottom item or the item below it is
// the empty bottom item. Unequal lengths use the free space above the top as scratch (PD stop
// without it).
bool exchange(Machine& m);

struct Address {
  uint16_t off, seg;
};
// address_segment: the top item as an address item (2 bytes: an offset in the data segment,
// 4 bytes: offset and segment). Any other length records an error and returns false; the
// calling operator then ends.
bool address_segment(Machine& m, Address& a);
// take_address: address_segment, then lift (a failed lift records an error; the caller goes on).
bool take_address(Machine& m, Address& a);

// Copies between items and memory, split where they wrap.
inline void read(const Machine& m, uint16_t off, uint8_t* dst, uint16_t n) {
  m.mem.read_block(m.data_seg, off, dst, n);
}

}  // namespace tav::pdl

namespace tav {
// The handlers of the pushdown list's routines, by part.
void install_pdl(HandlerTable& t);
void install_arith(HandlerTable& t);
void install_convert(HandlerTable& t);
void install_memory_ops(HandlerTable& t);
void install_upper(HandlerTable& t);
}  // namespace tav
