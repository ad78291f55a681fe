// The state of one compile and the helpers its classes share (private to the compiler).
#pragma once

#include <cstdint>

#include "compiler/source_map.h"
#include "machine/machine.h"

namespace tav::compiler {

// How a compile class ended: it used exactly its own characters, it read one character too
// many (handed back in Compile::look), or it closed the construct that ends the compile loop.
enum class End : uint8_t { Plain, Lookahead, Loop };

// One compile: the private compile position, the bounds of the compiled-code range, the
// pending lookahead character, and where the innermost open definition block keeps its frame
// on the machine stack. Nothing here grows with the input: open groups and blocks keep their
// state on the machine stack.
struct Compile {
  Machine& m;
  const Layout& l;
  uint16_t pos;           // where the next byte is laid
  uint16_t begin, limit;  // bytes may be laid at begin .. limit - 1
  uint8_t look = 0;       // the lookahead character when a class ends with End::Lookahead
  // Machine-stack pointer at which the current level (the program or the body being compiled)
  // has no group open: a ")" there has no group of this compile to close.
  uint16_t floor;
  // Machine-stack pointer just under the fixed words of the innermost open block's frame, and
  // the number of blocks open in this compile.
  uint16_t blk_base = 0;
  unsigned blocks = 0;
  // Where the places of the laid code are recorded (null: nowhere, at no cost).
  SourceMap* map;

  explicit Compile(Machine& mm);

  uint8_t read() {
    // Each character read is work of the program: a reader that never ends (a routine that
    // returns at once, memory read round and round) is stopped by Ctrl-C and the limit.
    m.poll_work(1);
    const uint8_t c = m.call_reader(l.source_reader);
    if (map) map->saw(m, c);
    return c;
  }
  // The next character from 0x21 to 0x7E; the ones between are dropped.
  uint8_t read_visible() {
    for (;;) {
      uint8_t c = read();
      if (c >= 0x21 && c < 0x7F) return c;
    }
  }

  // Laying code. Every byte goes through lay(), which stops with "Cp" before it would land
  // outside the compiled-code range.
  void lay(uint8_t b) {
    if (pos < begin || pos >= limit) m.overflow_stop(ovfl::kCode);
    m.mem.write8(m.code_seg, pos, b);
    pos = uint16_t(pos + 1);
  }
  void lay_word(uint16_t w) {
    lay(uint8_t(w));
    lay(uint8_t(w >> 8));
  }
  void lay_call(uint16_t target) {
    lay(0xE8);
    lay_word(uint16_t(target - (pos + 2)));
  }
  // E9 with `link` in its field; gives the field's address.
  uint16_t lay_jump(uint16_t link) {
    lay(0xE9);
    uint16_t f = pos;
    lay_word(link);
    return f;
  }
  void lay_jump_to(uint16_t target) {
    lay(0xE9);
    lay_word(uint16_t(target - (pos + 2)));
  }
  // Writes a word into code already laid (a jump or call field), checked like lay().
  void patch(uint16_t at, uint16_t w);
  uint16_t code_word(uint16_t at) const { return m.mem.read16(m.code_seg, at); }
  // Points every jump of the chain whose newest field is `head` at `target`.
  void resolve_chain(uint16_t head, uint16_t target);
  // The predicate's false exit: E9 linked into false_chain.
  void lay_false_exit() { m.set_word(l.false_chain, lay_jump(m.word(l.false_chain))); }

  // Reads up to the first "(" or "{" (skipping "[" comments whole) and gives it.
  uint8_t skip_to_start();
  // Skips a comment whose "[" has been read, nested comments included.
  void skip_comment();
};

// The compile classes that live in their own files.
End quote_class(Compile& k, uint8_t q, uint16_t routine);
End number_class(Compile& k, uint8_t c, uint16_t routine);
End minus_class(Compile& k, uint16_t routine);
End real_class(Compile& k, uint8_t c, uint16_t routine);
End block_class(Compile& k);
// After a block's body: its name or the "}" that ends the block. Gives End::Loop when that
// ends an outermost block; otherwise the next character to dispatch is in k.look
// (End::Lookahead) or the block ended plainly.
End block_after_body(Compile& k);

}  // namespace tav::compiler
