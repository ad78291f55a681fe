// The one-line messages on standard error that say how a run ended and where in the source.
#include "machine/diagnostics.h"

#include <cstdio>

#include "machine/machine.h"

namespace tav {

namespace {

// What each overflow code means, in plain words.
const char* overflow_words(char a, char b) {
  const std::string code{a, b};
  if (code == "PD") return "the pushdown list is full";
  if (code == "WS") return "the workspace is full";
  if (code == "Cp") return "the compiled code does not fit in the code area";
  if (code == "ST") return "the machine stack is full (calls or groups nest too deep)";
  if (code == "Rd") return "the source ended before the program was complete";
  return "a fixed resource is exhausted";
}

struct CheckWords {
  Rt routine;
  unsigned check;
  const char* words;
};

// The checks that record errors, in plain words. A check not listed here is named by its
// routine and number.
constexpr CheckWords kChecks[] = {
    {Rt::lift, 0, "the PDL holds only its bottom item, which cannot be lifted"},
    {Rt::take_word, 0, "the PDL holds only its bottom item"},
    {Rt::address_segment, 0, "the address item is neither 2 nor 4 bytes long"},
    {Rt::op_xchg, 0, "there is only one item above the bottom item"},
    {Rt::op_xchg, 1, "the item below is the empty bottom item"},
    {Rt::op_add, 0, "an operand is missing (the bottom item was reached)"},
    {Rt::op_add, 1, "the two items differ in length"},
    {Rt::op_add, 2, "the items are neither 1 nor 2 bytes long"},
    {Rt::op_sub, 0, "an operand is missing (the bottom item was reached)"},
    {Rt::op_sub, 1, "the two items differ in length"},
    {Rt::op_sub, 2, "the items are neither 1 nor 2 bytes long"},
    {Rt::op_mul, 0, "an operand is missing (the bottom item was reached)"},
    {Rt::op_mul, 1, "the two items differ in length"},
    {Rt::op_mul, 2, "the items are neither 1 nor 2 bytes long"},
    {Rt::op_div, 0, "an operand is missing (the bottom item was reached)"},
    {Rt::op_div, 1, "the two items differ in length"},
    {Rt::op_div, 2, "the items are shorter than 2 bytes"},
    {Rt::op_div, 3, "division by zero"},
    {Rt::op_N, 0, "an operand is missing (the bottom item was reached)"},
    {Rt::op_N, 1, "the two items differ in length"},
    {Rt::op_N, 2, "the items are neither 1 nor 2 bytes long"},
    {Rt::op_neg, 0, "the item is neither 1 nor 2 bytes long"},
    {Rt::op_at, 0, "the name has no entry in def_table (code 80h or above)"},
    {Rt::op_at, 1, "the name's entry is 0: nothing to call"},
    {Rt::op_at, 2, "the item holding the name is empty"},
    {Rt::op_x, 1, "the name's x_table slot is 0: nothing to call"},
    {Rt::op_x, 2, "the item holding the name is empty"},
    {Rt::op_C, 0, "the code address item is neither empty nor an address item"},
    {Rt::op_C, 1, "the source item's length names no source"},
    {Rt::op_n, 0, "the upper stack is empty"},
    {Rt::op_nL, 0, "the upper stack is empty"},
    {Rt::op_h, 0, "there is no item to take"},
    {Rt::op_h, 1, "the item is not a 4-byte state item"},
    {Rt::op_h, 2, "the state item's segment is not the machine stack's"},
    {Rt::op_h, 3, "the state item does not lie inside the machine stack"},
    {Rt::op_h, 4, "the state item lies below the current stack pointer"},
    {Rt::op_h, 5, "the saved state is no longer live"},
    {Rt::op_s, 0, "the buffer is too small for the item"},
    {Rt::op_P, 0, "the buffer is too small for the item and its length"},
    {Rt::op_w, 1, "there is no enclosing level"},
    {Rt::op_w, 2, "the level record was changed"},
    {Rt::op_gt, 1, "there is no enclosing level (no < to undo)"},
    {Rt::op_gt, 2, "the level record was changed since < wrote it"},
    {Rt::op_Qm, 0, "the window is not a proper part of the text"},
    {Rt::real_div, 3, "division by zero"},
};

std::string check_words(Rt r, unsigned check) {
  for (const CheckWords& c : kChecks)
    if (c.routine == r && c.check == check) return c.words;
  return "check " + std::to_string(check) + " of " + routine_name(r) + " failed";
}

std::ostream& trace_stream(Machine& m) { return m.opts.trace ? *m.opts.trace : m.diag(); }

const char* show_op(uint8_t op) {
  static thread_local char text[8];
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
  if (d && d->places && !d->places->code_place(addr, p)) p = {};
  return p;
}

SourcePlace place_of_now(const Machine& m) {
  SourcePlace p;
  // The call site: the call instruction lies just before the return address.
  if (m.routine_ret != 0) p = place_of_code(m, uint16_t(m.routine_ret - 1));
  if (!p.known() && m.cpu.s[pc::CS] == m.code_seg) p = place_of_code(m, m.cpu.ip);
  return p;
}

void say(Machine& m, const SourcePlace& at, const std::string& what) {
  m.console.flush();
  std::ostream& o = m.diag();
  o << program_name(m) << ": ";
  if (!at.text().empty()) o << at.text() << ": ";
  o << what << diag_line_end(m);
  o.flush();
}

void note_name_end(Machine& m) {
  if (!m.opts.diagnose) return;
  // A name call pushes the address past its name byte and continues at the entry, which is
  // exit_program for a name with no definition: E8, the call's field, the name byte.
  const uint16_t back = m.mem.read16(m.cpu.ss(), m.cpu.sp());
  const uint16_t call = uint16_t(back - 4);
  if (m.mem.read8(m.code_seg, call) != 0xE8) return;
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
      if (!d || !d->name_end) return;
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
  if (at.known()) o << show_op(at.op) << " ";
  o << "(" << routine_name(where) << "): " << check_words(where, check) << "; error place " << place
    << diag_line_end(m);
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
  char hex[4];
  for (uint16_t i = 0; i < len && i < kShown; ++i) {
    std::snprintf(hex, sizeof hex, " %02X", m.byte(uint16_t(tb + i)));
    line += hex;
  }
  if (len > kShown) line += " ...";
  trace_stream(m) << line << diag_line_end(m);
}

}  // namespace tav
