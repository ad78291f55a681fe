// The whole emulated system as one value: memory, 8086, DOS, ports and the TAV run-time state.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "machine/fast_path.h"
#include "machine/layout.h"
#include "machine/routines.h"
#include "platform/bus/memory.h"
#include "platform/bus/ports.h"
#include "platform/cpu/cpu.h"
#include "platform/cpu/executor.h"
#include "platform/cpu/halt.h"
#include "platform/dos/dos.h"
#include "platform/host/console.h"

namespace pc {
class Fpu87;
}

namespace tav {

class Translator;

struct MachineOptions {
  // Paragraph of the top of memory that the prefix reports (A000h is 640 KB). Tests use smaller
  // values to check the memory split and the overflow stops in small areas.
  uint16_t top_of_memory = kDefaultTopOfMemory;
  // Stop after this many executed instructions (0: no limit). For tests and fuzzing.
  uint64_t instruction_limit = 0;
  // The words of the host command line after the program name.
  std::vector<std::string> args;
  // File mode's source text, when it comes from memory (standard input, a test, a fuzzer)
  // rather than from the file the first word names.
  std::optional<std::string> source_text;
  // For runs that must repeat exactly (tests, fuzzing): the DOS and BIOS clock stands still at
  // this time, in microseconds since the epoch, and files show it as their date and time.
  std::optional<int64_t> frozen_clock_us;
  // The host directory that the default drive stands for.
  std::string drive_dir = ".";
  // Further drives: a letter and the host directory it stands for (C: too, replacing drive_dir).
  std::vector<std::pair<char, std::string>> drives;
  // Where printer output goes when the console does not keep it itself.
  std::string printer_path = "tav.prn";
  // Where host-level messages go (unimplemented instruction, files that cannot be opened).
  std::ostream* diagnostics = nullptr;  // nullptr: standard error
  // Trace channels (see machine/listing.h) and where their lines go.
  unsigned trace_channels = 0;
  std::ostream* trace = nullptr;
  // Run laid code through the translator to host code (the environment variable TAV_JIT=0
  // turns it off as well). Tracing routines turns it off.
  bool translate = true;
  // Say on the diagnostics stream how a run ended and where in the source (the compiler then
  // keeps a map from laid code to source places). Off: nothing is kept and nothing is said.
  bool diagnose = false;
  // At a terminal the prompt goes on after a stop, with the machine as it was before the line
  // (see Machine::snapshot). True: the first stop ends the session, as from a pipe.
  bool exit_on_stop = false;
  // Show the PDL on the diagnostics stream after each line at the prompt and at the end.
  bool show_stack = false;
  // --profile: where the instructions ran, on the diagnostics stream at the end, and as folded
  // stacks in profile_file when it is named.
  bool profile = false;
  std::string profile_file;
};

// The codes of the fatal overflow stops, as the stop's message shows them.
namespace ovfl {
inline constexpr char kCode[] = "Cp";       // the code area is full
inline constexpr char kPdl[] = "PD";        // the pushdown list (or the upper stack) is full
inline constexpr char kRead[] = "Rd";       // the source ended inside a program
inline constexpr char kStack[] = "ST";      // the machine stack reached its reserve
inline constexpr char kWorkspace[] = "WS";  // the workspace is full
}  // namespace ovfl

// Why a run ended, beyond its exit status.
enum class StopReason : uint8_t {
  None,
  ProgramEnd,     // exit_program or DOS function 4Ch
  Overflow,       // a fatal overflow stop
  InputEnded,     // the console input ended while a key or line was wanted
  Unimplemented,  // bytes the executor does not implement, or a jump into system code
  Interrupted,    // Ctrl-C
  Limit,          // the instruction limit was reached
  HostError,      // a host-level error (exit status 1)
};

// The slots of Machine::state, one for each subsystem's own state.
enum class StateSlot : uint8_t {
  ws_levels,    // the workspace's level records
  upper_saves,  // the saves of h still live on the machine stack
  diagnostics,  // source places and what the messages about a run need
  count
};

class Machine;
// A run-time routine's C++ side: takes its return address, gives where execution continues.
using Handler = uint16_t (*)(Machine&, uint16_t ret);
// A check of a routine that records an error, in plain words (what failed, lower case, no full
// stop): what --warn and the stop messages say of it.
struct CheckWords {
  Rt routine;
  unsigned check;
  const char* words;
};

// One handler per routine, indexed by routine id, and the words of the checks those routines
// make. The layer on top (start-up) makes the table from every subsystem's installer, which
// sets its routines' handlers and registers its checks' words, and hands it to each machine.
class HandlerTable {
 public:
  Handler& operator[](size_t i) { return handlers_[i]; }
  Handler operator[](size_t i) const { return handlers_[i]; }
  void fill(Handler h) { handlers_.fill(h); }
  const Handler* data() const { return handlers_.data(); }
  static constexpr size_t size() { return kRoutineCount; }

  // Registers a subsystem's words for its checks.
  void add_checks(std::span<const CheckWords> words) {
    checks_.insert(checks_.end(), words.begin(), words.end());
  }
  // The words of check `check` of routine `r`; nullptr when none were registered.
  const char* check_words(Rt r, unsigned check) const {
    for (const CheckWords& c : checks_)
      if (c.routine == r && c.check == check) return c.words;
    return nullptr;
  }
  // Every registered check, in the order registered.
  const std::vector<CheckWords>& checks() const { return checks_; }

  // The translator's row of each routine (its fast path, continuation and inline operands),
  // indexed by routine id.
  std::array<FastPath, kRoutineCount> fast{};
  FastPath& fast_path(Rt r) { return fast[unsigned(r)]; }

 private:
  std::array<Handler, kRoutineCount> handlers_{};
  std::vector<CheckWords> checks_;
};
// What a table holds for a routine no subsystem handles: reaching it stops the machine as
// unimplemented code. A test checks that no routine is left with it.
uint16_t unhandled_routine(Machine& m, uint16_t ret);

class Machine {
 public:
  using Handler = tav::Handler;

  Machine(Variant v, pc::Console& console, MachineOptions opts, const HandlerTable& handlers);
  ~Machine();
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  // Runs `body` (start-up and a mode, which never return) to the end of the run, and gives the
  // exit status of the stop that ended it.
  int run(void (*body)(Machine&));

  // ---- the platform ----
  const Layout lay;
  const MachineOptions opts;
  pc::Memory mem;
  pc::Cpu cpu;
  pc::Ports ports;
  pc::Console& console;
  pc::Dos dos;
  pc::TrapGate gate;
  std::unique_ptr<pc::Fpu87> fpu;  // tav87 only
  // Set from a signal handler (Ctrl-C); the executor looks at it every few thousand instructions.
  std::atomic<bool> interrupt_requested{false};

  // Segments of the four areas, fixed by start-up.
  uint16_t code_seg = kCodeSeg;
  uint16_t data_seg = 0, ws_seg = 0, stack_seg = 0;
  // State that one subsystem alone uses. The subsystem defines the type (with its slot number
  // in kStateSlot) and reaches it through this accessor, which makes it on first use; the
  // machine only keeps it and ends it with itself.
  template <class T>
  T& state() {
    auto& p = slots_[unsigned(T::kStateSlot)];
    if (!p) {
      p = Slot(new T(), [](void* q) { delete static_cast<T*>(q); });
      // A state that can be copied is part of a snapshot; one that cannot stays as it is.
      if constexpr (std::is_copy_constructible_v<T>)
        clone_[unsigned(T::kStateSlot)] = [](const void* q) -> void* {
          return new T(*static_cast<const T*>(q));
        };
    }
    return *static_cast<T*>(p.get());
  }
  // The same without making it: null until the subsystem first used it.
  template <class T>
  const T* state_if_made() const {
    return static_cast<const T*>(slots_[unsigned(T::kStateSlot)].get());
  }

  StopReason stop_reason() const { return stop_reason_; }

  // The machine as it stands between two programs: memory, registers, the coprocessor and the
  // state of every subsystem. The prompt at a terminal takes one before each line and goes
  // back to it after a stop. Files, the DOS layer's handles and the ports are the host's and
  // are not part of it. restore also forgets the stop (its reason, the host calls it cut
  // short, a pending Ctrl-C) and gives the instruction limit afresh.
  struct Snapshot;
  std::shared_ptr<const Snapshot> snapshot() const;
  void restore(const Snapshot& s);
  // Sampling: while on_slice is set, laid code runs in slices of `sample_every` instructions
  // (fewer when the instruction limit is closer) and on_slice is called after each slice with
  // the number of instructions it ran, whether it ran translated or interpreted.
  void (*on_slice)(void* ctx, Machine& m, uint64_t ran) = nullptr;
  void* slice_ctx = nullptr;
  uint64_t sample_every = 0;
  // A fresh instruction limit for the next program (each line at the prompt has its own).
  void renew_limit() { budget_left_ = opts.instruction_limit; }
  // Instructions executed so far, those of the slice a stop ended included.
  uint64_t executed() const { return executed_; }

  // Bulk work of the host's own routines (typing, printing, copies, conversions, searches):
  // `units` bytes or steps, counted as instructions are, so that Ctrl-C and the instruction
  // limit stop a routine that a program calls in a loop as soon as they stop a loop of
  // instructions.
  void poll_work(uint64_t units) {
    work_ += units;
    if (work_ >= kWorkSlice) poll_slow();
  }
  static constexpr uint64_t kWorkSlice = 1u << 16;
  // The count poll_work adds to, for translated code that does the same work inline.
  uint64_t* work_counter() { return &work_; }

  // ---- data-area variables (words and bytes at data-segment offsets) ----
  // The data segment never reaches the 1 MiB wrap (start-up places it low), so only a word at
  // offset FFFFh needs the segment wrap; everything else is a plain host access.
  uint16_t word(uint16_t off) const {
    if (off == 0xFFFF) return mem.read16(data_seg, off);
    uint16_t v;
    std::memcpy(&v, data_host_ + off, 2);
    return v;
  }
  void set_word(uint16_t off, uint16_t v) {
    if (off == 0xFFFF) return mem.write16(data_seg, off, v);
    std::memcpy(data_host_ + off, &v, 2);
  }
  uint8_t byte(uint16_t off) const { return data_host_[off]; }
  void set_byte(uint16_t off, uint8_t v) { data_host_[off] = v; }

  // ---- errors and stops ----
  // record_error: keeps the error place of check `check` of routine `where` in error_site unless
  // an earlier error is pending. Returns `ret`, so a routine ends with `return m.fail(...)`.
  uint16_t fail(uint16_t ret, Rt where, unsigned check = 0) {
    record(where, check);
    return ret;
  }
  void record(Rt where, unsigned check = 0) {
    if (load16(hot_.error_site) == 0) {
      store16(hot_.error_site, error_place(where, check));
      if (on_record) on_record(*this, where, check);
    }
  }
  // Called for each error recorded (set when errors are traced).
  void (*on_record)(Machine&, Rt, unsigned) = nullptr;
  // The return address of the run-time routine running now, so messages can name the operator
  // that called it: kept for every call while errors or routines are traced; with diagnostics
  // alone, noted only when a stop unwinds through the routine; 0 otherwise.
  uint16_t routine_ret = 0;
  // The fatal overflow stop: "\r\n", the two-letter code, " ovfl", then the end (status 2).
  [[noreturn]] void overflow_stop(const char code[2]);
  // exit_program: ends the run with status 0.
  [[noreturn]] void exit_program();
  // Ctrl-C: "^C" and a line end, then the end with status 130.
  [[noreturn]] void interrupted();
  // Interrupt 21h with the registers in cpu, as code reaches it.
  void int21();
  // A host-level failure: one line on the diagnostics stream, then the end with status 1.
  [[noreturn]] void host_error(const std::string& message);
  // A stop for code the executor cannot run: message, status 3.
  [[noreturn]] void unimplemented(const std::string& message);
  std::ostream& diag();

  // ---- the machine stack (with the reserve check at its low end) ----
  void push(uint16_t v);
  uint16_t pop();
  // Points the data-area accessors at segment `seg`, which must lie below F000h.
  void set_data_segment(uint16_t seg) {
    data_seg = seg;
    data_host_ = mem.host(seg, 0);
    hot_ = {data_host_ + lay.top_begin, data_host_ + lay.top_end, data_host_ + lay.pdl_limit,
            data_host_ + lay.error_site};
  }
  // The PDL's own variables, read and written in emulated memory through host addresses kept
  // when the data segment is set (their offsets lie far below FFFFh, so no word of them wraps).
  uint16_t top_begin_var() const { return load16(hot_.top_begin); }
  uint16_t top_end_var() const { return load16(hot_.top_end); }
  uint16_t pdl_limit_var() const { return load16(hot_.pdl_limit); }
  void set_top_begin_var(uint16_t v) { store16(hot_.top_begin, v); }
  void set_top_end_var(uint16_t v) { store16(hot_.top_end, v); }
  // Host address of data-segment offset `off`; a word there is contiguous unless off is FFFFh.
  uint8_t* data_host(uint16_t off) const { return data_host_ + off; }
  static uint16_t load16(const uint8_t* p) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
  }
  static void store16(uint8_t* p, uint16_t v) { std::memcpy(p, &v, 2); }
  // Pushes below this offset of the stack segment stop the run with the "ST" overflow.
  static constexpr uint16_t kStackReserve = 0x200;
  // ---- running laid code ----
  // Calls laid code at code-segment address `addr` and runs it until it returns through
  // host_return: false for a return to it, true for a return 3 bytes further.
  bool call_code(uint16_t addr);
  // run_program: runs the program at `start` and then sets code_ptr back to it.
  bool run_program(uint16_t start);
  // Stack pointer right below the innermost host call's return word: code running now must not
  // unwind the machine stack past it.
  uint16_t host_frame_sp() const { return host_sp_.empty() ? 0 : host_sp_.back(); }
  size_t host_depth() const { return host_sp_.size(); }
  // How deep host calls of laid code may nest.
  static constexpr size_t kMaxHostCalls = 256;

  // The character vectors: a built-in reader or writer runs directly, any other routine address
  // is called as laid code (the byte travels in AL).
  uint8_t call_reader(uint16_t vector_off);
  void call_writer(uint16_t vector_off, uint8_t b);

  // The run-time routine at a code address: its id and whether it is the true side of a
  // continuation pair. False when the address is no routine's.
  static bool routine_at(uint16_t addr, Rt& r);
  const Handler* handlers() const { return handler_; }
  // The table this machine was built with: its handlers and its checks' words.
  const HandlerTable& handler_table() const { return *table_; }
  Handler handler(Rt r) const { return handler_[unsigned(r)]; }
  // The translator's row of each routine, indexed by routine id.
  const FastPath* fast_paths() const { return fast_; }
  // The translator of laid code; nullptr when it is off.
#if TAV_TRANSLATOR
  Translator* translator() const { return jit_.get(); }
#else
  Translator* translator() const { return nullptr; }  // built without one
#endif

 private:
  friend struct TrapEntry;
  void on_trap(uint16_t ret, bool via_call);
  // Runs the routine a character vector names: a called routine directly, anything else as
  // laid code.
  void call_vector(uint16_t vector_off);
  [[gnu::noinline]] void trap_slow(uint16_t ret, bool via_call);
  void execute_until_return();
  void poll_slow();
  [[noreturn]] void stop(StopReason why, int status);

  uint8_t* data_host_ = nullptr;  // host address of data_seg:0
  struct HotVars {
    uint8_t *top_begin, *top_end, *pdl_limit, *error_site;
  };
  HotVars hot_{};  // host addresses of these data-area words (set with data_host_)
  const Handler* handler_ = nullptr;  // handlers().data(), kept to spare the lookup per call
  const FastPath* fast_ = nullptr;
  const HandlerTable* table_ = nullptr;
  using Slot = std::unique_ptr<void, void (*)(void*)>;
  std::array<Slot, unsigned(StateSlot::count)> slots_{
      Slot(nullptr, nullptr), Slot(nullptr, nullptr), Slot(nullptr, nullptr)};
  std::array<void* (*)(const void*), unsigned(StateSlot::count)> clone_{};  // copies a slot
  StopReason stop_reason_ = StopReason::None;
  uint64_t executed_ = 0;
  uint64_t budget_left_ = 0;       // instructions left under the limit (when there is one)
  uint64_t work_ = 0;              // bulk work units since the last look at Ctrl-C and the limit
  std::vector<uint16_t> host_sp_;  // expected SP after each host call returns
  bool returned_ = false, returned_true_ = false;
#if TAV_TRANSLATOR
  std::unique_ptr<Translator> jit_;  // declared after mem, so it goes first
#endif
};

// The handlers of the shared routines (the true exit, record_error, exit_program).
void install_conventions(HandlerTable& t);

}  // namespace tav
