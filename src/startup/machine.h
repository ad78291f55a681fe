// The whole emulated system as one value: memory, 8086, DOS, ports and the TAV run-time state.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/cpu.h"
#include "platform/dos.h"
#include "platform/executor.h"
#include "platform/halt.h"
#include "platform/memory.h"
#include "platform/ports.h"
#include "startup/layout.h"
#include "startup/routines.h"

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
  // The host directory that the default drive stands for.
  std::string drive_dir = ".";
  // Where printer output goes when the console does not keep it itself.
  std::string printer_path = "tav.prn";
  // Where host-level messages go (unimplemented instruction, files that cannot be opened).
  std::ostream* diagnostics = nullptr;  // nullptr: standard error
  // Trace channels (see startup/listing.h) and where their lines go.
  unsigned trace_channels = 0;
  std::ostream* trace = nullptr;
  // Run laid code through the translator to host code (the environment variable TAV_JIT=0
  // turns it off as well). Tracing routines turns it off.
  bool translate = true;
};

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

class Machine {
 public:
  using Handler = uint16_t (*)(Machine&, uint16_t ret);

  Machine(Variant v, pc::Console& console, MachineOptions opts = {});
  ~Machine();
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  // Start-up, then interactive or file mode, to the end. Returns the exit status.
  int run();
  // Only start-up (memory split, data area, prefix, def_table, the bottom stack word); for tests
  // that then lay and run code of their own.
  void start();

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
  // Workspace levels: one bit per physical byte, set where < wrote a level record that > has not
  // yet read back. > trusts no other word as a record (made on the first <; empty until then).
  std::vector<uint8_t> ws_records;

  StopReason stop_reason() const { return stop_reason_; }
  uint64_t executed() const { return executed_; }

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
    if (load16(hot_.error_site) == 0) store16(hot_.error_site, error_place(where, check));
  }
  // The fatal overflow stop: "\r\n", the two-letter code, " ovfl", then the end (status 2).
  [[noreturn]] void overflow_stop(const char code[2]);
  // exit_program: ends the run with status 0.
  [[noreturn]] void exit_program();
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
  // The saves of h whose snapshots are still on the machine stack, outermost first: the stack
  // pointer of each snapshot and the 11 words from there up (the snapshot and the saving
  // level's return address). A restore accepts only a state found here intact.
  struct SavedState {
    uint16_t sp;
    uint16_t words[11];
  };
  std::vector<SavedState> live_saves;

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
  static const std::array<Handler, kRoutineCount>& handlers();
  // The translator of laid code; nullptr when it is off.
  Translator* translator() const { return jit_.get(); }

 private:
  friend struct TrapEntry;
  void on_trap(uint16_t ret, bool via_call);
  // Runs the routine a character vector names: a called routine directly, anything else as
  // laid code.
  void call_vector(uint16_t vector_off);
  [[gnu::noinline]] void trap_slow(uint16_t ret, bool via_call);
  void execute_until_return();
  [[noreturn]] void stop(StopReason why, int status);

  uint8_t* data_host_ = nullptr;  // host address of data_seg:0
  struct HotVars {
    uint8_t *top_begin, *top_end, *pdl_limit, *error_site;
  };
  HotVars hot_{};  // host addresses of these data-area words (set with data_host_)
  const Handler* handler_ = nullptr;  // handlers().data(), kept to spare the lookup per call
  StopReason stop_reason_ = StopReason::None;
  uint64_t executed_ = 0;
  uint64_t budget_left_ = 0;  // instructions left under the limit (when there is one)
  std::vector<uint16_t> host_sp_;  // expected SP after each host call returns
  bool returned_ = false, returned_true_ = false;
  std::unique_ptr<Translator> jit_;  // declared after mem, so it goes first
};

// The handler table is filled by each subsystem for the routines it owns.
using HandlerTable = std::array<Machine::Handler, kRoutineCount>;
void install_conventions(HandlerTable&);
void install_startup(HandlerTable&);
void install_compiler(HandlerTable&);
void install_pdl(HandlerTable&);
void install_arith(HandlerTable&);
void install_convert(HandlerTable&);
void install_memory_ops(HandlerTable&);
void install_upper(HandlerTable&);
void install_workspace(HandlerTable&);
void install_io(HandlerTable&);
void install_dos_ops(HandlerTable&);
void install_source_files(HandlerTable&);
void install_literals(HandlerTable&);
void install_calls(HandlerTable&);
void install_reals(HandlerTable&);

}  // namespace tav
