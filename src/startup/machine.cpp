// The machine object: traps from executed code into routines, host calls of laid code, stops.
#include "startup/machine.h"

#include "platform/fpu87.h"

#include <bit>
#include <cstdio>
#include <iostream>
#include <sstream>

#include "machine/translator.h"
#include "startup/listing.h"
#include "startup/modes.h"

namespace tav {

namespace {

// Instructions run between two looks at the Ctrl-C flag and the instruction limit: small enough
// that a runaway loop notices Ctrl-C within a millisecond or so, large enough to cost nothing.
constexpr uint64_t kSlice = 1u << 16;

// "CS:IP" as four hexadecimal digits each, the way addresses are shown in messages.
std::string seg_off(uint16_t seg, uint16_t off) {
  char text[16];
  std::snprintf(text, sizeof text, "%04X:%04X", seg, off);
  return text;
}

uint16_t missing_routine(Machine& m, uint16_t ret) {
  Rt r{};
  std::ostringstream s;
  uint16_t at = m.cpu.ip;
  if (Machine::routine_at(at, r))
    s << "run-time routine " << routine_name(r) << " is not implemented";
  else
    s << "no routine at " << seg_off(m.code_seg, at);
  (void)ret;
  m.unimplemented(s.str());
}

HandlerTable make_handlers() {
  HandlerTable t;
  t.fill(&missing_routine);
  install_conventions(t);
  install_startup(t);
  install_compiler(t);
  install_pdl(t);
  install_arith(t);
  install_convert(t);
  install_memory_ops(t);
  install_upper(t);
  install_workspace(t);
  install_io(t);
  install_dos_ops(t);
  install_source_files(t);
  install_literals(t);
  install_calls(t);
  install_reals(t);
  return t;
}

}  // namespace

const char* routine_name(Rt r) {
  static constexpr const char* kNames[] = {
#define TAV_NAME(id, name) name,
      TAV_ROUTINES(TAV_NAME)
#undef TAV_NAME
  };
  return unsigned(r) < kRoutineCount ? kNames[unsigned(r)] : "?";
}

const HandlerTable& Machine::handlers() {
  static const HandlerTable table = make_handlers();
  return table;
}

bool Machine::routine_at(uint16_t addr, Rt& r) {
  if (addr < kRoutineBase) return false;
  unsigned rel = addr - kRoutineBase;
  unsigned idx = rel / kRoutineStride, rem = rel % kRoutineStride;
  if (idx >= kRoutineCount) return false;
  r = Rt(idx);
  return rem == 0 || (rem == kTrueOffset && r == Rt::host_return);
}

struct TrapEntry {
  static void trap(void* ctx, uint16_t ret, bool via_call) {
    static_cast<Machine*>(ctx)->on_trap(ret, via_call);
  }
  // The same, with a line on the routine trace channel first. Chosen once, at construction, so
  // an untraced machine pays nothing for the channel.
  static void traced_trap(void* ctx, uint16_t ret, bool via_call) {
    Machine& m = *static_cast<Machine*>(ctx);
    Rt r{};
    if (Machine::routine_at(m.cpu.ip, r) && m.cpu.cs() == m.code_seg)
      *m.opts.trace << routine_name(r) << " top=" << m.word(m.lay.top_end) - m.word(m.lay.top_begin)
                    << '\n';
    m.on_trap(ret, via_call);
  }
  static void stack_overflow(void* ctx) { static_cast<Machine*>(ctx)->overflow_stop("ST"); }
};

Machine::Machine(Variant v, pc::Console& con, MachineOptions o)
    : lay(make_layout(v)), opts(std::move(o)), console(con), dos(mem, con) {
  dos.drive_dir = opts.drive_dir;
  dos.printer_path = opts.printer_path;
  gate.ctx = this;
  gate.trap = (opts.trace && (opts.trace_channels & kTraceRoutines)) ? &TrapEntry::traced_trap
                                                                      : &TrapEntry::trap;
  gate.stack_overflow = &TrapEntry::stack_overflow;
  // Unless every routine entered is traced: called routines straight from the executor's
  // table, true_exit in its fast lane, and laid code translated to host code.
  if (gate.trap == &TrapEntry::trap) {
    static_assert(kRoutineStride == 16);
    gate.routines = handlers().data() + kFirstCalledRoutine;
    gate.host = this;
    gate.routine_lo = routine_address(Rt(kFirstCalledRoutine));
    gate.routine_count = uint16_t(kRoutineCount - kFirstCalledRoutine);
    gate.true_exit_ip = routine_address(Rt::true_exit);
    if (opts.translate && Translator::allowed_by_environment()) {
      try {
        jit_ = std::make_unique<Translator>(*this);
      } catch (const std::bad_alloc&) {
        // No memory to map for host code: everything runs on the interpreter.
      }
    }
  }
  // Everything below code_begin in the code segment is system code: routines and error places.
  gate.trap_lo = pc::Memory::phys(code_seg, 0);
  gate.trap_len = lay.code_begin;
  budget_left_ = opts.instruction_limit;
  handler_ = handlers().data();
  set_data_segment(0);
  static_assert(std::endian::native == std::endian::little, "items are little-endian words");
}

Machine::~Machine() = default;

std::ostream& Machine::diag() { return opts.diagnostics ? *opts.diagnostics : std::cerr; }

int Machine::run() {
  try {
    start();
    enter_mode(*this);
    exit_program();
  } catch (const pc::Halt& h) {
    console.flush();
    if (stop_reason_ == StopReason::None)
      stop_reason_ = h.status == pc::kExitInterrupted ? StopReason::Interrupted
                     : dos.input_ended                  ? StopReason::InputEnded
                                                        : StopReason::ProgramEnd;
    return h.status;
  }
}

void Machine::stop(StopReason why, int status) {
  if (stop_reason_ == StopReason::None) stop_reason_ = why;
  console.flush();
  throw pc::Halt{status};
}

void Machine::overflow_stop(const char code[2]) {
  set_byte(uint16_t(lay.ovfl_msg + 2), uint8_t(code[0]));
  set_byte(uint16_t(lay.ovfl_msg + 3), uint8_t(code[1]));
  // Up to the "$", which a program may have overwritten: then one pass round the segment.
  uint16_t off = lay.ovfl_msg;
  for (uint32_t n = 0; n < 0x10000; ++n, ++off) {
    uint8_t b = byte(off);
    if (b == '$') break;
    console.write(b);
  }
  stop(StopReason::Overflow, pc::kExitOverflow);
}

void Machine::exit_program() { stop(StopReason::ProgramEnd, pc::kExitNormal); }

void Machine::host_error(const std::string& message) {
  console.flush();
  diag() << message << (console.is_terminal() ? "\r\n" : "\n");
  stop(StopReason::HostError, pc::kExitHostError);
}

void Machine::unimplemented(const std::string& message) {
  console.flush();
  diag() << message << (console.is_terminal() ? "\r\n" : "\n");
  stop(StopReason::Unimplemented, pc::kExitUnimplemented);
}

void Machine::push(uint16_t v) {
  uint16_t nsp = uint16_t(cpu.sp() - 2);
  if (nsp < gate.guard_floor && cpu.ss() == gate.guard_ss) overflow_stop("ST");
  cpu.sp() = nsp;
  mem.write16(cpu.ss(), nsp, v);
}

uint16_t Machine::pop() {
  uint16_t v = mem.read16(cpu.ss(), cpu.sp());
  cpu.sp() = uint16_t(cpu.sp() + 2);
  return v;
}

void Machine::on_trap(uint16_t ret, bool via_call) {
  const uint16_t at = cpu.ip;
  // The common case first: a called routine, reached at its own address in the code segment.
  // One compare for the range of called routines (their addresses are multiples of 16, so the
  // low bits of `at` tell whether it is a routine's own address).
  static_assert(kRoutineBase % kRoutineStride == 0 && (kRoutineStride & (kRoutineStride - 1)) == 0);
  constexpr unsigned kFirst = kRoutineBase + kFirstCalledRoutine * kRoutineStride;
  if (unsigned(at) - kFirst < (kRoutineCount - kFirstCalledRoutine) * kRoutineStride &&
      (at & (kRoutineStride - 1)) == 0 && cpu.cs() == code_seg) {
    if (!via_call) ret = pop();
    cpu.ip = handler_[(at - kRoutineBase) / kRoutineStride](*this, ret);
    return;
  }
  trap_slow(ret, via_call);
}

void Machine::trap_slow(uint16_t ret, bool via_call) {
  const uint16_t at = cpu.ip;
  Rt r{};
  // Called routines take on_trap's path; here are the continuation points, and anything else
  // below code_begin, which is no routine's address.
  if (cpu.cs() == code_seg && routine_at(at, r)) {
    switch (r) {
      case Rt::host_return:
        // Laid code called from the host has returned: at the address (false) or 3 past (true).
        if (via_call) push(ret);
        returned_true_ = at != routine_address(Rt::host_return);
        returned_ = true;
        gate.leave = true;
        return;
      case Rt::mode_return:
      case Rt::exit_program:
        exit_program();
      case Rt::dos_int21: {
        // Reached through INT 21h: the stack holds IP, CS and FLAGS of the caller.
        if (via_call) push(ret);
        dos.int21(cpu);
        cpu.ip = pop();
        cpu.cs() = pop();
        uint16_t f = pop();
        // The function's CF and ZF reach the caller; the rest of FLAGS is the caller's own.
        cpu.flags = uint16_t((f & ~(pc::CF | pc::ZF)) | (cpu.flags & (pc::CF | pc::ZF)));
        return;
      }
      case Rt::int_return:
        if (via_call) push(ret);
        cpu.ip = pop();
        cpu.cs() = pop();
        cpu.flags = pop();
        return;
      default:
        break;
    }
  }
  unimplemented("jump into system code at " + seg_off(cpu.cs(), at));
}

void Machine::execute_until_return() {
  pc::Bus bus{mem, ports, gate, fpu.get()};
  returned_ = false;
  for (;;) {
    uint64_t slice = kSlice;
    if (opts.instruction_limit) {
      if (budget_left_ == 0) stop(StopReason::Limit, pc::kExitNormal);
      if (budget_left_ < slice) slice = budget_left_;
    }
    uint64_t left = slice;
    pc::RunResult res;
    if (jit_) {
      // Translated code and the interpreter take turns within the slice: each hands over
      // where the other can go on.
      for (;;) {
        res = cpu.cs() == code_seg ? jit_->run(left) : pc::RunResult::Translated;
        if (res != pc::RunResult::Translated) break;
        res = pc::run(cpu, bus, left);
        if (res != pc::RunResult::Translated) break;
      }
    } else {
      res = pc::run(cpu, bus, left);
    }
    uint64_t ran = slice - left;
    executed_ += ran;
    if (opts.instruction_limit) budget_left_ -= ran;
    switch (res) {
      case pc::RunResult::Left:
        if (returned_) {
          returned_ = false;
          return;
        }
        break;
      case pc::RunResult::Budget:
      case pc::RunResult::Translated:
        break;
      case pc::RunResult::Unimplemented: {
        char op[8];
        std::snprintf(op, sizeof op, "%02Xh", mem.read8(cpu.cs(), cpu.ip));
        unimplemented(std::string("unimplemented instruction ") + op + " at " +
                      seg_off(cpu.cs(), cpu.ip));
      }
      case pc::RunResult::Halted:
        unimplemented("HLT executed at " + seg_off(cpu.cs(), uint16_t(cpu.ip - 1)));
    }
    if (interrupt_requested.load(std::memory_order_relaxed)) {
      console.write('^');
      console.write('C');
      console.write('\r');
      console.write('\n');
      stop(StopReason::Interrupted, pc::kExitInterrupted);
    }
  }
}

bool Machine::call_code(uint16_t addr) {
  // Each host call costs a C++ frame. Code that a character vector names can use that vector
  // again (a writer that types), so host calls can nest without end; past kMaxHostCalls that is
  // the machine stack's stop, well before the host's own stack runs out.
  if (host_sp_.size() >= kMaxHostCalls) overflow_stop("ST");
  push(routine_address(Rt::host_return));
  host_sp_.push_back(uint16_t(cpu.sp() + 2));
  cpu.cs() = code_seg;
  cpu.ip = addr;
  execute_until_return();
  // Code that unwound the stack past this call's frame (or left words on it) is brought back
  // to the frame, so the host's own words below it stay where it expects them.
  cpu.sp() = host_sp_.back();
  host_sp_.pop_back();
  return returned_true_;
}

void Machine::call_vector(uint16_t vector_off) {
  const uint16_t a = word(vector_off);
  Rt r{};
  if (cpu.cs() == code_seg && routine_at(a, r) && unsigned(r) >= kFirstCalledRoutine) {
    // A built-in routine: run it here, without a round trip through the executor.
    const uint16_t saved_ip = cpu.ip;
    cpu.ip = a;
    handler_[unsigned(r)](*this, saved_ip);
    cpu.ip = saved_ip;
    return;
  }
  call_code(a);
}

uint8_t Machine::call_reader(uint16_t vector_off) {
  call_vector(vector_off);
  return cpu.al();
}

void Machine::call_writer(uint16_t vector_off, uint8_t b) {
  cpu.set_al(b);
  call_vector(vector_off);
}

bool Machine::run_program(uint16_t start) {
  if ((opts.trace_channels & kTraceCompile) && opts.trace)
    *opts.trace << "program at " << std::hex << start << std::dec << ":\n"
                << listing(*this, start, word(lay.code_ptr));
  bool outcome = call_code(start);
  set_word(lay.code_ptr, start);
  return outcome;
}

}  // namespace tav
