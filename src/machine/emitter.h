// What a routine's fast path is laid with: the host registers of translated code, the PDL's
// variables (in registers or in the data area), the floor check, the slow path and the ways on.
#pragma once

#include <xbyak/xbyak.h>

#include <cstdint>

#include "machine/fast_path.h"
#include "machine/layout.h"

namespace tav {

// Translated code keeps these host registers while it runs:
//   r14  the emulated memory (physical address 0)
//   r15  the data segment (its offset 0)
//   r9d, r10d, r11d  top_begin, top_end, pdl_limit, in the copy that keeps them in registers
//   rbx, rbp, r12, r13  the translator's own (the CPU, the machine stack's SP where the
//                       registers are kept, the budget, the entry table)
// A fast path may use eax, ecx, edx, esi, edi and r8d freely, must not call into C++ (but for
// call_leaf), and must leave by slow() before it has changed anything whenever it cannot finish
// alone.
class Emitter {
 public:
  struct Facts {
    uint32_t top_begin, top_end, pdl_limit;  // data-segment offsets of the PDL's variables
    uint32_t def_table;                      // data-segment offset of def_table
    uint32_t error_site;                     // data-segment offset of the recorded error place
    uint32_t code_phys;                      // physical address of the code segment
    uint16_t data_seg;                       // the data segment's paragraph
    uint32_t area_end;                       // the code area's end, in code-segment offsets
    // top_begin and top_end stay at or above this offset in fast paths: every item byte they
    // read or write then lies above the PDL's variables, so their stores may come in any order.
    uint32_t floor;
    // Where the machine's count of bulk work lies, relative to rbx (the CPU).
    int32_t work_from_cpu;
    // Which program the code is laid for (the real-number routines lay other code in each).
    Variant variant;
    // The coprocessor model's control word (tav87; nullptr elsewhere): code that computes on
    // the host's x87 under its default control word checks that the model's is the same.
    const uint16_t* coprocessor_control = nullptr;
    // The model's register stack's full bits (tav87): all set, a load gives the indefinite NaN.
    const uint8_t* coprocessor_full = nullptr;
    static constexpr uint64_t kWorkSlice = 1u << 16;  // Machine::kWorkSlice
  };

  Emitter(Xbyak::CodeGenerator& gen, const Facts& facts, uint16_t ret, bool in_registers)
      : g(gen), f(facts), ret_(ret), regs_(in_registers) {}
  virtual ~Emitter() = default;
  Emitter(const Emitter&) = delete;
  Emitter& operator=(const Emitter&) = delete;

  Xbyak::CodeGenerator& g;
  const Facts f;

  // The call's return address, where its inline operands start.
  uint16_t ret() const { return ret_; }
  // Where the region walk took the instruction after the call to start (past the operands as
  // they were when the code was translated).
  virtual uint16_t next() const = 0;
  // True when the inline operands [ret, ret + n) lie inside the code area.
  bool operands_fit(unsigned n) const { return uint32_t(ret_) + n <= f.area_end; }
  // The physical address of inline operand byte k (use as [r14 + operand(k)]).
  uint32_t operand(unsigned k) const { return f.code_phys + ret_ + k; }
  // Whether the PDL's variables are in r9d to r11d here.
  bool in_registers() const { return regs_; }

  // ---- the PDL's variables ----
  void load_top_begin(const Xbyak::Reg32& r) { load(r, Xbyak::util::r9d, f.top_begin); }
  void load_top_end(const Xbyak::Reg32& r) { load(r, Xbyak::util::r10d, f.top_end); }
  void load_pdl_limit(const Xbyak::Reg32& r) { load(r, Xbyak::util::r11d, f.pdl_limit); }
  // Stores the low word of r (a fast path stores only values checked by check_floor).
  void store_top_begin(const Xbyak::Reg32& r) { store(r, Xbyak::util::r9d, f.top_begin); }
  void store_top_end(const Xbyak::Reg32& r) { store(r, Xbyak::util::r10d, f.top_end); }
  // pdl_limit is stored in the data area as well (few fast paths change it, so the write-backs
  // on the way out of a run need not).
  void store_pdl_limit(const Xbyak::Reg32& r) {
    store(r, Xbyak::util::r11d, f.pdl_limit);
    if (regs_) g.mov(Xbyak::util::word[Xbyak::util::r15 + f.pdl_limit], r.cvt16());
  }

  // Counts n (zero-extended in its register) units of bulk work as the handler's poll_work
  // does; to the slow path, with nothing counted, when they would end the slice (the handler
  // then looks at Ctrl-C and the limit). Call it after every other check. Uses r8.
  void count_work(const Xbyak::Reg32& n) {
    using namespace Xbyak::util;
    g.mov(r8, qword[rbx + f.work_from_cpu]);
    g.add(r8, n.cvt64());
    g.cmp(r8, uint32_t(Facts::kWorkSlice));
    g.jae(slow(), Xbyak::CodeGenerator::T_NEAR);
    g.mov(qword[rbx + f.work_from_cpu], r8);
  }

  // Counts k units of bulk work with no check, in a fast path for a known shape: its run's
  // start checked that all the work its fast paths count (Shape::work) ends no slice.
  void add_work(unsigned k) { g.add(Xbyak::util::qword[Xbyak::util::rbx + f.work_from_cpu], k); }

  // Calls fn, a host function of at most three arguments (rdi, rsi, edx, set by the caller) that
  // reads and writes nothing but the bytes its pointers give (no machine state, no PDL
  // variable), keeping the translator's registers and the PDL variables held in registers; its
  // 32-bit result is in eax. Spoils rcx, rdx, rsi, rdi and r8.
  template <class Fn>
  void call_leaf(Fn* fn) {
    using namespace Xbyak::util;
    if (regs_) {  // four pushes keep the stack aligned for the call
      g.push(r9);
      g.push(r10);
      g.push(r11);
      g.push(r11);
    }
    g.mov(rax, reinterpret_cast<size_t>(fn));  // NOLINT(*-reinterpret-cast): the host address
    g.call(rax);
    if (regs_) {
      g.pop(r11);
      g.pop(r11);
      g.pop(r10);
      g.pop(r9);
    }
  }

  // To the slow path when r is below the floor (a new top_begin or top_end, or the start of
  // an item a fast path reads or writes below the top item).
  void check_floor(const Xbyak::Reg32& r) {
    g.cmp(r, f.floor);
    g.jb(slow(), Xbyak::CodeGenerator::T_NEAR);
  }
  // dst = uint16(src + k), then to the slow path if it is FFFFh (a word there wraps).
  void offset_word(const Xbyak::Reg32& dst, const Xbyak::Reg32& src, int k) {
    g.lea(dst, Xbyak::util::ptr[src.cvt64() + k]);
    g.movzx(dst, dst.cvt16());
    g.cmp(dst, 0xFFFF);
    g.je(slow(), Xbyak::CodeGenerator::T_NEAR);
  }
  // To the slow path unless the top item is n bytes long (r gets top_begin).
  void require_top_length(const Xbyak::Reg32& tb, const Xbyak::Reg32& tmp, unsigned n) {
    load_top_begin(tb);
    load_top_end(tmp);
    g.sub(tmp, tb);
    g.movzx(tmp, tmp.cvt16());
    g.cmp(tmp, n);
    g.jne(slow(), Xbyak::CodeGenerator::T_NEAR);
  }

  // The slow path: the routine's handler runs as if no fast path were there.
  virtual Xbyak::Label& slow() = 0;
  // In a fast path for a known shape: the routine's plain fast path, which takes any shape (a
  // check of a length that was only assumed goes there when it fails).
  virtual Xbyak::Label& plain() = 0;
  // Goes on at code-segment offset ip (the PDL's variables as the fast path left them).
  virtual void go_on(uint16_t ip) = 0;
  // Goes on at the IP in eax (any code address: through the entry table).
  virtual void go_on_at_eax() = 0;
  // Writes registers held PDL variables back into the data area (before a fast path reads
  // or writes memory that may hold them, such as def_table or the machine stack).
  virtual void write_back() = 0;
  // Pushes ax on the machine stack as a push does; to the slow path, with nothing changed,
  // when the push is not a plain one (the reserve's stop, a wrap, a write into the code area).
  virtual void push_ax() = 0;
  // True when going on at ip is a jump straight back to this call (a counting loop).
  virtual bool loops_back(uint16_t ip) const = 0;
  // In such a loop: charges the next round and goes to `again` while the budget lasts; when
  // it is short, hands the next round to the exact copy.
  virtual void next_round(Xbyak::Label& again) = 0;

 private:
  void load(const Xbyak::Reg32& r, const Xbyak::Reg32& held, uint32_t var) {
    if (regs_)
      g.mov(r, held);
    else
      g.movzx(r, Xbyak::util::word[Xbyak::util::r15 + var]);
  }
  void store(const Xbyak::Reg32& r, const Xbyak::Reg32& held, uint32_t var) {
    if (regs_)
      g.movzx(held, r.cvt16());
    else
      g.mov(Xbyak::util::word[Xbyak::util::r15 + var], r.cvt16());
  }
  const uint16_t ret_;
  const bool regs_;
};

}  // namespace tav
