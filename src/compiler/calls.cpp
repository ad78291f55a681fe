// Name calls, run-time compile and the byte operand operator.
#include "compiler/compiler.h"
#include "compiler/fast_paths.h"
#include "compiler/source_files.h"
#include "machine/dos_call.h"
#include "pdl/pdl.h"

namespace tav {

namespace {

using namespace pdl;

// Error places of the name calls.
enum CallCheck : unsigned {
  kNoEntry = 0,    // a name of code 80h or above: def_table has no entry for it
  kZeroEntry = 1,  // the entry (or x slot) holds 0: nothing can be called
  kEmptyItem = 2,  // @@ or x@ on an empty item: no name byte
};

// Continues at `target` as a call whose return address is `back` (past the name byte), so the
// called code returns to the false jump there or 3 bytes past it. A target of 0 is no entry:
// the call records an error and its outcome is false.
uint16_t call_at(Machine& m, uint16_t back, uint16_t target, Rt who) {
  if (target == 0) return m.fail(back, who, kZeroEntry);
  m.push(back);
  return target;
}

// Calls def_table entry `code`.
uint16_t call_name(Machine& m, uint16_t back, unsigned code, Rt who) {
  if (code >= 0x80) return m.fail(back, who, kNoEntry);
  const uint16_t table = m.word(m.lay.def_table_addr);
  return call_at(m, back, m.word(uint16_t(table + 2 * code)), who);
}

// Calls the name c through x_table: true at once for a name outside 21h to 7Eh.
uint16_t call_x(Machine& m, uint16_t back, unsigned c) {
  if (c < 0x21 || c > 0x7E) return yes(back);
  const uint16_t slot = uint16_t(m.word(m.lay.x_table) + 2 * (c - 0x21));
  return call_at(m, back, m.word(slot), Rt::op_x);
}

uint8_t name_byte(const Machine& m, uint16_t ret) { return m.mem.read8(m.code_seg, ret); }

// @c: calls what name c means now; @@ takes the target from the top item (a 2-byte item is a
// code address, any other length names a def_table entry by its first byte).
uint16_t op_at(Machine& m, uint16_t ret) {
  const uint8_t c = name_byte(m, ret);
  const uint16_t back = uint16_t(ret + 1);
  if (c != '@') {
    if (c < 0x80) {  // the usual call of a defined name, inline; anything else as below
      const uint16_t target = m.word(uint16_t(m.word(m.lay.def_table_addr) + 2 * c));
      if (target != 0) {
        m.push(back);
        return target;
      }
    }
    return call_name(m, back, c, Rt::op_at);
  }
  const uint16_t len = top_length(m), w = first_word(m);
  if (!lift(m)) return back;
  if (len == 2) return call_at(m, back, w, Rt::op_at);
  if (len == 0) return m.fail(back, Rt::op_at, kEmptyItem);
  return call_name(m, back, w & 0xFFu, Rt::op_at);
}

// xc: calls through x_table; x@ with a 2-byte item moves x_table, with any other length calls
// the name in the item's first byte.
uint16_t op_x(Machine& m, uint16_t ret) {
  const uint8_t c = name_byte(m, ret);
  const uint16_t back = uint16_t(ret + 1);
  if (c != '@') return call_x(m, back, c);
  const uint16_t len = top_length(m), w = first_word(m);
  if (!lift(m)) return back;
  if (len == 2) {
    m.set_word(m.lay.x_table, w);
    return yes(back);
  }
  if (len == 0) return m.fail(back, Rt::op_x, kEmptyItem);
  return call_x(m, back, w & 0xFFu);
}

// Error places of C.
enum CompileCheck : unsigned {
  kBadCodeAddress = 0,  // the code address item is neither empty nor an address item
  kBadSource = 1,       // the source item's length names no source
};

// C: compiles one program from the keyboard, a file or memory at the code address, and pushes
// its end and start; with a zero-length memory range, reports the code address and the room.
// code_ptr is set to the code address only for the compile itself, so every way out leaves it
// as it was. An operand that turns out to be the bottom item cannot be lifted: the failed lift
// has recorded its error and C ends there, without compiling.
uint16_t op_C(Machine& m, uint16_t ret) {
  const Layout& l = m.lay;
  const uint16_t kept = m.word(l.code_ptr);
  uint16_t at = kept;
  const uint16_t alen = top_length(m);
  if (alen == 2 || alen == 4)
    at = first_word(m);
  else if (alen != 0)
    return m.fail(ret, Rt::op_C, kBadCodeAddress);
  if (!lift(m)) return ret;

  switch (top_length(m)) {
    case 0: m.set_word(l.source_reader, routine_address(Rt::raw_key_reader)); break;
    case 1:
      if (at_bottom(m)) {
        lift(m);  // fails: no name item lies under a drive item that is the bottom item
        return ret;
      }
      // Lifts the drive item and opens the file named by the item below it (or ends the run).
      name_to_fcb(m);
      m.set_word(l.source_reader, routine_address(Rt::file_reader));
      break;
    case 2: {
      const uint16_t n = first_word(m);
      if (!lift(m)) return ret;
      if (n == 0) {
        // The query: where code would go (with the code segment) and the room left there.
        const uint16_t b = open_item(m, 4);
        m.set_word(b, at);
        m.set_word(uint16_t(b + 2), m.code_seg);
        set_length(m, 4);
        push_word(m, uint16_t(m.word(l.code_limit) - at));
        return ret;
      }
      Address a;
      if (!address_segment(m, a)) return ret;
      m.set_word(l.rd_ptr, a.off);
      m.set_word(l.rd_end, uint16_t(a.off + n));
      m.set_word(l.rd_seg, a.seg);
      m.set_word(l.source_reader, routine_address(Rt::memory_reader));
      break;
    }
    default: return m.fail(ret, Rt::op_C, kBadSource);
  }
  if (!lift(m)) return ret;
  m.set_word(l.code_ptr, at);
  const uint16_t start = compile_program(m);
  const uint16_t end = m.word(l.code_ptr);
  m.set_word(l.code_ptr, kept);
  push_word(m, end);
  push_word(m, start);
  return ret;
}

// X: execution continues at the byte laid after the call, as machine code.
uint16_t op_X(Machine&, uint16_t ret) { return ret; }

// The checks of the name calls and C, in plain words.
constexpr CheckWords kWords[] = {
    {Rt::op_at, kNoEntry, "the name has no entry in def_table (code 80h or above)"},
    {Rt::op_at, kZeroEntry, "the name's entry, or the code address, is 0: nothing to call"},
    {Rt::op_at, kEmptyItem, "the item holding the name is empty"},
    {Rt::op_x, kZeroEntry, "the name's x_table slot is 0: nothing to call"},
    {Rt::op_x, kEmptyItem, "the item holding the name is empty"},
    {Rt::op_C, kBadCodeAddress, "the code address item is neither empty nor an address item"},
    {Rt::op_C, kBadSource,
     "the source item's length names no source (it is not 0, 1 or 2 bytes long)"},
};

}  // namespace

void install_calls(HandlerTable& t) {
  t[unsigned(Rt::op_at)] = &op_at;
  t.fast_path(Rt::op_at) = compiler_fast::at();
  t[unsigned(Rt::op_x)] = &op_x;
  t.fast_path(Rt::op_x) = compiler_fast::x();
  t[unsigned(Rt::op_C)] = &op_C;
  t[unsigned(Rt::op_X)] = &op_X;
  t.add_checks(kWords);
}

}  // namespace tav
