// File mode: compile the first program of the named source file, run it once, end.
#include <cstdio>
#include <cstring>
#include <string>

#include "compiler/compiler.h"
#include "compiler/source_files.h"
#include "compiler/source_map.h"
#include "machine/diagnostics.h"
#include "machine/dos_call.h"
#include "machine/machine.h"
#include "startup/modes.h"
#include "startup/options.h"
#include "workspace/workspace.h"

namespace tav {

namespace {

constexpr uint16_t kFcb1 = kPrefixFcb1;
constexpr uint16_t kTail = kPrefixTail;
constexpr uint8_t kCR = 0x0D;
// A name image: drive, 8-byte name, 3-byte extension, 4 zero bytes.
constexpr uint16_t kImage = 16;

// The running count of tail characters not yet taken: the byte just before win_begin.
uint16_t count_at(const Machine& m) { return uint16_t(m.word(m.lay.win_begin) - 1); }

// Where control character c, just taken from the tail, stands on the command line: its word
// (1 is the source file) and its character in that word, counted in the command tail.
std::string command_line_place(const Machine& m, uint8_t c) {
  const unsigned n = m.byte(kTail);
  const unsigned at = n - m.mem.read8(m.ws_seg, count_at(m));  // 1-based in the tail
  unsigned word = 0, in_word = 0;
  bool blank = true;
  for (unsigned i = 1; i <= at && i <= n; ++i) {
    const bool is_blank = m.byte(uint16_t(kTail + i)) == ' ';
    if (!is_blank && blank) {
      ++word;
      in_word = 0;
    }
    if (!is_blank) ++in_word;
    blank = is_blank;
  }
  char text[128];
  std::snprintf(text, sizeof text,
                "command line, word %u, character %u: the control character %02Xh%s cannot "
                "stand in a file name",
                word, in_word, c, c == '\t' ? " (Tab)" : "");
  return text;
}

// The command-line error: a control character where a name terminator was tested. "?", an
// empty workspace, the banner and the memory report, then a line on standard error naming the
// character and its place, and the end as a host-level error (status 1).
[[noreturn]] void command_line_error(Machine& m, uint8_t c) {
  const Layout& l = m.lay;
  const std::string where = command_line_place(m, c);
  m.console.write('?');
  const uint16_t tb = m.word(l.text_begin);
  m.set_word(l.win_begin, tb);
  m.set_word(l.win_end, tb);
  m.set_word(l.text_end, tb);
  memory_report(m);
  m.host_error(where);
}

// next_tail_char: the next character of the workspace copy (it joins the window), or a
// carriage return when none is left.
uint8_t next_tail_char(Machine& m) {
  const uint16_t ws = m.ws_seg, at = count_at(m);
  const uint8_t count = m.mem.read8(ws, at);
  if (count == 0) return kCR;
  m.mem.write8(ws, at, uint8_t(count - 1));
  const uint16_t we = m.word(m.lay.win_end);
  m.set_word(m.lay.win_end, uint16_t(we + 1));
  return m.mem.read8(ws, we);
}

// The character next_tail_char would give, without taking it; false when none is left.
bool peek_tail_char(const Machine& m, uint8_t& c) {
  if (m.mem.read8(m.ws_seg, count_at(m)) == 0) return false;
  c = m.mem.read8(m.ws_seg, m.word(m.lay.win_end));
  return true;
}

// Whether c ends a name. A control character other than NUL and CR is the command-line error.
bool name_terminator(Machine& m, uint8_t c) {
  if (c < 0x20 && c != 0 && c != kCR) command_line_error(m, c);
  return c == 0 || c == kCR || (c != 0 && std::strchr(" =_.:;<>", c) != nullptr);
}

// One field of a name image (name or extension), starting with c: characters up to a
// terminator, blank-padded; "*" fills the rest with "?". Characters beyond the field are
// dropped up to the terminator, which is left in c (taken).
void parse_field(Machine& m, uint8_t& c, uint8_t* out, size_t len) {
  size_t i = 0;
  while (i < len) {
    if (name_terminator(m, c)) {
      std::memset(out + i, ' ', len - i);
      return;
    }
    if (c == '*') {
      std::memset(out + i, '?', len - i);
      break;
    }
    out[i++] = c;
    c = next_tail_char(m);
  }
  while (!name_terminator(m, c)) c = next_tail_char(m);
}

// parse_name: one 16-byte name image from the tail, written at seg:off.
void parse_name(Machine& m, uint16_t seg, uint16_t off) {
  uint8_t img[kImage];
  uint8_t c = next_tail_char(m);
  while (c == ' ') c = next_tail_char(m);
  uint8_t after;
  if (c != 0 && peek_tail_char(m, after) && after == ':') {
    next_tail_char(m);
    img[0] = uint8_t(c - 0x40);  // unchecked: any character before a colon is a drive
    c = next_tail_char(m);
  } else {
    img[0] = 0;
  }
  parse_field(m, c, img + 1, 8);
  if (c == '.') {
    c = next_tail_char(m);
    parse_field(m, c, img + 9, 3);
  } else {
    std::memset(img + 9, ' ', 3);
  }
  std::memset(img + 12, 0, 4);
  m.mem.write_block(seg, off, img, sizeof img);
}

// What may follow the program in its file without being text: blanks, line ends, the zero
// bytes that pad the last record and the end-of-file mark.
bool filler(uint8_t c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == 0 || c == 0x1A;
}

// For --warn: text after the program, which file mode never compiles. The rest of the record
// read last and the records after it are looked at; the FCB and the record buffer are then put
// back as they were, so that the program sees nothing of the look.
void note_text_after(Machine& m, const std::string& source) {
  constexpr uint16_t kRecord = 0x80, kEnd = 0x100;
  constexpr unsigned kMostRecords = 512;  // 64 KiB is looked at, no more
  const Layout& l = m.lay;
  bool found = false;
  for (uint16_t p = m.word(l.rd_ptr); p < m.word(l.rd_end) && p < kEnd && !found; ++p)
    found = !filler(m.byte(p));
  if (!found) {
    uint8_t saved[kEnd - kFcb1];
    m.mem.read_block(m.data_seg, kFcb1, saved, sizeof saved);
    for (unsigned r = 0; r < kMostRecords && !found; ++r) {
      const uint8_t got = call_dos(m, dosfn::kFcbReadSeq, m.data_seg, kFcb1);
      if (got == 1) break;  // no more data
      for (uint16_t p = kRecord; p < kEnd && !found; ++p) found = !filler(m.byte(p));
      if (got != 0) break;  // a short last record (padded with zeros) or an error
    }
    m.mem.write_block(m.data_seg, kFcb1, saved, sizeof saved);
  }
  if (found) {
    SourcePlace at;
    at.source = source;
    note_mistake(m, at,
                 "text after the program is not compiled: file mode runs the first program "
                 "of its file only");
  }
}

}  // namespace

void copy_command_tail(Machine& m) {
  const Layout& l = m.lay;
  const uint16_t n = m.byte(kTail);
  const uint16_t wb = m.word(l.win_begin);
  // The copy and the two images must fit in the workspace (only a tiny one could refuse).
  if (uint32_t(wb) + n + 1 + 2 * kImage > m.word(l.ws_limit)) m.overflow_stop(ovfl::kWorkspace);
  uint8_t buf[256];
  m.mem.read_block(m.data_seg, kTail, buf, n + 1u);
  for (unsigned i = 1; i <= n; ++i)
    if (buf[i] >= 'a' && buf[i] <= 'z') buf[i] = uint8_t(buf[i] - 0x20);
  m.mem.write_block(m.ws_seg, wb, buf, n + 1u);
  m.set_word(l.text_end, uint16_t(wb + n + 1));
  m.set_word(l.win_begin, uint16_t(wb + 1));
  m.set_word(l.win_end, uint16_t(wb + 1));
  parse_name(m, m.data_seg, kFcb1);
  ws::delete_window(m);
  const uint16_t te = m.word(l.text_end);
  parse_name(m, m.ws_seg, te);
  parse_name(m, m.ws_seg, uint16_t(te + kImage));
  m.set_word(l.win_begin, m.word(l.text_begin));
}

void file_mode(Machine& m) {
  const Layout& l = m.lay;
  m.push(routine_address(Rt::mode_return));
  copy_command_tail(m);
  if (!m.opts.args.empty() || m.opts.source_text)
    open_source_file(m, m.opts.args.empty() ? std::string() : m.opts.args[0]);
  else
    open_source_file(m);
  m.set_word(l.source_reader, routine_address(Rt::file_reader));
  const std::string source_name =
      m.opts.source_text && !m.opts.args.empty() && m.opts.args[0] == kStdinName ? "<stdin>"
      : m.opts.args.empty()                                                      ? "<source>"
                                                                                 : m.opts.args[0];
  if (compiler::SourceMap* map = compiler::SourceMap::of(m)) map->name_next_file(source_name);
  m.set_word(l.loop_target, 0);
  m.set_word(l.false_chain, 0);
  m.set_word(l.exit_chain, 0);
  const uint16_t start = compile_program(m);
  if (m.opts.diagnose) note_text_after(m, source_name);
  call_dos(m, dosfn::kFcbClose, m.data_seg, kFcb1);

  // The second and third names to where DOS puts FCBs 1 and 2.
  m.mem.copy_move(m.data_seg, kFcb1, m.ws_seg, m.word(l.text_end), 2 * kImage);
  // A command tail for the program: the characters not taken by the parses, counted from the
  // start of the text after the first name, then a carriage return.
  const uint16_t tb = m.word(l.text_begin);
  const uint8_t count = m.mem.read8(m.ws_seg, tb);
  m.set_byte(kTail, count);
  m.mem.copy_move(m.data_seg, kTail + 1, m.ws_seg, uint16_t(tb + 1), count);
  m.set_byte(uint16_t(kTail + 1 + count), kCR);
  // Delete the count byte: the program starts with the rest of the tail and an empty window.
  m.set_word(l.win_begin, tb);
  m.set_word(l.win_end, uint16_t(tb + 1));
  ws::delete_window(m);

  m.run_program(start);
  m.exit_program();
}

}  // namespace tav
