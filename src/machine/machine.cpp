// The machine object: traps from executed code into routines, host calls of laid code, stops.
#include "machine/machine.h"

#include <bit>
#include <cstdio>
#include <iostream>
#include <sstream>

#include "machine/diagnostics.h"
#include "machine/dos_call.h"
#include "machine/listing.h"
#if TAV_TRANSLATOR
#include "machine/translator.h"
#endif
#include "platform/bios/bios.h"
#include "platform/cpu/fpu87.h"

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

}  // namespace

uint16_t unhandled_routine(Machine& m, uint16_t ret) {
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

const char* routine_name(Rt r) {
  static constexpr const char* kNames[] = {
#define TAV_NAME(id, name) name,
      TAV_ROUTINES(TAV_NAME)
#undef TAV_NAME
  };
  return unsigned(r) < kRoutineCount ? kNames[unsigned(r)] : "?";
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
  // The same, noting the return address of the routine a stop is thrown from, for the message
  // about it. Nothing runs for this until a stop unwinds through here: the innermost routine
  // notes its call first.
  static void noting_trap(void* ctx, uint16_t ret, bool via_call) {
    Machine& m = *static_cast<Machine*>(ctx);
    try {
      m.on_trap(ret, via_call);
    } catch (const pc::Halt&) {
      Rt r{};
      if (m.routine_ret == 0) {
        if (via_call)
          m.routine_ret = ret;
        else if (!Machine::routine_at(m.cpu.ip, r) || !is_called(r))
          // Reached by a jump, not a call: the word on top is the return address that a name
          // call or a call through an item left there.
          m.routine_ret = m.mem.read16(m.cpu.ss(), m.cpu.sp());
      }
      throw;
    }
  }
  // The same, keeping the routine's return address all along (the error trace reads it while
  // the run goes on). A host call of laid code keeps the outer value itself (call_code).
  static void located_trap(void* ctx, uint16_t ret, bool via_call) {
    Machine& m = *static_cast<Machine*>(ctx);
    m.routine_ret = via_call ? ret : m.mem.read16(m.cpu.ss(), m.cpu.sp());
    m.on_trap(ret, via_call);
  }
  // The same with a line on the routine trace channel first.
  static void traced_trap(void* ctx, uint16_t ret, bool via_call) {
    Machine& m = *static_cast<Machine*>(ctx);
    m.routine_ret = via_call ? ret : m.mem.read16(m.cpu.ss(), m.cpu.sp());
    Rt r{};
    if (Machine::routine_at(m.cpu.ip, r) && is_called(r) && m.cpu.cs() == m.code_seg)
      trace_routine(m, r);
    m.on_trap(ret, via_call);
  }
  // Called routine i (counted from the first called routine), run straight from the executor.
  static uint16_t call_routine(void* ctx, uint32_t i, uint16_t ret) {
    Machine& m = *static_cast<Machine*>(ctx);
    return m.handler_[kFirstCalledRoutine + i](m, ret);
  }
  // A stop thrown from a routine the executor called directly: its call is the stop's place.
  static void unwound(void* ctx, uint16_t ret) {
    Machine& m = *static_cast<Machine*>(ctx);
    if (m.routine_ret == 0) m.routine_ret = ret;
  }
  static void stack_overflow(void* ctx) { static_cast<Machine*>(ctx)->overflow_stop(ovfl::kStack); }
  static void work(void* ctx, uint64_t units) { static_cast<Machine*>(ctx)->poll_work(units); }
};

Machine::Machine(Variant v, pc::Console& con, MachineOptions o, const HandlerTable& handlers)
    : lay(make_layout(v)), opts(std::move(o)), console(con), dos(mem, con) {
  handler_ = handlers.data();
  fast_ = handlers.fast.data();
  table_ = &handlers;
  if (v == Variant::Tav87) {
    fpu = std::make_unique<pc::Fpu87>();
    fpu->init();
    gate.fpu = fpu.get();  // laid code's escape instructions run on it
  }
  dos.drive_dir = opts.drive_dir;
  dos.frozen_clock_us = opts.frozen_clock_us;
  for (const auto& [letter, dir] : opts.drives) dos.map_drive(letter, dir);
  dos.printer_path = opts.printer_path;
  gate.ctx = this;
  gate.trap = (opts.trace_channels & kTraceRoutines) ? &TrapEntry::traced_trap
              : (opts.trace_channels & kTraceErrors) ? &TrapEntry::located_trap
              : opts.diagnose                        ? &TrapEntry::noting_trap
                                                     : &TrapEntry::trap;
  if (opts.trace_channels & kTraceErrors) {
    on_record = &warn_recorded;
    dos.warn = [this](const std::string& what) { warn_service(*this, what); };
  }
  gate.stack_overflow = &TrapEntry::stack_overflow;
  console.set_work_hook(&TrapEntry::work, this);
  // The executor runs true_exit in place and called routines straight from the handler table,
  // and the translator runs laid code, except when every routine entered is traced or its
  // return address kept all along (the diagnostics that only note a stop's place need neither:
  // the executor and the translator note it as the stop unwinds).
  if (gate.trap == &TrapEntry::trap || gate.trap == &TrapEntry::noting_trap) {
    static_assert(kRoutineStride == 16);
    gate.call_routine = &TrapEntry::call_routine;
    gate.routine_lo = routine_address(Rt(kFirstCalledRoutine));
    gate.routine_count = uint16_t(kCalledEnd - kFirstCalledRoutine);
    if (gate.trap == &TrapEntry::noting_trap) gate.unwound = &TrapEntry::unwound;
    gate.true_exit_ip = routine_address(Rt::true_exit);
#if TAV_TRANSLATOR
    if (opts.translate && Translator::allowed_by_environment()) {
      try {
        jit_ = std::make_unique<Translator>(*this);
      } catch (const std::bad_alloc&) {
        // No memory to map for host code: everything runs on the interpreter.
      }
    }
#endif
  }
  // Everything below code_begin in the code segment is system code: routines and error places.
  gate.trap_lo = pc::Memory::phys(code_seg, 0);
  gate.trap_len = lay.code_begin;
  budget_left_ = opts.instruction_limit;
  set_data_segment(0);
  static_assert(std::endian::native == std::endian::little, "items are little-endian words");
}

Machine::~Machine() {
  if (console.work_context() == this) console.set_work_hook(nullptr, nullptr);
}

std::ostream& Machine::diag() { return opts.diagnostics ? *opts.diagnostics : std::cerr; }

int Machine::run(void (*body)(Machine&)) {
  int status = pc::kExitNormal;
  try {
    body(*this);
    exit_program();
  } catch (const pc::Halt& h) {
    status = h.status;
  }
  // Every end writes out what is kept.
  try {
    console.flush();
  } catch (const pc::Halt&) {
  }
  // Stops that did not come through stop(): the console's Ctrl-C and the end of input (DOS
  // function 4Ch has set its reason already, as its return code may be 130 too).
  if (stop_reason_ == StopReason::None)
    stop_reason_ = status == pc::kExitInterrupted ? StopReason::Interrupted
                   : dos.input_ended              ? StopReason::InputEnded
                                                  : StopReason::ProgramEnd;
  // The line that says how the run ended, unless the program's own output could not be
  // written: that failure has been said already and is the end that counts.
  if (!console.output_failed()) {
    diagnose_stop(*this, status);
    say_unnamed(*this);
  }
  diag().flush();
  // A write that failed (now or before, output or message) ends the run as a host-level error,
  // whatever ended it first.
  if (console.output_failed() || diag().fail()) {
    stop_reason_ = StopReason::HostError;
    return pc::kExitHostError;
  }
  return status;
}

void Machine::stop(StopReason why, int status) {
  if (stop_reason_ == StopReason::None) stop_reason_ = why;
  console.flush();
  throw pc::Halt{status};
}

void Machine::overflow_stop(const char code[2]) {
  // The code goes into the data area's message as before, but the text typed is the stop's own:
  // a program may have written anything over that message, its "$" included.
  set_byte(uint16_t(lay.ovfl_msg + 2), uint8_t(code[0]));
  set_byte(uint16_t(lay.ovfl_msg + 3), uint8_t(code[1]));
  const uint8_t text[9] = {'\r', '\n', uint8_t(code[0]), uint8_t(code[1]), ' ', 'o', 'v', 'f', 'l'};
  console.write(text, sizeof text);
  stop(StopReason::Overflow, pc::kExitOverflow);
}

void Machine::int21() {
  // Function 4Ch ends the run with any return code it is given; 130 is no Ctrl-C.
  if (cpu.ah() == dosfn::kTerminate && stop_reason_ == StopReason::None)
    stop_reason_ = StopReason::ProgramEnd;
  dos.int21(cpu);
}

void Machine::exit_program() { stop(StopReason::ProgramEnd, pc::kExitNormal); }

void Machine::host_error(const std::string& message) {
  console.flush();
  if (opts.diagnose)
    state<Diagnostics>().message = message;  // said with its place once the stop has unwound
  else
    diag() << message << (console.is_terminal() ? "\r\n" : "\n");
  stop(StopReason::HostError, pc::kExitHostError);
}

void Machine::unimplemented(const std::string& message) {
  console.flush();
  if (opts.diagnose)
    state<Diagnostics>().message = message;  // said with its place once the stop has unwound
  else
    diag() << message << (console.is_terminal() ? "\r\n" : "\n");
  stop(StopReason::Unimplemented, pc::kExitUnimplemented);
}

void Machine::push(uint16_t v) {
  uint16_t nsp = uint16_t(cpu.sp() - 2);
  if (nsp < gate.guard_floor && cpu.ss() == gate.guard_ss) overflow_stop(ovfl::kStack);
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
  if (unsigned(at) - kFirst < (kCalledEnd - kFirstCalledRoutine) * kRoutineStride &&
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
        if (!via_call) note_name_end(*this);  // reached as a name's entry, not called
        exit_program();
      case Rt::dos_int21:
      case Rt::bios_int10:
      case Rt::bios_int16:
      case Rt::bios_int1a: {
        // Reached through INT 21h (or 10h, 16h, 1Ah): the stack holds IP, CS and FLAGS of the
        // caller.
        if (via_call) push(ret);
        if (r == Rt::dos_int21) int21();
        if (r == Rt::bios_int10) pc::bios_int10(dos, cpu);
        if (r == Rt::bios_int16) pc::bios_int16(dos, cpu);
        if (r == Rt::bios_int1a) pc::bios_int1a(dos, cpu);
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
      default: break;
    }
  }
  unimplemented("jump into system code at " + seg_off(cpu.cs(), at));
}

namespace {
// Counts the instructions of one slice into the machine however the slice ends: normally, or
// by a stop thrown from a routine in the middle of it.
struct SliceCount {
  uint64_t& executed;
  uint64_t* budget_left;  // null without an instruction limit
  const uint64_t slice;
  const uint64_t& left;
  ~SliceCount() {
    const uint64_t ran = slice - left;
    executed += ran;
    // Nested host calls and bulk routines take from the same budget, so it may be short.
    if (budget_left) *budget_left = *budget_left > ran ? *budget_left - ran : 0;
  }
};
}  // namespace

void Machine::execute_until_return() {
  pc::Bus bus{mem, ports, gate};
  returned_ = false;
  for (;;) {
    uint64_t slice = on_slice ? sample_every : kSlice;
    if (opts.instruction_limit) {
      if (budget_left_ == 0) stop(StopReason::Limit, pc::kExitNormal);
      if (budget_left_ < slice) slice = budget_left_;
    }
    uint64_t left = slice;
    pc::RunResult res;
    {
      SliceCount count{executed_, opts.instruction_limit ? &budget_left_ : nullptr, slice, left};
#if TAV_TRANSLATOR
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
#else
      res = pc::run(cpu, bus, left);
#endif
    }
    if (on_slice) on_slice(slice_ctx, *this, slice - left);
    switch (res) {
      case pc::RunResult::Left:
        if (returned_) {
          returned_ = false;
          return;
        }
        break;
      case pc::RunResult::Budget:
      case pc::RunResult::Translated: break;
      case pc::RunResult::Unimplemented: {
        char op[8];
        std::snprintf(op, sizeof op, "%02Xh", mem.read8(cpu.cs(), cpu.ip));
        unimplemented(std::string("unimplemented instruction ") + op + " at " +
                      seg_off(cpu.cs(), cpu.ip));
      }
      case pc::RunResult::Halted:
        unimplemented("HLT executed at " + seg_off(cpu.cs(), uint16_t(cpu.ip - 1)));
    }
    if (interrupt_requested.load(std::memory_order_relaxed) || console.poll_stop()) interrupted();
  }
}

void Machine::interrupted() {
  static const uint8_t kCtrlC[4] = {'^', 'C', '\r', '\n'};
  console.write(kCtrlC, sizeof kCtrlC);
  stop(StopReason::Interrupted, pc::kExitInterrupted);
}

void Machine::poll_slow() {
  const uint64_t units = work_;
  work_ = 0;
  if (interrupt_requested.load(std::memory_order_relaxed) || console.poll_stop()) interrupted();
  if (opts.instruction_limit) {
    budget_left_ = budget_left_ > units ? budget_left_ - units : 0;
    if (budget_left_ == 0) stop(StopReason::Limit, pc::kExitNormal);
  }
}

bool Machine::call_code(uint16_t addr) {
  // Each host call costs a C++ frame. Code that a character vector names can use that vector
  // again (a writer that types), so host calls can nest without end; past kMaxHostCalls that is
  // the machine stack's stop, well before the host's own stack runs out.
  if (host_sp_.size() >= kMaxHostCalls) overflow_stop(ovfl::kStack);
  push(routine_address(Rt::host_return));
  host_sp_.push_back(uint16_t(cpu.sp() + 2));
  cpu.cs() = code_seg;
  cpu.ip = addr;
  const uint16_t caller = routine_ret;  // the routine that called this code, if one did
  execute_until_return();
  routine_ret = caller;
  // Code that unwound the stack past this call's frame (or left words on it) is brought back
  // to the frame, so the host's own words below it stay where it expects them.
  cpu.sp() = host_sp_.back();
  host_sp_.pop_back();
  return returned_true_;
}

void Machine::call_vector(uint16_t vector_off) {
  const uint16_t a = word(vector_off);
  Rt r{};
  if (cpu.cs() == code_seg && routine_at(a, r) && is_called(r)) {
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
  bool outcome = call_code(start);
  set_word(lay.code_ptr, start);
  return outcome;
}

struct Machine::Snapshot {
  std::vector<uint8_t> memory;
  pc::Cpu cpu;
  std::optional<pc::Fpu87> fpu;
  std::array<Slot, unsigned(StateSlot::count)> slots{Slot(nullptr, nullptr), Slot(nullptr, nullptr),
                                                     Slot(nullptr, nullptr)};
  std::vector<uint16_t> host_sp;
};

std::shared_ptr<const Machine::Snapshot> Machine::snapshot() const {
  auto s = std::make_shared<Snapshot>();
  s->memory.assign(mem.data(), mem.data() + pc::Memory::kSize);
  s->cpu = cpu;
  if (fpu) s->fpu = *fpu;
  for (unsigned i = 0; i < slots_.size(); ++i)
    if (slots_[i] && clone_[i])
      s->slots[i] = Slot(clone_[i](slots_[i].get()), slots_[i].get_deleter());
  s->host_sp = host_sp_;
  return s;
}

void Machine::restore(const Snapshot& s) {
  // Only the pages that changed are written back, through the memory's own writes, so that
  // translations of code that changed are dropped as after any store into it.
  constexpr uint32_t kPage = 1u << pc::Memory::kPageShift;
  for (uint32_t p = 0; p < pc::Memory::kSize; p += kPage)
    if (std::memcmp(mem.data() + p, s.memory.data() + p, kPage) != 0)
      mem.write_block(uint16_t(p >> 4), 0, s.memory.data() + p, kPage);
  cpu = s.cpu;
  if (fpu && s.fpu) *fpu = *s.fpu;
  for (unsigned i = 0; i < slots_.size(); ++i) {
    if (!clone_[i]) continue;
    slots_[i] = s.slots[i] ? Slot(clone_[i](s.slots[i].get()), s.slots[i].get_deleter())
                           : Slot(nullptr, nullptr);
  }
  host_sp_ = s.host_sp;
  stop_reason_ = StopReason::None;
  routine_ret = 0;
  returned_ = returned_true_ = false;
  gate.leave = false;
  work_ = 0;
  interrupt_requested.store(false, std::memory_order_relaxed);
  renew_limit();
}

}  // namespace tav
