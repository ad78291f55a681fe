// The translator: runs the laid forms of the code area (routine calls, jumps, returns, block
// prologues and epilogues) as x86-64 code made once it has run often, with the interpreter's exact
// effects, instruction counts and stops.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <memory>
#include <vector>

#include "machine/code_cache.h"
#include "machine/fast_path.h"
#include "platform/bus/memory.h"
#include "platform/cpu/executor.h"

namespace tav {

class Machine;

class Translator final : public pc::WriteWatcher {
 public:
  explicit Translator(Machine& m);
  ~Translator();
  Translator(const Translator&) = delete;
  Translator& operator=(const Translator&) = delete;

  // True unless the environment variable TAV_JIT is "0".
  static bool allowed_by_environment();

  // Runs translated code from cpu.ip (CS must be the code segment), counting instructions
  // down in `left` as the interpreter does. Returns Budget when `left` reached 0, Left when a
  // routine set gate.leave, and Translated when the interpreter should go on from cpu.ip.
  // Exceptions of the routines (stops) come out of here as they came out of them.
  pc::RunResult run(uint64_t& left);

  void on_watched_write(uint32_t p, size_t n) override;

  // For tests: how many writes dropped translations, how many regions were made and dropped,
  // how many 8086 instructions were translated, and the cache (chunks mapped, regions alive).
  uint64_t flushes() const { return flushes_; }
  uint64_t regions() const { return regions_; }
  uint64_t dropped() const { return dropped_; }
  uint64_t translated() const { return translated_; }
  // How many times region code was laid (a region that did not fit in its chunk is laid again).
  uint64_t emits() const { return emits_; }
  const CodeCache& cache() const { return cache_; }

  // Instructions translated freely, and executed instructions that pay for one more.
  static constexpr uint64_t kFreeInsns = 4096;
  static constexpr uint64_t kPayback = 1024;

  // Entries of a region's start before it is translated (1: on the first). The environment
  // variable TAV_JIT_HOT sets it for a run (1 to 65535).
  static unsigned hot_threshold();
  void set_hot_threshold(unsigned n);

 private:
  enum class Form : uint8_t { CallRoutine, CallCode, Jump, TrueExit, Ret, Step };
  struct Insn {
    uint16_t ip;
    uint8_t len;
    Form form;
    uint16_t target;  // routine index, call or jump target
    uint16_t next;    // where the next decoded instruction starts
  };

  bool decode(uint16_t ip, Insn& in) const;
  void* translate(uint16_t ip);
  bool emit(const std::vector<Insn>& insns);
  // The lengths of the newest PDL items and upper-stack entries as the machine holds them now
  // (items at or above `floor`), each tagged with its place.
  Shape observed_shape(uint32_t floor) const;
  void make_common();
  bool make_tables();
  // A dropped region's entry (or a refused start whose byte was written): no translation, and
  // a fresh count of entries before the next.
  void forget(uint16_t ip);
  // The code area's end in code-segment offsets: the data segment starts there.
  uint16_t area_end_offset() const;

  // Host helpers called from translated code (SysV calling convention). Each returns the IP
  // to continue at, or kExit when the translated code must stop (cpu.ip is then set).
  static uint32_t call_routine(Translator* t, uint32_t idx, uint32_t ret);
  // call_routine with the routine index in the low 16 bits of `at`, the return address above.
  static uint32_t call_routine_at(Translator* t, uint32_t at);
  static uint32_t call_code(Translator* t, uint32_t ret, uint32_t target);
  static uint32_t pop_ip(Translator* t);
  static uint32_t true_exit(Translator* t);
  static uint32_t step(Translator* t, uint32_t ip);

  Machine& m_;
  uint16_t (*const* handler_)(Machine&, uint16_t) = nullptr;
  const FastPath* rows_ = nullptr;  // each routine's fast path, continuation and operands
  // The longest code each routine's fast path was laid as (0: not laid yet), for estimates.
  std::vector<uint32_t> fp_bytes_;
  // Native entry of each code-segment IP that starts a translated instruction; the miss stub
  // for every other one. From kRegEntries on, the same for code that comes with the PDL's
  // variables and SP already in registers (a call, return or jump from translated code): the
  // entry past the loads, or to_entry_ where there is none.
  // The table is mapped on the first translation (until then every IP misses); table_ holds
  // its slots for the common code, which loads the table from there.
  static constexpr size_t kRegEntries = 0x10000;
  EntryTable entries_;
  void** table_ = nullptr;
  // The entries the region being made fills (handed to the cache with the region).
  std::vector<uint16_t> registered_;
  CodeCache cache_;
  // The hint map given to the interpreter, one count per IP: 0 never hand over, 1 hand over
  // (translated code may take over), more: the interpreter counts the entry down by one.
  std::vector<uint8_t> hint_;
  bool hint_ready_ = false;
  uint16_t hot_ = 1;
  uint8_t hint_start() const { return uint8_t(hot_ > 255 ? 255 : hot_); }
  // Times the hint map's count of each IP ran down before it was hot (zero pages until used).
  std::unique_ptr<uint16_t[], void (*)(void*)> rounds_{nullptr, std::free};

  // Common code: the entry from C++, the exits, the miss stub.
  uint32_t (*enter_)(void* code, uint64_t* left, uint8_t* data) = nullptr;
  void* exit_ = nullptr;       // status in eax, IP in ecx
  void* exit_noip_ = nullptr;  // status in eax, cpu.ip already set
  void* miss_ = nullptr;       // IP in eax
  void* to_entry_ = nullptr;   // IP in eax: on through entries_

  // The machine stack's guard and the code and data segments the regions are made for.
  uint64_t stack_key_ = 0;
  uint64_t gen_ = 0;  // counts drops; a helper that sees it change stops the running code
  uint64_t flushes_ = 0, regions_ = 0, dropped_ = 0, translated_ = 0, emits_ = 0;
  uint64_t work_ = 0;        // translation work since Ctrl-C was last looked at
  unsigned depth_ = 0;       // translated code frames on the host stack
  bool undo_count_ = false;  // the stepped instruction is left for the interpreter to redo
  std::exception_ptr pending_;
};

}  // namespace tav
