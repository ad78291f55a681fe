// The one-line messages on standard error that say how a run ended and where in the source.
#include "machine/diagnostics.h"

#include <unistd.h>

#include <cstdio>
#include <string>
#include <tuple>
#include <vector>

#include "machine/listing.h"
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

// Words shared by several checks below.
constexpr const char* kMissing = "an operand is missing (the bottom item was reached)";
constexpr const char* kUnequal = "the two items differ in length";
constexpr const char* kNotByteOrWord = "the items are neither 1 nor 2 bytes long";
constexpr const char* kDescriptor = "the workspace descriptor's offsets are out of order";
constexpr const char* kNoLevel = "there is no enclosing level (no < to undo)";
constexpr const char* kRecordChanged = "the level record was changed since < wrote it";
constexpr const char* kNoNumber = "the item is not a number: its length is not 0, 1, 2, 4, 5 or 8";
constexpr const char* kTopNoNumber =
    "the top item is not a number: its length is not 0, 1, 2, 4, 5 or 8";
constexpr const char* kBelowNoNumber =
    "the item below the top is not a number: its length is not 0, 1, 2, 4, 5 or 8";
constexpr const char* kClassAsCode =
    "a compile class was called as code; it runs only in a compile";

// The checks that record errors, in plain words, one line per (routine, check). A check not
// listed here is named by its routine and number.
constexpr CheckWords kChecks[] = {
    // A program's own machine code that calls the recording routines: these places serve only a
    // call laid at FFFDh, whose return address 0 cannot be a place.
    {Rt::record_error, 0, "the program's own code recorded an error"},
    {Rt::record_error_outer, 0, "the program's own code recorded an error"},

    // The pushdown list.
    {Rt::lift, 0, "the PDL holds only its bottom item, which cannot be lifted"},
    {Rt::take_word, 0, "the PDL holds only its bottom item"},
    {Rt::address_segment, 0, "the address item is neither 2 nor 4 bytes long"},
    {Rt::op_xchg, 0, "the PDL holds only its bottom item: there is nothing to exchange it with"},
    {Rt::op_xchg, 1, "the item below is the empty bottom item"},

    // Integer and logical arithmetic.
    {Rt::op_add, 0, kMissing},
    {Rt::op_add, 1, kUnequal},
    {Rt::op_add, 2, kNotByteOrWord},
    {Rt::op_sub, 0, kMissing},
    {Rt::op_sub, 1, kUnequal},
    {Rt::op_sub, 2, kNotByteOrWord},
    {Rt::op_mul, 0, kMissing},
    {Rt::op_mul, 1, kUnequal},
    {Rt::op_mul, 2, kNotByteOrWord},
    {Rt::op_div, 0, kMissing},
    {Rt::op_div, 1, kUnequal},
    {Rt::op_div, 2, "the items are shorter than 2 bytes"},
    {Rt::op_div, 3, "division by zero"},
    {Rt::op_N, 0, kMissing},
    {Rt::op_N, 1, kUnequal},
    {Rt::op_N, 2, kNotByteOrWord},
    {Rt::op_neg, 0, "the item is neither 1 nor 2 bytes long"},

    // Memory access.
    {Rt::op_s, 0, "the buffer is too small for the item"},
    {Rt::op_P, 0, "the buffer is too small for the item and its length"},

    // The upper stack and saved machine state.
    {Rt::op_n, 0, "the upper stack is empty"},
    {Rt::op_nL, 0, "the upper stack is empty"},
    {Rt::op_h, 0, "there is no item to take (only the bottom item, or a 2-byte item on it)"},
    {Rt::op_h, 1, "the item is not a 4-byte state item"},
    {Rt::op_h, 2, "the state item's segment is not the machine stack's"},
    {Rt::op_h, 3, "the state item does not lie inside the machine stack"},
    {Rt::op_h, 4, "the state item lies below the current stack pointer (its level has returned)"},
    {Rt::op_h, 5, "the saved state is no longer live"},
    {Rt::op_Qm, 0, "the workspace descriptor's offsets are out of order: there is no window"},

    // The workspace: every operator first checks the order of the descriptor's offsets.
    {Rt::op_A, 0, kDescriptor},
    {Rt::op_B, 0, kDescriptor},
    {Rt::op_a, 0, kDescriptor},
    {Rt::op_b, 0, kDescriptor},
    {Rt::op_J, 0, kDescriptor},
    {Rt::op_j, 0, kDescriptor},
    {Rt::op_z, 0, kDescriptor},
    {Rt::op_Z, 0, kDescriptor},
    {Rt::op_q, 0, kDescriptor},
    {Rt::op_Y, 0, kDescriptor},
    {Rt::op_lt, 0, kDescriptor},
    {Rt::op_gt, 0, kDescriptor},
    {Rt::op_gt, 1, kNoLevel},
    {Rt::op_gt, 2, kRecordChanged},
    {Rt::op_w, 1, "the item is longer than the 12-byte descriptor"},
    {Rt::op_w, 2, "the block would run past the end of its segment"},
    {Rt::op_JZ, 0, kDescriptor},
    {Rt::op_Jj, 0, kDescriptor},
    {Rt::op_jJ, 0, kDescriptor},
    {Rt::op_qL, 0, kDescriptor},
    {Rt::op_Zlt, 0, kDescriptor},
    {Rt::op_Jlt, 0, kDescriptor},
    {Rt::op_zlt, 0, kDescriptor},
    {Rt::op_gtlt, 0, kDescriptor},
    {Rt::op_gtlt, 1, kNoLevel},
    {Rt::op_gtlt, 2, kRecordChanged},
    {Rt::op_Jgt, 0, kDescriptor},
    {Rt::op_Jgt, 1, kNoLevel},
    {Rt::op_Jgt, 2, kRecordChanged},
    {Rt::op_Zgt, 0, kDescriptor},
    {Rt::op_Zgt, 1, kNoLevel},
    {Rt::op_Zgt, 2, kRecordChanged},
    {Rt::op_E, 0, kDescriptor},
    {Rt::op_F, 0, kDescriptor},
    {Rt::op_U, 0, kDescriptor},
    {Rt::op_V, 0, kDescriptor},
    {Rt::op_M, 0, kDescriptor},
    {Rt::op_f, 0, kDescriptor},
    {Rt::op_e, 0, kDescriptor},
    {Rt::op_I, 0, kDescriptor},
    {Rt::op_D, 0, kDescriptor},
    {Rt::op_Q, 0, kDescriptor},
    {Rt::op_Ez, 0, kDescriptor},
    {Rt::op_ED, 0, kDescriptor},
    {Rt::op_FD, 0, kDescriptor},
    {Rt::op_Iz, 0, kDescriptor},
    {Rt::op_Ilt, 0, kDescriptor},
    {Rt::op_QD, 0, kDescriptor},

    // Name calls and the run-time compile.
    {Rt::op_at, 0, "the name has no entry in def_table (code 80h or above)"},
    {Rt::op_at, 1, "the name's entry, or the code address, is 0: nothing to call"},
    {Rt::op_at, 2, "the item holding the name is empty"},
    {Rt::op_x, 1, "the name's x_table slot is 0: nothing to call"},
    {Rt::op_x, 2, "the item holding the name is empty"},
    {Rt::op_C, 0, "the code address item is neither empty nor an address item"},
    {Rt::op_C, 1, "the source item's length names no source (it is not 0, 1 or 2 bytes long)"},

    // Real numbers: the two-operand operators check b, that there is an a, then a.
    {Rt::check_number, 0, kNoNumber},
    {Rt::real_add, 0, kTopNoNumber},
    {Rt::real_add, 1, kMissing},
    {Rt::real_add, 2, kBelowNoNumber},
    {Rt::real_sub, 0, kTopNoNumber},
    {Rt::real_sub, 1, kMissing},
    {Rt::real_sub, 2, kBelowNoNumber},
    {Rt::real_mul, 0, kTopNoNumber},
    {Rt::real_mul, 1, kMissing},
    {Rt::real_mul, 2, kBelowNoNumber},
    {Rt::real_div, 0, kTopNoNumber},
    {Rt::real_div, 1, kMissing},
    {Rt::real_div, 2, kBelowNoNumber},
    {Rt::real_div, 3, "division by zero"},
    {Rt::real_div, 4, "division of a 4-byte integer by zero (the quotient is 0)"},
    {Rt::real_div, 5, "division of a real by zero (the result is infinity)"},
    {Rt::real_N, 0, kTopNoNumber},
    {Rt::real_N, 1, kMissing},
    {Rt::real_N, 2, kBelowNoNumber},
    {Rt::real_neg, 0, kNoNumber},
    {Rt::real_inc, 0, kNoNumber},
    {Rt::real_inc2, 0, kNoNumber},
    {Rt::real_dec, 0, kNoNumber},
    {Rt::real_narrow, 0, kNoNumber},
    {Rt::real_widen, 0, kNoNumber},
    {Rt::real_num, 0, kNoNumber},

    // A compile class reached by a call from code.
    {Rt::cc_plain, 0, kClassAsCode},
    {Rt::cc_pred, 0, kClassAsCode},
    {Rt::cc_pair, 0, kClassAsCode},
    {Rt::cc_pair_pred, 0, kClassAsCode},
    {Rt::cc_open, 0, kClassAsCode},
    {Rt::cc_repeat, 0, kClassAsCode},
    {Rt::cc_exit, 0, kClassAsCode},
    {Rt::cc_close, 0, kClassAsCode},
    {Rt::cc_block, 0, kClassAsCode},
    {Rt::cc_name, 0, kClassAsCode},
    {Rt::cc_byte, 0, kClassAsCode},
    {Rt::cc_quote, 0, kClassAsCode},
    {Rt::cc_comment, 0, kClassAsCode},
    {Rt::cc_minus, 0, kClassAsCode},
    {Rt::cc_number, 0, kClassAsCode},
    {Rt::cc_real, 0, kClassAsCode},
    {Rt::cc_ignore, 0, kClassAsCode},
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

// The table as (routine, check, words), in its order; declared by the test that scans it.
std::vector<std::tuple<Rt, unsigned, std::string>> worded_checks() {
  std::vector<std::tuple<Rt, unsigned, std::string>> out;
  for (const CheckWords& c : kChecks) out.emplace_back(c.routine, c.check, c.words);
  return out;
}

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

namespace {
std::ostream& begin_line(Machine& m, std::ostream& o) {
  m.console.flush();
  // Output that stopped inside a line of the same terminal: the message starts a line of its own.
  if (m.console.begin_diagnostic_line()) o << diag_line_end(m);
  return o;
}
}  // namespace

void say(Machine& m, const SourcePlace& at, const std::string& what) {
  std::ostream& o = begin_line(m, m.diag());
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

namespace {

// The line for the stop; true when one was said.
bool say_stop(Machine& m, int status) {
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
      return true;
    }
    case StopReason::ProgramEnd: {
      const Diagnostics* d = m.state_if_made<Diagnostics>();
      if (!d || !d->name_end) return false;
      const std::string name = d->name == '@' ? std::string("the name taken from the item")
                                              : std::string(show_op(d->name));
      say(m, place_of_code(m, d->name_call), name + " has no definition; the program ends");
      return true;
    }
    case StopReason::Interrupted: say(m, place_of_now(m), "interrupted by Ctrl-C"); return true;
    case StopReason::Limit:
      say(m, place_of_now(m),
          "stopped after " + std::to_string(m.opts.instruction_limit) +
              " instructions, the limit given");
      return true;
    case StopReason::InputEnded: {
      // The input ended while a program was still being compiled: say where it stood.
      const Diagnostics* d = m.state_if_made<Diagnostics>();
      std::string ended;
      SourcePlace at;
      if (!d || !d->places || !d->places->compiling(ended, at) || !d->places->program_begun())
        return false;
      say(m, at, ended + "; the input ended");
      return true;
    }
    case StopReason::HostError:
      if (const Diagnostics* d = m.state_if_made<Diagnostics>()) {
        say(m, place_of_now(m), d->message);
        return true;
      }
      return false;
    case StopReason::Unimplemented:
      if (const Diagnostics* d = m.state_if_made<Diagnostics>()) {
        // The place of the laid code that could not run, else of the operator that ran it.
        SourcePlace at = m.cpu.s[pc::CS] == m.code_seg ? place_of_code(m, m.cpu.ip) : SourcePlace{};
        if (!at.known()) at = place_of_now(m);
        say(m, at, d->message);
        return true;
      }
      return false;
    default: (void)status; return false;
  }
}

}  // namespace

void say_pdl(Machine& m, const char* when) {
  const Diagnostics* d = m.state_if_made<Diagnostics>();
  if (!d || !d->describe_items) return;
  std::ostream& o = begin_line(m, m.diag());
  o << program_name(m) << ": " << d->describe_items(m, 8) << " (" << when << ")"
    << diag_line_end(m);
  o.flush();
}

void diagnose_stop(Machine& m, int status) {
  if (!m.opts.diagnose) return;
  const bool said = say_stop(m, status);
  if (m.opts.show_stack || (said && m.console.is_terminal()))
    say_pdl(m, said ? "at the stop" : "at the end");
}

void trace_text(Machine& m, const std::string& text) {
  std::ostream& o = begin_line(m, trace_stream(m));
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
  std::ostream& o = begin_line(m, trace_stream(m));
  o << program_name(m) << ": ";
  if (at.known()) o << at.text() << ": ";
  o << "warning: ";
  if (at.known()) o << show_op(at.op) << " ";
  o << "(" << routine_name(where) << "): " << check_words(where, check) << "; error place " << place
    << diag_line_end(m);
}

void note_mistake(Machine& m, const SourcePlace& at, const std::string& what) {
  if (!m.opts.diagnose) return;
  if (!(m.opts.trace_channels & kTraceErrors)) {
    ++m.state<Diagnostics>().unnamed;
    return;
  }
  std::ostream& o = begin_line(m, trace_stream(m));
  o << program_name(m) << ": ";
  if (!at.text().empty()) o << at.text() << ": ";
  o << "warning: " << what << diag_line_end(m);
}

SourcePlace place_of_compile(const Machine& m) {
  SourcePlace at;
  std::string ended;
  const Diagnostics* d = m.state_if_made<Diagnostics>();
  if (d && d->places) d->places->compiling(ended, at);
  return at;
}

void count_recorded(Machine& m, Rt, unsigned) {
  if (m.opts.diagnose) ++m.state<Diagnostics>().unnamed;
}

void say_unnamed(Machine& m) {
  const Diagnostics* d = m.state_if_made<Diagnostics>();
  if (!d || d->unnamed == 0 || (m.opts.trace_channels & kTraceErrors)) return;
  if (m.opts.diagnostics || !::isatty(2)) return;
  say(m, SourcePlace{},
      std::to_string(d->unnamed) +
          (d->unnamed == 1 ? " error or mistake went" : " errors or mistakes went") +
          " unnamed; --warn names each where it happens");
}

void warn_service(Machine& m, const std::string& what) {
  const SourcePlace at = place_of_now(m);
  std::ostream& o = begin_line(m, trace_stream(m));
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
  if (const Diagnostics* d = m.state_if_made<Diagnostics>(); d && d->describe_items) {
    line += " " + d->describe_items(m, 3);
    begin_line(m, trace_stream(m)) << line << diag_line_end(m);
    return;
  }
  line += " top=" + std::to_string(len);
  // The first bytes of the top item, in hexadecimal.
  constexpr uint16_t kShown = 8;
  char hex[4];
  for (uint16_t i = 0; i < len && i < kShown; ++i) {
    std::snprintf(hex, sizeof hex, " %02X", m.byte(uint16_t(tb + i)));
    line += hex;
  }
  if (len > kShown) line += " ...";
  begin_line(m, trace_stream(m)) << line << diag_line_end(m);
}

}  // namespace tav
