// The one-line messages on standard error that say how a run ended and where in the source.
#include "machine/diagnostics.h"

#include <cstdio>
#include <string>

#include "machine/machine.h"

namespace tav {

namespace {

// What each overflow code means, in plain words.
const char* overflow_words(char a, char b) {
  // An unlisted pair of letters falls through to the general wording, so the caller has a sentence
  // for any code.
  const std::string code{a, b};
  if (code == "PD") return "the pushdown list is full";
  if (code == "WS") return "the workspace is full";
  if (code == "Cp") return "the compiled code does not fit in the code area";
  if (code == "ST") return "the machine stack is full (calls or groups nest too deep)";
  if (code == "Rd") return "the source ended before the program was complete";
  return "a fixed resource is exhausted";
}

// The words its subsystem registered for a check, else the check by routine and number.
std::string check_words(const Machine& m, Rt r, unsigned check) {
  // Words registered for this check win; otherwise the routine's name and the check number still
  // identify it.
  if (const char* words = m.handler_table().check_words(r, check)) return words;
  return "check " + std::to_string(check) + " of " + routine_name(r) + " failed";
}

std::ostream& trace_stream(Machine& m) { return m.opts.trace ? *m.opts.trace : m.diag(); }

const char* show_op(uint8_t op) {
  // The result points into one buffer per thread, so the next call overwrites it: print or copy it
  // before calling again.
  static thread_local char text[8];
  // Space and 7Fh fail this test and are shown in hexadecimal, 20h as "20h", since they would be
  // invisible between the quotes.
  if (op > 0x20 && op < 0x7F)
    std::snprintf(text, sizeof text, "`%c`", op);
  else
    std::snprintf(text, sizeof text, "%02Xh", op);
  return text;
}

}  // namespace

std::string SourcePlace::line_col() const {
  return std::to_string(line) + ":" + std::to_string(col);
}

std::string SourcePlace::text() const {
  if (!known()) return source;  // a source known without a line: an empty file, say
  return source + ":" + line_col();
}

const char* program_name(const Machine& m) {
  switch (m.lay.variant) {
    case Variant::Tav86: return "tav86";
    case Variant::Tav86f: return "tav86f";
    case Variant::Tav87: return "tav87";
  }
  return "tav";
}

const char* diag_line_end(const Machine& m) { return m.console.is_terminal() ? "\r\n" : "\n"; }

SourcePlace place_of_code(const Machine& m, uint16_t addr) {
  SourcePlace p;
  const Diagnostics* d = m.state_if_made<Diagnostics>();
  // A failed lookup may have filled part of p, so it is cleared and known() is then false.
  if (d && d->places && !d->places->code_place(addr, p)) p = {};
  return p;
}

SourcePlace place_of_now(const Machine& m) {
  SourcePlace p;
  // The call site: the call instruction lies just before the return address.
  if (m.routine_ret != 0) p = place_of_code(m, uint16_t(m.routine_ret - 1));
  // IP is looked up only while CS is the code segment; in another segment the same offset would
  // name unrelated code.
  if (!p.known() && m.cpu.s[pc::CS] == m.code_seg) p = place_of_code(m, m.cpu.ip);
  return p;
}

void say(Machine& m, const SourcePlace& at, const std::string& what) {
  // The program's pending console output goes out first, so that the message comes after it.
  m.console.flush();
  std::ostream& o = m.diag();
  o << program_name(m) << ": ";
  // This tests the text and not known(), so a source that has a name but no line is still named.
  if (!at.text().empty()) o << at.text() << ": ";
  o << what << diag_line_end(m);
  o.flush();
}

// Reads the pushed address without popping it, so it has to run while that address is still on top
// of the machine stack.
void note_name_end(Machine& m) {
  if (!m.opts.diagnose) return;
  // A name call pushes the address past its name byte and continues at the entry, which is
  // exit_program for a name with no definition: E8, the call's field, the name byte.
  const uint16_t back = m.mem.read16(m.cpu.ss(), m.cpu.sp());
  // The call takes three bytes and the name one: with back = 0204h, E8 is at 0200h, its field at
  // 0201h and the name at 0203h.
  const uint16_t call = uint16_t(back - 4);
  if (m.mem.read8(m.code_seg, call) != 0xE8) return;
  // The field counts from the end of the three-byte call, modulo 64K: a call at 0200h with field
  // 0100h goes to 0303h.
  const uint16_t target = uint16_t(call + 3 + m.mem.read16(m.code_seg, uint16_t(call + 1)));
  if (target != routine_address(Rt::op_at) && target != routine_address(Rt::op_x)) return;
  Diagnostics& d = m.state<Diagnostics>();
  d.name_end = true;
  d.name = m.mem.read8(m.code_seg, uint16_t(back - 1));
  d.name_call = call;
}

void diagnose_stop(Machine& m, int status) {
  if (!m.opts.diagnose) return;
  switch (m.stop_reason()) {
    case StopReason::Overflow: {
      const char a = char(m.byte(uint16_t(m.lay.ovfl_msg + 2)));
      const char b = char(m.byte(uint16_t(m.lay.ovfl_msg + 3)));
      std::string why = overflow_words(a, b);
      SourcePlace at;
      const Diagnostics* d = m.state_if_made<Diagnostics>();
      std::string ended;
      // During a compile the place is that of the character read last, and only the Rd code takes
      // the compiler's own reason; other codes keep their general words.
      if (d && d->places && d->places->compiling(ended, at)) {
        if (a == 'R' && b == 'd') why = ended;
      } else {
        at = place_of_now(m);
      }
      say(m, at, std::string(1, a) + b + " overflow: " + why);
      return;
    }
    case StopReason::ProgramEnd: {
      const Diagnostics* d = m.state_if_made<Diagnostics>();
      // Without the mark left by note_name_end this was an ordinary end, and nothing is said.
      if (!d || !d->name_end) return;
      // For '@' the byte in the code is not the name that was looked up, so the message describes
      // where the name came from.
      const std::string name = d->name == '@' ? std::string("the name taken from the item")
                                              : std::string(show_op(d->name));
      say(m, place_of_code(m, d->name_call), name + " has no definition; the program ends");
      return;
    }
    case StopReason::Interrupted: say(m, place_of_now(m), "interrupted by Ctrl-C"); return;
    case StopReason::HostError:
      if (const Diagnostics* d = m.state_if_made<Diagnostics>())
        say(m, place_of_now(m), d->message);
      return;
    case StopReason::Unimplemented:
      if (const Diagnostics* d = m.state_if_made<Diagnostics>()) {
        // The place of the laid code that could not run, else of the operator that ran it.
        SourcePlace at = m.cpu.s[pc::CS] == m.code_seg ? place_of_code(m, m.cpu.ip) : SourcePlace{};
        // With CS elsewhere, or no place known for IP, the call site of the running routine is
        // tried.
        if (!at.known()) at = place_of_now(m);
        say(m, at, d->message);
      }
      return;
    default: (void)status; return;
  }
}

void trace_text(Machine& m, const std::string& text) {
  std::ostream& o = trace_stream(m);
  const char* end = diag_line_end(m);
  size_t from = 0;
  // A final newline adds no empty line and a missing one is supplied: "a\n\nb" gives three lines,
  // the second empty, and empty text gives none.
  while (from < text.size()) {
    size_t nl = text.find('\n', from);
    if (nl == std::string::npos) nl = text.size();
    o.write(text.data() + from, std::streamsize(nl - from));
    o << end;
    from = nl + 1;
  }
}

void warn_recorded(Machine& m, Rt where, unsigned check) {
  const SourcePlace at = place_of_now(m);
  char place[8];
  std::snprintf(place, sizeof place, "%04X", error_place(where, check));
  std::ostream& o = trace_stream(m);
  m.console.flush();
  o << program_name(m) << ": ";
  if (at.known()) o << at.text() << ": ";
  o << "warning: ";
  // The operator character belongs to the place found, so it is shown only when that place is
  // known.
  if (at.known()) o << show_op(at.op) << " ";
  o << "(" << routine_name(where) << "): " << check_words(m, where, check) << "; error place "
    << place << diag_line_end(m);
}

void warn_service(Machine& m, const std::string& what) {
  const SourcePlace at = place_of_now(m);
  std::ostream& o = trace_stream(m);
  m.console.flush();
  o << program_name(m) << ": ";
  if (at.known()) o << at.text() << ": ";
  o << "warning: " << what << diag_line_end(m);
}

void trace_routine(Machine& m, Rt r) {
  const SourcePlace at = place_of_now(m);
  const uint16_t tb = m.word(m.lay.top_begin), te = m.word(m.lay.top_end);
  // The subtraction is modulo 64K: a top item from FFF0h to 0010h has length 20h.
  const uint16_t len = uint16_t(te - tb);
  std::string line = program_name(m);
  line += ": ";
  if (at.known()) line += at.text() + ": ";
  line += "trace ";
  if (at.known()) line += std::string(show_op(at.op)) + " ";
  line += routine_name(r);
  line += " top=" + std::to_string(len);
  // The first bytes of the top item, in hexadecimal.
  constexpr uint16_t kShown = 8;
  // Room for a space, two digits and the terminating zero.
  char hex[4];
  for (uint16_t i = 0; i < len && i < kShown; ++i) {
    std::snprintf(hex, sizeof hex, " %02X", m.byte(uint16_t(tb + i)));
    line += hex;
  }
  // An item of exactly eight bytes is shown whole; from nine on, the dots mark the rest.
  if (len > kShown) line += " ...";
  trace_stream(m) << line << diag_line_end(m);
}

}  // namespace tav
