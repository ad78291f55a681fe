// The translator: decodes regions of laid code and assembles them into x86-64 with xbyak.
#include "machine/translator.h"

#include <xbyak/xbyak.h>

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "machine/emitter.h"
#include "machine/machine.h"
#include "platform/cpu/fpu87.h"

namespace tav {

namespace {

// What translated code hands back to run(): the budget ran out (cpu.ip is the next
// instruction), an IP without translation was reached, or a helper stopped it.
enum Status : uint32_t { kBudget = 0, kMiss = 1, kHelper = 2 };
// A helper's "stop now" (IPs are at most FFFFh).
constexpr uint32_t kExit = 0x10000;
// Instructions decoded into one region at the most.
constexpr size_t kMaxInsns = 256;
// Work units (as the host's bulk routines count them, for the look at Ctrl-C) per instruction
// translated.
constexpr uint64_t kWorkPerInsn = 64;
// Code dropped while translated code still runs waits to be unmapped; past this much the
// translator makes no more code until the running code has returned.
constexpr size_t kMaxRetired = 64u << 20;
// Estimates of a region's code, for the choice of its chunk: the region's shared code, an
// instruction in both copies without its fast path (measured at about 120 bytes on average;
// pushes and pops of the machine stack take more), and a fast path not laid before.
constexpr size_t kRegionBytes = 512;
constexpr size_t kInsnBytes = 192;
constexpr size_t kUnknownFastPathBytes = 1024;
// Room for an instruction's fast path where its shape is known, and for a run's check of it.
constexpr size_t kShapedBytes = 128;
constexpr size_t kGuardBytes = 320;

// Bytes of inline operands the compiler lays after a call of a routine with row `row` at
// `at`: where the next instruction most likely starts. Only a guess for linking inside a
// region; any other return address is found through the entry table.
uint16_t operand_bytes(const Machine& m, const FastPath& row, uint16_t at) {
  uint16_t n = row.operand_bytes;
  if (row.count_width == 1) n = uint16_t(n + m.mem.read8(m.code_seg, at));
  if (row.count_width == 2) n = uint16_t(n + m.mem.read16(m.code_seg, at));
  return n;
}

using namespace Xbyak;
using namespace Xbyak::util;

constexpr uint32_t kSpOff = offsetof(pc::Cpu, r) + 2 * pc::SP;
constexpr uint32_t kSsOff = offsetof(pc::Cpu, s) + 2 * pc::SS;

// The fixed facts of one machine that inline code is made with.
struct Facts {
  uint32_t tb, te, pl, def_table_addr;  // data-segment offsets of the PDL variables, def_table
  uint32_t code_phys;                   // physical address of the code segment
  uint32_t area_end;                    // end of the code area in code-segment offsets
  uint16_t guard_floor, guard_ss;       // the machine stack's reserve check
  // The 64 KiB of the machine stack's segment (guard_ss) lie clear of the code area and
  // below the 1 MiB wrap: pushes and pops there need no more checks than SP's own.
  bool stack_clear;
  uint32_t ss_phys;  // physical address of guard_ss:0
  // Physical addresses of the PDL's variables, [vars_lo, vars_hi): while translated code holds
  // them in registers, a push or pop that touches them takes the slow way, which writes the
  // registers back first. A stack segment that is clear also lies clear of them (stack_clear
  // is false otherwise).
  uint32_t vars_lo, vars_hi;
};

// Jumps to `slow` when the word at physical address edx (not wrapping) touches the PDL's
// variables. Uses esi.
void avoid_variables(CodeGenerator& g, Label& slow, const Facts& f) {
  g.lea(esi, ptr[rdx + (1 - int32_t(f.vars_lo))]);
  g.cmp(esi, f.vars_hi - f.vars_lo + 1);  // edx + 1 - vars_lo in [0, vars_hi - vars_lo]
  g.jb(slow, CodeGenerator::T_NEAR);
}

// eax = the word at SS:SP, SP += 2, as a pop does; to `slow`, with nothing changed, when the
// word is not contiguous (or, with the registers `held`, is one of the PDL's variables). With
// the registers held, SP is in ebp, and SS is guard_ss where the stack is clear.
void inline_pop(CodeGenerator& g, Label& slow, const Facts& f, bool held) {
  if (f.stack_clear && held) {
    g.cmp(ebp, 0xFFFF);
    g.je(slow, CodeGenerator::T_NEAR);
    g.movzx(eax, word[r14 + rbp + f.ss_phys]);
    g.add(bp, 2);  // the upper bits of rbp stay zero
    return;
  }
  if (f.stack_clear) {
    g.cmp(word[rbx + kSsOff], f.guard_ss);
    g.jne(slow, CodeGenerator::T_NEAR);
    g.movzx(ecx, word[rbx + kSpOff]);
    g.cmp(ecx, 0xFFFF);
    g.je(slow, CodeGenerator::T_NEAR);
    g.movzx(eax, word[r14 + rcx + f.ss_phys]);
    g.add(ecx, 2);
    g.mov(word[rbx + kSpOff], cx);
    return;
  }
  if (held)
    g.mov(ecx, ebp);
  else
    g.movzx(ecx, word[rbx + kSpOff]);
  g.cmp(ecx, 0xFFFF);
  g.je(slow, CodeGenerator::T_NEAR);
  g.movzx(edx, word[rbx + kSsOff]);
  g.shl(edx, 4);
  g.add(edx, ecx);
  g.and_(edx, pc::Memory::kMask);
  g.cmp(edx, pc::Memory::kMask);
  g.je(slow, CodeGenerator::T_NEAR);
  if (held) avoid_variables(g, slow, f);
  g.movzx(eax, word[r14 + rdx]);
  if (held) {
    g.add(bp, 2);
  } else {
    g.add(ecx, 2);
    g.mov(word[rbx + kSpOff], cx);
  }
}

// Pushes ax as a push does; to `slow`, with nothing changed, when the push would take the
// reserve check's stop, is not contiguous, or reaches into the code area (or, with the PDL's
// variables `held` in registers, onto one of them; SP is then in ebp).
void inline_push(CodeGenerator& g, Label& slow, const Facts& f, bool held) {
  if (f.stack_clear && held) {
    // SS is guard_ss. SP at least two above the floor: the push neither stops nor wraps
    // (anything else, the reserve's stop and the wraps below SP 2 among it, takes the slow way).
    g.cmp(ebp, uint32_t(f.guard_floor) + 2);
    g.jb(slow, CodeGenerator::T_NEAR);
    g.lea(ecx, ptr[rbp - 2]);
    g.mov(word[r14 + rcx + f.ss_phys], ax);
    g.mov(ebp, ecx);
    return;
  }
  if (f.stack_clear) {
    g.cmp(word[rbx + kSsOff], f.guard_ss);
    g.jne(slow, CodeGenerator::T_NEAR);
    g.movzx(ecx, word[rbx + kSpOff]);
    g.sub(ecx, 2);
    g.movzx(ecx, cx);
    g.cmp(ecx, f.guard_floor);  // SS is guard_ss: below the floor is the reserve's stop
    g.jb(slow, CodeGenerator::T_NEAR);
    g.cmp(ecx, 0xFFFF);
    g.je(slow, CodeGenerator::T_NEAR);
    g.mov(word[r14 + rcx + f.ss_phys], ax);
    g.mov(word[rbx + kSpOff], cx);
    return;
  }
  Label room;
  if (held) {
    g.lea(ecx, ptr[rbp - 2]);
  } else {
    g.movzx(ecx, word[rbx + kSpOff]);
    g.sub(ecx, 2);
  }
  g.movzx(ecx, cx);
  g.movzx(edx, word[rbx + kSsOff]);
  g.cmp(ecx, f.guard_floor);
  g.jae(room);
  g.cmp(edx, f.guard_ss);
  g.je(slow, CodeGenerator::T_NEAR);
  g.L(room);
  g.cmp(ecx, 0xFFFF);
  g.je(slow, CodeGenerator::T_NEAR);
  g.shl(edx, 4);
  g.add(edx, ecx);
  g.and_(edx, pc::Memory::kMask);
  g.cmp(edx, pc::Memory::kMask);
  g.je(slow, CodeGenerator::T_NEAR);
  // Only the code area holds translated bytes: a push that touches it takes the slow way,
  // which reports the write.
  g.lea(esi, ptr[rdx + 1]);
  g.sub(esi, f.code_phys);
  g.cmp(esi, f.area_end);
  g.jbe(slow, CodeGenerator::T_NEAR);
  if (held) avoid_variables(g, slow, f);
  g.mov(word[r14 + rdx], ax);
  if (held)
    g.mov(ebp, ecx);
  else
    g.mov(word[rbx + kSpOff], cx);
}

// Checks, at a run's start, the lengths of `guess` that the bits of `relied` name (items 0 to
// 7, entries 8 to 15), with the PDL's variables in r9d to r11d; to `fail` when any differs.
// Items: the newest one from top_begin and top_end, each below it through the link word of
// the one above, the lowest at or above the floor. Entries: each length word from pdl_limit
// on, with the entry wholly below FFFFh.
void lay_guard(CodeGenerator& g, const Shape& guess, uint16_t relied, uint32_t floor, Label& fail) {
  unsigned items = 0, entries = 0;
  for (unsigned t = 0; t < Shape::kMax; ++t) {
    if (relied >> t & 1) items = t + 1;
    if (relied >> (Shape::kMax + t) & 1) entries = t + 1;
  }
  if (items > 0) {
    g.mov(eax, r10d);
    g.sub(eax, r9d);
    g.cmp(eax, guess.item[0].len);
    g.jne(fail, CodeGenerator::T_NEAR);
  }
  if (items > 1) {
    g.mov(ecx, r9d);
    for (unsigned j = 1; j < items; ++j) {
      g.movzx(eax, word[r15 + rcx - 2]);
      g.lea(ecx, ptr[rcx - int(2 + guess.item[j].len)]);
      g.cmp(eax, ecx);
      g.jne(fail, CodeGenerator::T_NEAR);
    }
    g.cmp(ecx, floor);
    g.jb(fail, CodeGenerator::T_NEAR);
  }
  if (entries > 0) g.mov(ecx, r11d);
  for (unsigned k = 0; k < entries; ++k) {
    const unsigned len = guess.entry[k].len;
    g.cmp(ecx, 0xFFFF - 2 - len);
    g.ja(fail, CodeGenerator::T_NEAR);
    g.cmp(word[r15 + rcx], len);
    g.jne(fail, CodeGenerator::T_NEAR);
    if (k + 1 < entries) g.add(ecx, 2 + len);
  }
}

}  // namespace

bool Translator::allowed_by_environment() {
  const char* v = std::getenv("TAV_JIT");
  return !(v && std::strcmp(v, "0") == 0);
}

unsigned Translator::hot_threshold() {
  // Measured with callgrind on a loop of 122 laid instructions: translating it cost as much as
  // interpreting it about 500 times over (7.6 M host instructions against 15,000 saved per
  // pass). Translating once that many entries were counted keeps any program within about
  // twice what the better of the two ways would have cost.
  constexpr unsigned kHot = 512;
  const char* v = std::getenv("TAV_JIT_HOT");
  if (!v || !*v) return kHot;
  const long n = std::strtol(v, nullptr, 10);
  return n < 1 ? 1 : n > 0xFFFF ? 0xFFFF : unsigned(n);
}

void Translator::set_hot_threshold(unsigned n) {
  hot_ = uint16_t(n < 1 ? 1 : n > 0xFFFF ? 0xFFFF : n);
  if (hint_ready_) {
    for (uint8_t& h : hint_)
      if (h > hint_start()) h = hint_start();
  }
}

Translator::Translator(Machine& m)
    : m_(m), fp_bytes_(kRoutineCount, 0), cache_(m.mem), hint_(0x10000, 0) {
  handler_ = m.handlers();
  rows_ = m.fast_paths();
  hot_ = uint16_t(hot_threshold());
  make_common();
  m_.mem.set_watcher(this);
}

bool Translator::make_tables() {
  if (!entries_.init(miss_, to_entry_)) return false;
  table_ = entries_.get();
  return true;
}

void Translator::forget(uint16_t ip) {
  if (table_) {
    entries_[ip] = miss_;
    entries_[kRegEntries + ip] = to_entry_;
  }
  hint_[ip] = hint_start();
  if (rounds_) rounds_[ip] = 0;
}

Translator::~Translator() {
  m_.mem.set_watcher(nullptr);
  if (m_.gate.hint == hint_.data()) m_.gate.hint = nullptr;
}

void Translator::make_common() {
  using namespace Xbyak;
  using namespace Xbyak::util;
  size_t cap = 0;
  uint8_t* p = cache_.open(cap);
  if (!p) throw std::bad_alloc();
  CodeGenerator g(cap, p);
  // enter(code, &left, data): keeps the budget in r12, &cpu in rbx, the entry
  // table in r13, the emulated memory in r14 and the data segment in r15 while translated
  // code runs.
  enter_ = g.getCurr<uint32_t (*)(void*, uint64_t*, uint8_t*)>();
  g.push(rbp);
  g.push(rbx);
  g.push(r12);
  g.push(r13);
  g.push(r14);
  g.push(r15);
  g.sub(rsp, 8);
  g.mov(ptr[rsp], rsi);
  g.mov(r12, ptr[rsi]);
  g.mov(rbx, size_t(&m_.cpu));
  g.mov(r13, size_t(&table_));
  g.mov(r13, ptr[r13]);
  g.mov(r14, size_t(m_.mem.data()));
  g.mov(r15, rdx);
  g.jmp(rdi);
  g.align(16);
  exit_ = const_cast<uint8_t*>(g.getCurr());
  g.mov(word[rbx + offsetof(pc::Cpu, ip)], cx);
  exit_noip_ = const_cast<uint8_t*>(g.getCurr());
  g.mov(rdx, ptr[rsp]);
  g.mov(ptr[rdx], r12);
  g.add(rsp, 8);
  g.pop(r15);
  g.pop(r14);
  g.pop(r13);
  g.pop(r12);
  g.pop(rbx);
  g.pop(rbp);
  g.ret();
  g.align(16);
  miss_ = const_cast<uint8_t*>(g.getCurr());
  g.mov(ecx, eax);
  g.mov(eax, uint32_t(kMiss));
  g.jmp(exit_, CodeGenerator::T_NEAR);
  g.align(16);
  // The register entry table's default: the PDL's variables held in registers are written back,
  // and the IP in eax is entered through entries_ (which loads them, or leaves to C++).
  to_entry_ = const_cast<uint8_t*>(g.getCurr());
  g.mov(word[r15 + m_.lay.top_begin], r9w);
  g.mov(word[r15 + m_.lay.top_end], r10w);
  g.mov(word[rbx + kSpOff], bp);
  g.jmp(ptr[r13 + rax * 8]);
  if (!cache_.seal(p, g.getSize())) throw std::bad_alloc();
  cache_.keep_made();
}

uint16_t Translator::area_end_offset() const {
  if (m_.data_seg <= m_.code_seg) return 0;
  const uint32_t n = uint32_t(m_.data_seg - m_.code_seg) * 16u;
  return uint16_t(n >= 0x10000 ? 0xFFFF : n);
}

bool Translator::decode(uint16_t ip, Insn& in) const {
  const uint32_t end = area_end_offset();
  auto byte = [&](unsigned k) { return m_.mem.read8(m_.code_seg, uint16_t(ip + k)); };
  auto fits = [&](unsigned n) { return uint32_t(ip) + n <= end; };
  in.ip = ip;
  if (!fits(1)) return false;  // only bytes of the code area are translated
  const uint8_t op = byte(0);
  const uint16_t code_begin = m_.lay.code_begin;
  switch (op) {
    case 0xE8:
    case 0xE9: {
      if (!fits(3)) return false;
      const uint16_t ret = uint16_t(ip + 3);
      const uint16_t target = uint16_t(ret + (byte(1) | (byte(2) << 8)));
      in.len = 3;
      in.next = ret;
      in.target = target;
      if (op == 0xE9) {
        in.form = target == m_.gate.true_exit_ip ? Form::TrueExit : Form::Jump;
        return true;
      }
      if (target >= code_begin) {
        in.form = Form::CallCode;
        return true;
      }
      // A called routine at its own address; continuation points are the interpreter's.
      if (target < kRoutineBase || (target - kRoutineBase) % kRoutineStride != 0) return false;
      const unsigned idx = (target - kRoutineBase) / kRoutineStride;
      if (idx < kFirstCalledRoutine || idx >= kCalledEnd) return false;
      in.form = Form::CallRoutine;
      in.target = uint16_t(idx);
      in.next = uint16_t(ret + operand_bytes(m_, rows_[idx], ret));
      return true;
    }
    case 0xC3:
      in.len = 1;
      in.form = Form::Ret;
      in.next = uint16_t(ip + 1);
      return true;
    // The block prologue and epilogue: run one at a time by the interpreter's own step.
    case 0x5B:  // pop bx
    case 0x53:  // push bx
    case 0x43:  // inc bx
      in.len = 1;
      break;
    case 0xFF: {
      const uint8_t mr = byte(1);
      if (mr == 0x36)  // push [disp16]
        in.len = 4;
      else if (mr == 0xE3)  // jmp bx
        in.len = 2;
      else
        return false;
      break;
    }
    case 0xC7:  // mov word [disp16], imm16
      if (byte(1) != 0x06) return false;
      in.len = 6;
      break;
    case 0x8F:  // pop [disp16]
      if (byte(1) != 0x06) return false;
      in.len = 4;
      break;
    default: return false;
  }
  if (!fits(in.len)) return false;
  in.form = Form::Step;
  in.next = uint16_t(ip + in.len);
  return true;
}

Shape Translator::observed_shape(uint32_t floor) const {
  Shape s;
  const uint16_t tb = m_.top_begin_var(), te = m_.top_end_var();
  if (tb >= floor && te > tb && te - tb <= 8) {
    s.item[0] = {uint8_t(te - tb), 0};
    s.items = 1;
    for (uint16_t at = tb; s.items < Shape::kMax;) {
      const uint16_t below = m_.word(uint16_t(at - 2));
      if (below < floor || below + 2 >= at || at - 2 - below > 8) break;
      s.item[s.items] = {uint8_t(at - 2 - below), int8_t(s.items)};
      ++s.items;
      at = below;
    }
  }
  for (uint32_t at = m_.pdl_limit_var(); s.entries < Shape::kMax;) {
    if (at > 0xFFFF - 3) break;
    const uint16_t len = m_.word(uint16_t(at));
    if (len < 1 || len > 8 || at + 2 + len > 0xFFFF) break;
    s.entry[s.entries] = {uint8_t(len), int8_t(Shape::kMax + s.entries)};
    ++s.entries;
    at += 2 + len;
  }
  return s;
}

void* Translator::translate(uint16_t ip) {
  if (!hint_[ip] || cache_.retired_bytes() > kMaxRetired) return nullptr;
  // Translated code hands SP and the PDL's variables from region to region in registers, with
  // what it knows of the machine stack's place: every region is made with the same. (Start-up
  // places the stack once; were it moved, the interpreter would run what is not made yet.)
  const uint64_t stack_key = uint64_t(m_.gate.guard_ss) << 48 |
                             uint64_t(m_.gate.guard_floor) << 32 | uint64_t(m_.code_seg) << 16 |
                             m_.data_seg;
  if (stack_key_ != stack_key) {
    if (table_) {
      hint_[ip] = hint_start();
      return nullptr;
    }
    stack_key_ = stack_key;
  }
  if (!table_ && !make_tables()) return nullptr;
  const uint32_t base = pc::Memory::phys(m_.code_seg, 0);
  const uint64_t now = m_.executed();
  std::vector<Insn> insns;
  uint16_t pc = ip;
  bool cold = false;
  while (insns.size() < kMaxInsns) {
    if (pc != ip && entries_[pc] != miss_) break;  // joins code translated before
    Insn in;
    if (!decode(pc, in)) break;
    // A page rewritten again and again stays with the interpreter for a while.
    cold = cache_.cold(pc, in.len, now);
    if (cold) break;
    insns.push_back(in);
    if (in.next <= pc) break;
    pc = in.next;
  }
  if (insns.empty() && cold) {
    hint_[ip] = hint_start();  // looked at again after as many entries
    return nullptr;
  }
  // Nothing to translate here, or only forms that translated code would hand to the
  // interpreter's own step one at a time (which costs more than the interpreter running them):
  // the interpreter runs it, until the byte is written.
  if (insns.empty() || insns.front().form == Form::Step) {
    hint_[ip] = 0;
    if (ip < area_end_offset()) cache_.refuse(base, ip);
    return nullptr;
  }
  // Translation is paid for by the instructions run: beyond a first allowance, a region is made
  // only while the instructions translated stay below the executed ones over kPayback. So a
  // program that keeps rewriting its code cannot make translation outweigh running it, with
  // or without an instruction limit.
  if (translated_ + insns.size() > kFreeInsns + m_.executed() / kPayback) {
    hint_[ip] = hint_start();
    return nullptr;
  }
  // A region whose code does not fit in a chunk (long fast paths, such as a run of exchanges)
  // is made again from its first half, down to one instruction; every attempt counts as
  // translation, so a start that cannot be made is not tried again at each entry.
  bool made = false;
  while (!made) {
    registered_.clear();
    cache_.begin_region();
    try {
      made = emit(insns);
    } catch (...) {
      // Out of host memory: the page being written is sealed again before anything (translated
      // code of an outer run among it) can run there.
      cache_.next_chunk();
      throw;
    }
    if (made) break;
    cache_.abort_region();
    translated_ += insns.size();
    if (insns.size() == 1) {
      hint_[ip] = 0;  // left to the interpreter until its bytes are written
      if (ip < area_end_offset()) cache_.refuse(base, ip);
      return nullptr;
    }
    insns.resize(insns.size() / 2);
  }
  cache_.end_region(registered_);
  ++regions_;
  translated_ += insns.size();
  // Translation is work the program caused: Ctrl-C is looked at once it adds up to a slice.
  work_ += insns.size() * kWorkPerInsn;
  if (work_ >= Machine::kWorkSlice) {
    work_ = 0;
    if (m_.interrupt_requested.load(std::memory_order_relaxed)) m_.interrupted();
  }
  return entries_[ip];
}

bool Translator::emit(const std::vector<Insn>& insns) {
  using namespace Xbyak;
  using namespace Xbyak::util;
  // Label of each decoded IP, for links inside the region (the IPs ascend).
  auto at = [&](uint16_t ip) {
    auto it = std::lower_bound(insns.begin(), insns.end(), ip,
                               [](const Insn& in, uint16_t v) { return in.ip < v; });
    return it != insns.end() && it->ip == ip ? int(it - insns.begin()) : -1;
  };
  const Layout& l = m_.lay;
  Facts f{l.top_begin,
          l.top_end,
          l.pdl_limit,
          l.def_table_addr,
          pc::Memory::phys(m_.code_seg, 0),
          area_end_offset(),
          m_.gate.guard_floor,
          m_.gate.guard_ss,
          false,
          uint32_t(m_.gate.guard_ss) << 4,
          0,
          0};
  {
    const uint32_t code_phys = pc::Memory::phys(m_.code_seg, 0);
    const uint32_t data_phys = pc::Memory::phys(m_.data_seg, 0);
    f.vars_lo = data_phys + std::min({f.tb, f.te, f.pl});
    f.vars_hi = data_phys + std::max({f.tb, f.te, f.pl}) + 2;
    auto apart = [&](uint32_t lo, uint32_t hi) {
      return f.ss_phys >= hi || f.ss_phys + 0x10000 <= lo;
    };
    f.stack_clear = f.ss_phys + 0x10000 <= pc::Memory::kSize &&
                    apart(code_phys, code_phys + f.area_end + 1) && apart(f.vars_lo, f.vars_hi);
  }
  // A routine call whose owner declared a fast path, with its inline operands in the area.
  auto has_fast_path = [&](const Insn& in) {
    if (in.form != Form::CallRoutine || !rows_[in.target].emit) return false;
    const uint16_t ret = uint16_t(in.ip + 3);
    return uint32_t(ret) + uint16_t(in.next - ret) <= f.area_end;
  };
  // Straight-line runs: cont[i] is the instruction that i's fast path always goes on to, when
  // it is in the region; a run is charged its whole instruction count (run[i] from i to its
  // end) once, where it is entered. Cycles are cut where they close, and runs are kept short
  // so that the exact one-at-a-time copy takes over only near the end of a budget.
  const size_t n = insns.size();
  std::vector<int> cont(n, -1);
  for (size_t i = 0; i < n; ++i) {
    const Insn& in = insns[i];
    if (in.form == Form::Jump) {
      cont[i] = at(in.target);
    } else if (has_fast_path(in)) {
      switch (rows_[in.target].continues) {
        case Continues::AtReturn: cont[i] = at(in.next); break;
        case Continues::AtTrueReturn: cont[i] = at(uint16_t(in.next + kTrueOffset)); break;
        case Continues::Elsewhere: break;
      }
    }
  }
  std::vector<uint32_t> run(n, 0);
  {
    constexpr uint32_t kMaxRun = 32;
    std::vector<uint8_t> state(n, 0);  // 0 not seen, 1 on the walk, 2 counted
    std::vector<int> path;
    for (size_t i = 0; i < n; ++i) {
      path.clear();
      int x = int(i);
      while (x >= 0 && state[x] == 0) {
        state[x] = 1;
        path.push_back(x);
        x = cont[x];
      }
      if (x >= 0 && state[x] == 1) cont[path.back()] = -1;
      for (size_t k = path.size(); k-- > 0;) {
        const int y = path[k];
        if (cont[y] >= 0 && run[cont[y]] >= kMaxRun) cont[y] = -1;
        // A jump to true_exit counts twice: the jump and the routine.
        run[y] = (insns[y].form == Form::TrueExit ? 2 : 1) + (cont[y] >= 0 ? run[cont[y]] : 0);
        state[y] = 2;
      }
    }
  }
  // regs[i]: i's code in the run-charging copy keeps the PDL variables in registers (an
  // inline fast path, a call of code, a return, or a jump on to one of them or out of the
  // region); its entry loads them. Such code hands them on in the registers to wherever it
  // goes next (the register entry table's default writes them back), and writes them back
  // only on the way into C++.
  std::vector<uint8_t> regs(n, 0);
  for (size_t i = 0; i < n; ++i) {
    const Insn& in = insns[i];
    if (in.form == Form::TrueExit || in.form == Form::Ret || in.form == Form::CallCode) regs[i] = 1;
    if (has_fast_path(in) && rows_[in.target].keeps_registers) regs[i] = 1;
  }
  // Jumps that end their run first (they look only at other forms), then the chains of jumps
  // that lead on to a run's next instruction, which share the regs of their chain's end.
  for (size_t i = 0; i < n; ++i) {
    if (insns[i].form != Form::Jump || cont[i] >= 0) continue;
    const int t = at(insns[i].target);
    regs[i] = t < 0 || (insns[t].form != Form::Jump && regs[t]);
  }
  for (size_t i = 0; i < n; ++i) {
    if (insns[i].form != Form::Jump || cont[i] < 0) continue;
    int x = int(i);
    while (insns[x].form == Form::Jump && cont[x] >= 0) x = cont[x];
    regs[i] = regs[x];
  }
  const uint32_t floor = std::max({f.tb, f.te, f.pl}) + 2 + 6;
  // Known shapes. A run (a straight line of the run-charging copy, from a run start below) is
  // laid twice when its routines have fast paths for known lengths: once as usual, and once
  // for the lengths the PDL holds now, as a guess of what it will hold there. The run's start
  // checks the lengths that copy relies on and takes it when they hold. chain_len[i] counts
  // the routines of i's copy (0: none is laid).
  const Shape guess = observed_shape(floor);
  auto shaped_fn = [&](int j) -> FastPath::ShapedFn {
    const Insn& in = insns[j];
    return has_fast_path(in) && regs[j] ? rows_[in.target].shaped : nullptr;
  };
  // Walks the copy from i with s: `lay(j, fn, s, t)` lays routine j's code (or only takes t,
  // what it would know after it), `leave(j, s)` the jump to plain instruction j that ends the
  // copy, `go_on(j, s)` the way on after j at the end of its run. Returns the routines walked.
  auto walk_shaped = [&](size_t i, Shape& s, auto&& lay, auto&& leave, auto&& go_on) {
    unsigned laid = 0;
    int j = int(i);
    for (;;) {
      while (insns[j].form == Form::Jump && cont[j] >= 0) j = cont[j];
      const FastPath::ShapedFn fn = shaped_fn(j);
      s.operands = uint16_t(insns[j].next - insns[j].ip - 3);
      Shape t = s;
      if (!fn || !fn(nullptr, t)) {
        leave(j, s);
        break;
      }
      lay(j, fn, s, t);
      ++laid;
      if (rows_[insns[j].target].continues == Continues::Elsewhere) break;
      if (cont[j] < 0) {
        go_on(j, s);
        break;
      }
      j = cont[j];
    }
    return laid;
  };
  // Run starts: instructions that no other one falls into, and those that a jump, a test's
  // outcome or a return reaches through their entries (a loop's start among them).
  std::vector<uint8_t> reached(n, 0);
  for (size_t i = 0; i < n; ++i)
    if (cont[i] >= 0) reached[cont[i]] = 1;
  auto entered = [&](uint16_t ip) {
    const int j = at(ip);
    if (j >= 0) reached[j] = 0;
  };
  for (size_t i = 0; i < n; ++i) {
    const Insn& in = insns[i];
    if (cont[i] >= 0) continue;
    if (in.form == Form::Jump) entered(in.target);
    if (in.form == Form::CallCode) entered(in.next);
    if (has_fast_path(in) && rows_[in.target].continues == Continues::Elsewhere) {
      entered(in.next);
      entered(uint16_t(in.next + kTrueOffset));
    }
  }
  // Where a run comes to a newest item or entry that nothing says the length of, its code
  // checks that it has the length of the region's newest item (the commonest kind of the code)
  // and otherwise goes on through the plain fast path.
  Shape start = guess;
  start.speculate = guess.items > 0 ? guess.item[0].len : 0;
  std::vector<unsigned> chain_len(n, 0);
  std::vector<uint16_t> relied(n, 0);
  std::vector<uint32_t> work(n, 0);
  for (size_t i = 0; i < n; ++i) {
    int first = int(i);  // past the jumps the run starts with
    while (insns[first].form == Form::Jump && cont[first] >= 0) first = cont[first];
    if (reached[i] || !shaped_fn(first)) continue;
    Shape s = start;
    const unsigned k = walk_shaped(
        i, s, [](int, FastPath::ShapedFn, Shape& a, const Shape& b) { a = b; },
        [](int, const Shape&) {}, [](int, const Shape&) {});
    // One routine alone gains nothing over its plain fast path.
    if (k >= 2) {
      chain_len[i] = k;
      relied[i] = s.relied;
      work[i] = s.work;
    }
  }
  static_assert(Emitter::Facts::kWorkSlice == Machine::kWorkSlice);
  const auto work_from_cpu = int32_t(reinterpret_cast<const char*>(m_.work_counter()) -
                                     reinterpret_cast<const char*>(&m_.cpu));
  // The region's size, as the fast paths laid before measured theirs: when the rest of the
  // chunk is shorter, the region starts a fresh chunk at once rather than being laid twice.
  size_t estimate = kRegionBytes;
  for (const Insn& in : insns)
    estimate += kInsnBytes + (!has_fast_path(in)         ? 0
                              : fp_bytes_[in.target] > 0 ? fp_bytes_[in.target]
                                                         : kUnknownFastPathBytes);
  for (size_t i = 0; i < n; ++i)
    estimate += chain_len[i] * kShapedBytes + (chain_len[i] ? kGuardBytes : 0);
  // A region that would not fit even a whole chunk is not laid to find that out: the caller
  // makes it from its first half, so a long run of large fast paths is laid about once.
  if (estimate > CodeCache::kChunkSize && insns.size() > 1) return false;
  for (int attempt = 0; attempt < 2; ++attempt) {
    size_t cap = 0;
    uint8_t* p = cache_.open(cap);
    if (!p) return false;
    if (attempt == 0 && cap < estimate && cap < CodeCache::kChunkSize) {
      cache_.next_chunk();
      p = cache_.open(cap);
      if (!p) return false;
    }
    // Laid in a whole chunk, a region that does not fit would not fit in the next one either.
    const bool whole = cap >= CodeCache::kChunkSize;
    try {
      CodeGenerator g(cap, p);
      ++emits_;
      // Two copies of the region: the one that entries lead to charges whole runs; the exact
      // copy charges one instruction at a time and takes over when the budget is short. The
      // exact copy runs only at the end of a budget (or where the PDL's variables lie below the
      // floor or SS moved), so it lays no fast paths: its routines run their handlers, which
      // halves the code of a region and its cost to make.
      std::vector<Label> plab(n), flab(n), flab_reg(n), body(n), low(n), low_reg(n), cold(n),
          cold2(n), slow(n), plain(n), checked(n);
      std::vector<Label>* lab = &plab;
      bool fast = false;
      size_t cur = 0;  // the instruction being made
      Label helper_exit;
      // Shared out-of-line code of the region, called from each place that needs it (a call
      // and its return keep the return-stack predictor right; each place keeps its own
      // dispatch, so that the indirect jumps are predicted per place):
      //   routine_wb, routine: write back the registers (routine_wb), then call_routine with
      //     esi = routine index | return address << 16; its IP in rax, or to helper_exit.
      //   load_regs: loads the PDL's variables and SP into their registers; ZF clear when they
      //     lie below the floor or SS moved (the exact copy then works on the data area).
      //   budget_exit: the budget ran out before the instruction at the IP in ecx.
      //   store_regs: writes the registers back.
      Label routine_wb, routine, load_regs, store_regs, budget_exit;
      auto dispatch = [&] { g.jmp(ptr[r13 + rax * 8]); };
      // In the run-charging copy, with the registers holding the PDL variables: on to where
      // eax says, past its entry's loads when it has them (else they are written back first).
      auto dispatch_regs = [&] {
        if (!fast) return dispatch();
        g.jmp(ptr[r13 + rax * 8 + kRegEntries * sizeof(void*)]);
      };
      auto call = [&](auto fn) {  // the helper's 32-bit result, zero-extended in rax
        g.mov(rax, size_t(fn));
        g.call(rax);
        g.mov(eax, eax);
      };
      auto link = [&](uint16_t target) {  // eax holds target; go there
        const int j = at(target);
        if (j >= 0)
          g.jmp((*lab)[j], CodeGenerator::T_NEAR);
        else
          dispatch();
      };
      auto check_exit = [&] {
        g.cmp(eax, 0xFFFF);
        g.ja(helper_exit, CodeGenerator::T_NEAR);
      };
      auto try_next = [&](uint16_t cand) {
        const int j = at(cand);
        if (j < 0) return;
        g.cmp(eax, cand);
        g.je((*lab)[j], CodeGenerator::T_NEAR);
      };
      // Writes the registers' top_begin, top_end and SP back (in the run-charging copy).
      auto write_back = [&] {
        if (!fast) return;
        g.mov(word[r15 + f.tb], r9w);
        g.mov(word[r15 + f.te], r10w);
        g.mov(word[rbx + kSpOff], bp);
      };
      auto jump_to = [&](uint16_t ip) {
        const int j = at(ip);
        const int k = j >= 0 && insns[j].form == Form::Jump ? at(insns[j].target) : -1;
        if (fast && j >= 0 && cont[cur] == j && k >= 0 && cont[j] < 0) {
          if (regs[k]) {  // the jump's run begins at its target
            g.jmp(flab_reg[k], CodeGenerator::T_NEAR);
          } else {
            write_back();
            g.jmp(flab[k], CodeGenerator::T_NEAR);
          }
        } else if (fast && j >= 0 && cont[cur] == j) {
          if (!regs[j]) write_back();
          g.jmp(body[j], CodeGenerator::T_NEAR);
        } else if (fast && j >= 0 && regs[j]) {
          g.jmp(flab_reg[j], CodeGenerator::T_NEAR);
        } else if (fast && j >= 0) {
          write_back();
          g.jmp(flab[j], CodeGenerator::T_NEAR);
        } else if (fast) {
          g.mov(eax, uint32_t(ip));
          dispatch_regs();
        } else if (k >= 0) {  // straight through a jump to its target, counting the jump
          g.sub(r12, 1);
          g.jc(cold[j], CodeGenerator::T_NEAR);
          g.jmp(plab[k], CodeGenerator::T_NEAR);
        } else if (j >= 0) {
          g.jmp(plab[j], CodeGenerator::T_NEAR);
        } else {
          g.mov(eax, uint32_t(ip));
          dispatch();
        }
      };
      // In the run-charging copy, top_begin, top_end and pdl_limit live in r9d, r10d and
      // r11d while a run's fast paths follow one another, and are written back to the data
      // area whenever the run is left; the exact copy reads and writes the data area.
      // The routine's fast path, laid by its owner; anything else goes to `slow` before it
      // has changed anything, and the routine itself runs.
      Emitter::Facts ef{
          f.tb,        f.te,       f.pl,  f.def_table_addr, m_.lay.error_site, f.code_phys,
          m_.data_seg, f.area_end, floor, work_from_cpu,    m_.lay.variant};
      ef.coprocessor_control = m_.fpu ? &m_.fpu->control : nullptr;
      ef.coprocessor_full = m_.fpu ? &m_.fpu->full : nullptr;
      // The ways on of a fast path, made once for the region (they look at `cur` and `fast`
      // as the walk sets them).
      struct Ways {
        std::function<void(uint16_t)> go_on;
        std::function<void()> go_on_at_eax, write_back, push_ax;
        std::function<bool(uint16_t)> loops_back;
        std::function<void(Label&)> next_round;
      };
      const Ways ways{
          jump_to, dispatch_regs,
          // A fast path writes back what lies in the data area (SP stays in its register).
          [&] {
            if (!fast) return;
            g.mov(word[r15 + f.tb], r9w);
            g.mov(word[r15 + f.te], r10w);
          },
          [&] { inline_push(g, slow[cur], f, fast); },
          [&](uint16_t ip) {
            const int j = at(ip);
            return fast && j >= 0 && cont[cur] == j && insns[j].form == Form::Jump && cont[j] < 0 &&
                   at(insns[j].target) == int(cur);
          },
          [&](Label& again) {
            g.sub(r12, run[cur]);
            g.jnc(again);
            g.add(r12, run[cur]);
            write_back();
            g.jmp(plab[cur], CodeGenerator::T_NEAR);
          }};
      struct RegionEmitter final : Emitter {
        RegionEmitter(CodeGenerator& gen, const Emitter::Facts& facts, uint16_t ret, bool regs,
                      const Ways& w, Label& slow, uint16_t next, Label* plain = nullptr)
            : Emitter(gen, facts, ret, regs), w_(w), slow_(slow), next_(next), plain_(plain) {}
        const Ways& w_;
        Label& slow_;
        const uint16_t next_;
        Label* const plain_;
        uint16_t next() const override { return next_; }
        Label& slow() override { return slow_; }
        Label& plain() override { return plain_ ? *plain_ : slow_; }
        void go_on(uint16_t ip) override { w_.go_on(ip); }
        void go_on_at_eax() override { w_.go_on_at_eax(); }
        void write_back() override { w_.write_back(); }
        void push_ax() override { w_.push_ax(); }
        bool loops_back(uint16_t ip) const override { return w_.loops_back(ip); }
        void next_round(Label& again) override { w_.next_round(again); }
      };
      // Lays the fast path of the routine call `in` (in the run-charging copy); true if there
      // is one. Its slow path was laid before the instruction's entry (the code before an entry
      // never falls through into it): every jump to it goes back to a label already placed,
      // which xbyak resolves at once, and may be short.
      auto inline_fast_path = [&](const Insn& in) {
        if (!fast || !has_fast_path(in)) return false;
        RegionEmitter e(g, ef, uint16_t(in.ip + 3), fast, ways, slow[cur], in.next);
        const size_t start = g.getSize();
        rows_[in.target].emit(e);
        uint32_t& laid = fp_bytes_[in.target];
        laid = std::max(laid, uint32_t(g.getSize() - start));
        g.jmp(slow[cur]);  // a fast path that ends without going on
        return true;
      };
      for (int copy = 0; copy < 2; ++copy) {
        fast = copy == 0;
        lab = fast ? &flab : &plab;
        for (size_t i = 0; i < n; ++i) {
          const Insn& in = insns[i];
          cur = i;
          if (fast && has_fast_path(in)) {
            // The fast path's slow path: the routine runs alone, given back the rest of the
            // run charged at its start.
            g.L(slow[i]);
            if (run[i] > 1) g.add(r12, run[i] - 1);
            g.mov(esi, uint32_t(in.target) | uint32_t(uint16_t(in.ip + 3)) << 16);
            g.call(routine_wb);
            dispatch();
          }
          if (fast) {
            g.L(flab[i]);
            if (regs[i]) {
              // The loads, then on as if the registers had come with them (a short budget then
              // writes back what was loaded). PDL variables below the floor, or SS moved: the
              // exact copy works on the data area.
              g.call(load_regs);
              g.jne(plab[i], CodeGenerator::T_NEAR);
              g.L(flab_reg[i]);
              g.sub(r12, run[i]);
              g.jc(low_reg[i], CodeGenerator::T_NEAR);
            } else {
              g.sub(r12, run[i]);
              g.jc(low[i], CodeGenerator::T_NEAR);
            }
            g.L(body[i]);
            if (chain_len[i]) {
              // Goes on to run t, charged as its entry charges it, past its checks when what
              // is known now settles them.
              auto past_checks = [&](int t, const Shape& now) {
                if (t < 0 || !chain_len[t] || !regs[t] ||
                    !start.holds_in(relied[t], now, relied[i]))
                  return false;
                g.sub(r12, run[t]);
                g.jc(low_reg[t], CodeGenerator::T_NEAR);
                g.jmp(checked[t], CodeGenerator::T_NEAR);
                return true;
              };
              lay_guard(g, start, relied[i], floor, plain[i]);
              g.L(checked[i]);
              if (work[i] > 0) {  // the run's bulk work, counted by its routines, ends no slice
                g.mov(r8, qword[rbx + work_from_cpu]);
                g.add(r8, work[i]);
                g.cmp(r8, uint32_t(Machine::kWorkSlice));
                g.jae(plain[i], CodeGenerator::T_NEAR);
              }
              Shape s = start;
              walk_shaped(
                  i, s,
                  [&](int j, FastPath::ShapedFn fn, Shape& a, const Shape&) {
                    cur = size_t(j);
                    RegionEmitter e(g, ef, uint16_t(insns[j].ip + 3), true, ways, slow[j],
                                    insns[j].next, &plain[j]);
                    fn(&e, a);
                  },
                  [&](int j, const Shape& now) {
                    // A jump back to a run's start (a loop that keeps its lengths).
                    if (insns[j].form == Form::Jump && past_checks(at(insns[j].target), now))
                      return;
                    if (!regs[j]) write_back();
                    g.jmp(body[j], CodeGenerator::T_NEAR);
                  },
                  [&](int j, const Shape& now) {
                    const Insn& in = insns[j];
                    const uint16_t on = rows_[in.target].continues == Continues::AtTrueReturn
                                            ? uint16_t(in.next + kTrueOffset)
                                            : in.next;
                    // The next run of a straight line cut into runs.
                    if (past_checks(at(on), now)) return;
                    ways.go_on(on);
                  });
              cur = i;
            }
            g.L(plain[i]);  // the plain code, past the run laid for known lengths
          } else {
            g.L(plab[i]);
            g.sub(r12, 1);
            g.jc(cold[i], CodeGenerator::T_NEAR);
          }
          switch (in.form) {
            case Form::CallRoutine:
              if (inline_fast_path(in)) break;
              g.mov(esi, uint32_t(in.target) | uint32_t(uint16_t(in.ip + 3)) << 16);
              g.call(routine);
              dispatch();
              break;
            case Form::CallCode:
              // The exact copy pushes through the helper (it runs only at the end of a budget).
              if (fast) {
                Label slow;
                g.mov(eax, uint32_t(uint16_t(in.ip + 3)));
                inline_push(g, slow, f, fast);
                g.mov(eax, uint32_t(in.target));
                const int j = at(in.target);
                if (j >= 0 && regs[j] && insns[j].form != Form::Jump) {
                  g.jmp(flab_reg[j], CodeGenerator::T_NEAR);
                } else if (j >= 0) {
                  write_back();
                  g.jmp(flab[j], CodeGenerator::T_NEAR);
                } else {
                  dispatch_regs();
                }
                g.L(slow);
                write_back();
              }
              g.mov(rdi, size_t(this));
              g.mov(esi, uint32_t(uint16_t(in.ip + 3)));
              g.mov(edx, uint32_t(in.target));
              call(&Translator::call_code);
              check_exit();
              link(in.target);
              break;
            case Form::Jump: {
              if (fast && cont[i] >= 0) {  // regs[i] is regs[cont[i]]
                g.jmp(body[cont[i]], CodeGenerator::T_NEAR);
                break;
              }
              const int j = at(in.target);
              if (fast && regs[i] && j >= 0) {
                g.jmp(flab_reg[j], CodeGenerator::T_NEAR);
                break;
              }
              g.mov(eax, uint32_t(in.target));
              if (fast && regs[i])
                dispatch_regs();
              else
                link(in.target);
              break;
            }
            case Form::TrueExit:
              if (!fast) {  // the routine's own count (the run-charging copy charged it)
                g.sub(r12, 1);
                g.jc(cold2[i], CodeGenerator::T_NEAR);
              }
              if (fast) {  // the exact copy pops through the helper
                Label slow;
                inline_pop(g, slow, f, fast);
                g.add(ax, kTrueOffset);  // wraps in 16 bits, the upper bits stay zero
                dispatch_regs();
                g.L(slow);
              }
              write_back();
              g.mov(rdi, size_t(this));
              call(&Translator::true_exit);
              dispatch();
              break;
            case Form::Ret: {
              if (fast) {  // the exact copy pops through the helper
                Label slow;
                inline_pop(g, slow, f, fast);
                dispatch_regs();
                g.L(slow);
              }
              write_back();
              g.mov(rdi, size_t(this));
              call(&Translator::pop_ip);
              dispatch();
              break;
            }
            case Form::Step:
              g.mov(rdi, size_t(this));
              g.mov(esi, uint32_t(in.ip));
              call(&Translator::step);
              check_exit();
              try_next(in.next);
              dispatch();
              break;
          }
        }
      }
      // Too little budget for the run: the exact copy goes on.
      for (size_t i = 0; i < n; ++i) {
        if (!regs[i]) {
          g.L(low[i]);
          g.add(r12, run[i]);
          g.jmp(plab[i], CodeGenerator::T_NEAR);
        } else {
          g.L(low_reg[i]);
          g.add(r12, run[i]);
          g.call(store_regs);
          g.jmp(plab[i], CodeGenerator::T_NEAR);
        }
      }
      // Cold exits: the budget ran out before instruction i (or, for the second count of a
      // jump to true_exit, with IP at true_exit).
      for (size_t i = 0; i < insns.size(); ++i) {
        g.L(cold[i]);
        g.mov(ecx, uint32_t(insns[i].ip));
        g.jmp(budget_exit, CodeGenerator::T_NEAR);
        if (insns[i].form == Form::TrueExit) {
          g.L(cold2[i]);
          g.mov(ecx, uint32_t(insns[i].target));
          g.jmp(budget_exit, CodeGenerator::T_NEAR);
        }
      }
      g.L(budget_exit);
      g.xor_(r12d, r12d);
      g.xor_(eax, eax);
      g.mov(rdx, size_t(exit_));
      g.jmp(rdx);
      // Called with the return address on the stack: the call below keeps the host stack
      // aligned as the translated code's own calls do.
      Label routine_exit;
      g.L(routine_wb);
      g.mov(word[r15 + f.tb], r9w);
      g.mov(word[r15 + f.te], r10w);
      g.mov(word[rbx + kSpOff], bp);
      g.L(routine);
      g.sub(rsp, 8);
      g.mov(rdi, size_t(this));
      g.mov(rax, size_t(&Translator::call_routine_at));
      g.call(rax);
      g.add(rsp, 8);
      g.mov(eax, eax);
      g.cmp(eax, 0xFFFF);
      g.ja(routine_exit, CodeGenerator::T_NEAR);
      g.ret();
      g.L(routine_exit);
      g.add(rsp, 8);  // the return address: helper_exit expects the frame of the entry
      g.jmp(helper_exit, CodeGenerator::T_NEAR);
      // A failed check leaves ZF clear: jb is taken only when the values differ, jne only
      // when they do.
      Label loaded;
      g.L(load_regs);
      g.movzx(r9d, word[r15 + f.tb]);
      g.movzx(r10d, word[r15 + f.te]);
      g.movzx(r11d, word[r15 + f.pl]);
      g.movzx(ebp, word[rbx + kSpOff]);
      g.cmp(r9d, floor);
      g.jb(loaded);
      g.cmp(r10d, floor);
      g.jb(loaded);
      if (f.stack_clear) {  // pushes and pops with the registers held rely on SS
        g.cmp(word[rbx + kSsOff], f.guard_ss);
        g.jne(loaded);
      }
      g.cmp(eax, eax);  // ZF set: the registers hold the variables
      g.L(loaded);
      g.ret();
      g.L(store_regs);
      g.mov(word[r15 + f.tb], r9w);
      g.mov(word[r15 + f.te], r10w);
      g.mov(word[rbx + kSpOff], bp);
      g.ret();
      g.L(helper_exit);
      g.mov(eax, uint32_t(kHelper));
      g.mov(rdx, size_t(exit_noip_));
      g.jmp(rdx);
      const size_t used = g.getSize();
      std::vector<void*> addr(insns.size());
      std::vector<void*> reg_addr(insns.size());
      for (size_t i = 0; i < insns.size(); ++i) {
        addr[i] = const_cast<uint8_t*>(flab[i].getAddress());
        if (regs[i]) reg_addr[i] = const_cast<uint8_t*>(flab_reg[i].getAddress());
      }
      if (!cache_.seal(p, used)) return false;
      // Register the entries and watch the bytes they were made from. They all lie below the
      // data segment, so the machine's host-pointer writes into it never reach them.
      const uint32_t base = pc::Memory::phys(m_.code_seg, 0);
      for (size_t i = 0; i < insns.size(); ++i) {
        const Insn& in = insns[i];
        assert(base + in.ip + in.len <= pc::Memory::phys(m_.data_seg, 0));
        if (entries_[in.ip] == miss_) {
          entries_[in.ip] = addr[i];
          if (regs[i]) entries_[kRegEntries + in.ip] = reg_addr[i];
          registered_.push_back(in.ip);
        }
        cache_.mark(base, in.ip, in.len);
      }
      return true;
    } catch (const Xbyak::Error&) {
      // Out of room in this chunk: start a new one and try once more.
      cache_.next_chunk();
      if (whole) return false;
    }
  }
  return false;
}

void Translator::on_watched_write(uint32_t p, size_t n) {
  // Only the regions made from the bytes written go; the running code (if any) stops at its
  // next helper, as the generation changed.
  if (!cache_.hit(p, n)) return;  // beside translated bytes, as code laid next to them
  const size_t k = cache_.drop_hit(p, n, depth_ != 0, [this](uint16_t ip) { forget(ip); });
  if (k == 0) return;
  dropped_ += k;
  ++gen_;
  ++flushes_;
}

pc::RunResult Translator::run(uint64_t& left) {
  if (!hint_ready_) {
    if (m_.data_seg <= m_.code_seg) return pc::RunResult::Translated;
    const uint16_t end = area_end_offset();
    if (end > m_.lay.code_begin)
      std::memset(&hint_[m_.lay.code_begin], hint_start(), end - m_.lay.code_begin);
    m_.gate.hint = hint_.data();
    m_.gate.hint_cs = m_.code_seg;
    hint_ready_ = true;
  }
  for (;;) {
    if (m_.cpu.cs() != m_.code_seg) return pc::RunResult::Translated;
    if (left == 0) return pc::RunResult::Budget;
    const uint16_t ip = m_.cpu.ip;
    void* code = table_ ? entries_[ip] : miss_;
    if (code == miss_) {
      // Not translated: counted as an entry until it is hot, then translated. The hint map
      // counts up to 255 entries; rounds_ counts how often it ran down.
      if (hint_[ip] > 1) {
        --hint_[ip];
        return pc::RunResult::Translated;
      }
      if (hint_[ip] == 1 && hot_ > 255) {
        if (!rounds_) rounds_.reset(static_cast<uint16_t*>(std::calloc(0x10000, sizeof(uint16_t))));
        const uint32_t counted = rounds_ ? (uint32_t(rounds_[ip]) + 1) * 255 : hot_;
        if (counted < hot_) {
          ++rounds_[ip];
          hint_[ip] = uint8_t(std::min<uint32_t>(255, hot_ - counted));
          return pc::RunResult::Translated;
        }
        if (rounds_) rounds_[ip] = 0;
      }
      code = translate(ip);
      if (!code) return pc::RunResult::Translated;
    }
    ++depth_;
    const uint32_t st = enter_(code, &left, m_.data_host(0));
    --depth_;
    if (depth_ == 0 && cache_.has_retired()) cache_.release_retired();
    if (undo_count_) {
      undo_count_ = false;
      ++left;
    }
    if (pending_) {
      std::exception_ptr e = pending_;
      pending_ = nullptr;
      std::rethrow_exception(e);
    }
    switch (st) {
      case kBudget: return pc::RunResult::Budget;
      case kMiss: break;
      default:
        if (m_.gate.leave) {
          m_.gate.leave = false;
          return pc::RunResult::Left;
        }
        break;
    }
  }
}

// ---- helpers called from translated code ----

uint32_t Translator::call_routine(Translator* t, uint32_t idx, uint32_t ret) {
  Machine& m = t->m_;
  const uint64_t gen = t->gen_;
  m.cpu.ip = routine_address(Rt(idx));
  try {
    const uint16_t ip = t->handler_[idx](m, uint16_t(ret));
    m.cpu.ip = ip;
    if (gen != t->gen_ || m.gate.leave || m.cpu.cs() != m.code_seg) return kExit;
    return ip;
  } catch (...) {
    // A stop thrown from the routine: its call is the place the stop's message names (the
    // innermost routine notes it first), as the interpreter's trap notes it.
    if (m.routine_ret == 0) m.routine_ret = uint16_t(ret);
    t->pending_ = std::current_exception();
    return kExit;
  }
}

uint32_t Translator::call_routine_at(Translator* t, uint32_t at) {
  return call_routine(t, at & 0xFFFF, at >> 16);
}

uint32_t Translator::call_code(Translator* t, uint32_t ret, uint32_t target) {
  Machine& m = t->m_;
  const uint64_t gen = t->gen_;
  m.cpu.ip = uint16_t(target);
  try {
    m.push(uint16_t(ret));
  } catch (...) {
    t->pending_ = std::current_exception();
    return kExit;
  }
  return gen != t->gen_ ? kExit : target;
}

uint32_t Translator::pop_ip(Translator* t) { return t->m_.pop(); }

uint32_t Translator::true_exit(Translator* t) {
  Machine& m = t->m_;
  m.cpu.ip = routine_address(Rt::true_exit);
  return uint16_t(m.pop() + kTrueOffset);
}

uint32_t Translator::step(Translator* t, uint32_t ip) {
  Machine& m = t->m_;
  m.cpu.ip = uint16_t(ip);
  const uint64_t gen = t->gen_;
  pc::Bus bus{m.mem, m.ports, m.gate};
  uint64_t one = 1;
  pc::RunResult res;
  try {
    res = pc::run(m.cpu, bus, one);
  } catch (...) {
    t->pending_ = std::current_exception();
    return kExit;
  }
  if (res != pc::RunResult::Budget) {
    // Not one plain instruction after all: the interpreter runs it again and counts it.
    t->undo_count_ = res == pc::RunResult::Unimplemented;
    return kExit;
  }
  if (gen != t->gen_ || m.cpu.cs() != m.code_seg) return kExit;
  return m.cpu.ip;
}

}  // namespace tav
