// Interactive mode: banner and memory report once, then prompt, compile and run for ever.
#include <cstring>

#include "compiler/compiler.h"
#include "compiler/op_table.h"
#include "compiler/source_map.h"
#include "machine/diagnostics.h"
#include "machine/dos_call.h"
#include "machine/machine.h"
#include "pdl/pdl.h"
#include "startup/modes.h"
#include "startup/pdl_view.h"
#include "startup/readers.h"

namespace tav {

namespace {

// One line of the report: the area's label, segment and limit, then its size.
struct ReportLine {
  const char* label;  // 6 characters
  uint16_t seg, limit;
  const char* size_label;  // 7 characters
  uint16_t size;
};

void push_text(Machine& m, const char* s) {
  pdl::push_bytes(m, reinterpret_cast<const uint8_t*>(s), uint16_t(std::strlen(s)));
}

// Each line is built on the PDL with the ordinary operators and typed with T, so that it goes
// through output_char: "label SSSS:LLLLH", then "size-label decimal", then the line end.
void report_line(Machine& m, const ReportLine& r) {
  const Handler* h = m.handlers();
  const uint16_t ret = 0;  // none of these operators reads inline operands
  auto op = [&](Rt routine) { h[unsigned(routine)](m, ret); };
  const Rt decimal = op_entry(m.lay.variant, '#').routine;

  push_text(m, r.label);
  pdl::push_word(m, r.limit);
  pdl::push_word(m, r.seg);
  op(Rt::op_hex);
  push_text(m, ":");
  op(Rt::op_cat);
  op(Rt::op_xchg);
  op(Rt::op_hex);
  op(Rt::op_cat);
  push_text(m, "H");
  op(Rt::op_cat);
  op(Rt::op_cat);
  op(Rt::op_T);
  op(Rt::op_L);

  push_text(m, r.size_label);
  pdl::push_word(m, r.size);
  op(decimal);
  op(Rt::op_cat);
  op(Rt::op_T);
  op(Rt::op_L);

  push_text(m, "\r\n");
  op(Rt::op_T);
  op(Rt::op_L);
}

}  // namespace

void memory_report(Machine& m) {
  const Layout& l = m.lay;
  call_dos(m, dosfn::kPrintString, l.first_item);  // the banner, before any item overwrites it
  const uint16_t code_limit = m.word(l.code_limit), pdl_limit = m.word(l.pdl_limit);
  const uint16_t ws_limit = m.word(l.ws_limit), sp = m.cpu.sp();
  const ReportLine lines[] = {
      {"Code  ", m.code_seg, code_limit, "   CPL ",
       uint16_t(code_limit - m.word(l.code_begin_var))},
      {"Data  ", m.data_seg, pdl_limit, "   PDL ", uint16_t(pdl_limit - l.first_item)},
      {"Extra ", m.word(l.ws_seg), ws_limit, "   WS  ", uint16_t(ws_limit - m.word(l.text_begin))},
      {"Stack ", m.stack_seg, sp, "   STK ", sp},
  };
  for (const ReportLine& r : lines) report_line(m, r);
}

namespace {

// Whether a stop ends the session at a terminal: the program's own end (_, DOS function 4Ch),
// the end of input, a host error. An overflow, a name with no definition, code that cannot
// run, Ctrl-C and the instruction limit end only the line's program.
bool ends_session(const Machine& m, int status) {
  switch (m.stop_reason()) {
    case StopReason::Overflow:
    case StopReason::Unimplemented:
    case StopReason::Interrupted:
    case StopReason::Limit: return false;
    case StopReason::ProgramEnd: {
      const Diagnostics* d = m.state_if_made<Diagnostics>();
      return !(d && d->name_end);
    }
    case StopReason::None: return status != pc::kExitInterrupted;  // the console's Ctrl-C
    default: return true;
  }
}

// One line's program: compile it from the console and run it.
void one_program(Machine& m) {
  const Layout& l = m.lay;
  reset_line_reader(m);
  m.set_word(l.loop_target, 0);
  m.set_word(l.false_chain, 0);
  m.set_word(l.exit_chain, 0);
  const uint16_t start = compile_program(m);
  m.run_program(start);
}

// After a stop that the session survives: the stop's lines on standard error, then the machine as
// it was before the line, and the stop forgotten.
void survive_stop(Machine& m, int status, const Machine::Snapshot& before) {
  const bool typing = m.dos.at_prompt;  // Ctrl-C while a line is typed drops the line
  m.dos.at_prompt = false;
  if (!typing && m.stop_reason() == StopReason::None) {
    // Ctrl-C while the program waited for a key: the console ended the wait.
    if (m.opts.diagnose) say(m, place_of_now(m), "interrupted by Ctrl-C");
    say_pdl(m, "at the stop");
  } else if (!typing) {
    diagnose_stop(m, status);  // with the PDL as the stop left it
  }
  if (Diagnostics* d = m.opts.diagnose ? &m.state<Diagnostics>() : nullptr) {
    d->name_end = false;
    d->message.clear();
  }
  if (compiler::SourceMap* map = compiler::SourceMap::of(m)) map->abandon_compiles();
  m.restore(before);
}

}  // namespace

void interactive_mode(Machine& m) {
  // The return into interactive mode: with it and the bottom word the report shows the stack
  // pointer two words below the top.
  m.push(routine_address(Rt::mode_return));
  memory_report(m);
  // At a terminal the session survives a stop; from a pipe or a file the first stop ends it.
  const bool keep_going = m.console.is_terminal() && !m.opts.exit_on_stop;
  for (;;) {
    if (!keep_going) {
      one_program(m);
      show_pdl_after_line(m);
      continue;
    }
    const std::shared_ptr<const Machine::Snapshot> before = m.snapshot();
    try {
      one_program(m);
    } catch (const pc::Halt& h) {
      if (ends_session(m, h.status)) throw;
      survive_stop(m, h.status, *before);
      continue;
    }
    show_pdl_after_line(m);
    m.renew_limit();
  }
}

}  // namespace tav
