// Focused tests of the 8086 executor: the trap gate, the stack guard, wraps, ports, string moves.
#include "platform/cpu/executor.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/cpu/opcodes.h"

namespace {

using namespace pc;

struct Overflow {};

// One bare machine: code at 1000:0100, stack at 2000:0800, data at 3000:0000.
struct Bare {
  std::unique_ptr<Memory> mem = std::make_unique<Memory>();
  Ports ports;
  TrapGate gate;
  Cpu c;
  Bus bus{*mem, ports, gate};
  // What the trap saw.
  struct Hit {
    uint16_t cs, ip, ret, sp;
    bool via_call;
  };
  std::vector<Hit> hits;
  uint16_t resume = 0;  // where a trap sends execution
  bool leave = false;   // whether the trap asks run() to return
  int overflows = 0;
  uint16_t at = 0x0100;  // where the next laid byte goes

  Bare() {
    c.cs() = 0x1000;
    c.ip = 0x0100;
    c.ss() = 0x2000;
    c.sp() = 0x0800;
    c.ds() = c.es() = 0x3000;
    gate.ctx = this;
    gate.trap = [](void* ctx, uint16_t ret, bool via_call) {
      auto* b = static_cast<Bare*>(ctx);
      b->hits.push_back({b->c.cs(), b->c.ip, ret, b->c.sp(), via_call});
      b->c.cs() = 0x1000;
      b->c.ip = b->resume;
      b->gate.leave = b->leave;
    };
    gate.stack_overflow = [](void* ctx) {
      ++static_cast<Bare*>(ctx)->overflows;
      throw Overflow{};
    };
  }
  void lay(std::initializer_list<uint8_t> bytes) {
    for (uint8_t b : bytes) mem->write8(0x1000, at++, b);
  }
  // Traps at 1000:0000 to 1000:0040.
  void trap_low() {
    gate.trap_lo = Memory::phys(0x1000, 0);
    gate.trap_len = 0x40;
  }
  RunResult run(uint64_t n = 1000) {
    uint64_t budget = n;
    return pc::run(c, bus, budget);
  }
};

TEST(ExecutorGate, JumpIntoTheTrapRangeTrapsWithTheStackAsLeft) {
  Bare b;
  b.trap_low();
  b.resume = 0x0200;
  b.lay({0xE9, 0x00, 0xFF});  // jmp 0003h (0103 + FF00 = 0003)
  b.mem->write8(0x1000, 0x0200, 0xF4);
  EXPECT_EQ(b.run(), RunResult::Halted);
  ASSERT_EQ(b.hits.size(), 1u);
  EXPECT_FALSE(b.hits[0].via_call);
  EXPECT_EQ(b.hits[0].ip, 0x0003);
  EXPECT_EQ(b.hits[0].sp, 0x0800);
}

TEST(ExecutorGate, CallIntoTheTrapRangePassesTheReturnWithoutPushing) {
  Bare b;
  b.trap_low();
  b.resume = 0x0200;
  b.lay({0xE8, 0x10, 0xFF});  // call 0013h
  b.mem->write8(0x1000, 0x0200, 0xF4);
  EXPECT_EQ(b.run(), RunResult::Halted);
  ASSERT_EQ(b.hits.size(), 1u);
  EXPECT_TRUE(b.hits[0].via_call);
  EXPECT_EQ(b.hits[0].ip, 0x0013);
  EXPECT_EQ(b.hits[0].ret, 0x0103);
  EXPECT_EQ(b.hits[0].sp, 0x0800);
  // A call outside the range pushes as the 8086 does.
  Bare o;
  o.trap_low();
  o.lay({0xE8, 0x00, 0x01});  // call 0203h
  o.mem->write8(0x1000, 0x0203, 0xF4);
  EXPECT_EQ(o.run(), RunResult::Halted);
  EXPECT_TRUE(o.hits.empty());
  EXPECT_EQ(o.c.sp(), 0x07FE);
  EXPECT_EQ(o.mem->read16(0x2000, 0x07FE), 0x0103);
}

TEST(ExecutorGate, LeaveEndsTheRunAfterTheTrap) {
  Bare b;
  b.trap_low();
  b.resume = 0x0300;
  b.leave = true;
  b.lay({0xE8, 0x00, 0xFF});
  uint64_t budget = 50;
  EXPECT_EQ(run(b.c, b.bus, budget), RunResult::Left);
  EXPECT_EQ(budget, 49u);
  EXPECT_FALSE(b.gate.leave);
  EXPECT_EQ(b.c.ip, 0x0300);
}

TEST(ExecutorGate, Int21GoesThroughTheVectorTableToATrap) {
  Bare b;
  b.trap_low();
  b.resume = 0x0200;
  b.mem->write16(0, 0x21 * 4, 0x0020);  // vector 21h -> 1000:0020, a trap address
  b.mem->write16(0, 0x21 * 4 + 2, 0x1000);
  b.c.flags = uint16_t(0xF002 | IF | CF);
  b.lay({0xB4, 0x09, 0xCD, 0x21});  // mov ah, 9; int 21h
  b.mem->write8(0x1000, 0x0200, 0xF4);
  EXPECT_EQ(b.run(), RunResult::Halted);
  ASSERT_EQ(b.hits.size(), 1u);
  EXPECT_FALSE(b.hits[0].via_call);
  EXPECT_EQ(b.hits[0].ip, 0x0020);
  EXPECT_EQ(b.hits[0].sp, 0x07FA);
  EXPECT_EQ(b.mem->read16(0x2000, 0x07FA), 0x0104);  // IP after the INT
  EXPECT_EQ(b.mem->read16(0x2000, 0x07FC), 0x1000);  // CS
  EXPECT_EQ(b.mem->read16(0x2000, 0x07FE), 0xF002 | IF | CF);
  EXPECT_FALSE(b.c.flags & IF);
}

// Every instruction that pushes checks the stack floor of the guarded stack segment.
TEST(ExecutorGate, EveryPushChecksTheStackGuard) {
  struct Case {
    const char* what;
    std::vector<uint8_t> code;
  };
  const Case cases[] = {
      {"push ax", {0x50}},
      {"push sp", {0x54}},
      {"push es", {0x06}},
      {"pushf", {0x9C}},
      {"push word [bx]", {0xFF, 0x37}},
      {"call near", {0xE8, 0x00, 0x01}},
      {"call bx", {0xFF, 0xD3}},
      {"callf", {0x9A, 0x00, 0x00, 0x00, 0x50}},
      {"callf [bx]", {0xFF, 0x1F}},
      {"int 21h", {0xCD, 0x21}},
      {"int3", {0xCC}},
      {"into", {0xCE}},
      {"div by zero", {0xF6, 0xF1}},
  };
  for (const Case& k : cases) {
    Bare b;
    b.gate.guard_ss = 0x2000;
    b.gate.guard_floor = 0x0800;  // any push from SP 0800h goes below it
    b.c.flags = uint16_t(0xF002 | OF);
    for (uint8_t x : k.code) b.lay({x});
    EXPECT_THROW(b.run(1), Overflow) << k.what;
    EXPECT_EQ(b.overflows, 1) << k.what;
    EXPECT_EQ(b.c.sp(), 0x0800) << k.what;  // the word was not written
    // The same push on another stack segment is not checked.
    Bare o;
    o.gate.guard_ss = 0x2001;
    o.gate.guard_floor = 0x0800;
    o.c.flags = uint16_t(0xF002 | OF);
    for (uint8_t x : k.code) o.lay({x});
    EXPECT_NO_THROW(o.run(1)) << k.what;
    EXPECT_LT(o.c.sp(), 0x0800) << k.what;
  }
}

TEST(ExecutorWrap, FetchesAndWordAccessesWrapInsideTheirSegment) {
  Bare b;
  b.c.ip = 0xFFFE;
  b.mem->write8(0x1000, 0xFFFE, 0xB8);  // mov ax, 1234h split over the end of the segment
  b.mem->write8(0x1000, 0xFFFF, 0x34);
  b.mem->write8(0x1000, 0x0000, 0x12);
  b.mem->write8(0x1000, 0x0001, 0xA1);  // mov ax, [FFFFh]
  b.mem->write8(0x1000, 0x0002, 0xFF);
  b.mem->write8(0x1000, 0x0003, 0xFF);
  b.mem->write8(0x1000, 0x0004, 0xF4);
  b.mem->write8(0x3000, 0xFFFF, 0xCD);
  b.mem->write8(0x3000, 0x0000, 0xAB);  // the high byte comes from offset 0 of DS
  b.mem->write8(0x4000, 0x0000, 0xEE);  // not from the next paragraph
  EXPECT_EQ(b.run(3), RunResult::Halted);
  EXPECT_EQ(b.c.ax(), 0xABCD);
  // A word store at FFFFh splits the same way.
  Bare s;
  s.c.ax() = 0x5678;
  s.lay({0xA3, 0xFF, 0xFF, 0xF4});  // mov [FFFFh], ax
  EXPECT_EQ(s.run(), RunResult::Halted);
  EXPECT_EQ(s.mem->read8(0x3000, 0xFFFF), 0x78);
  EXPECT_EQ(s.mem->read8(0x3000, 0x0000), 0x56);
  EXPECT_EQ(s.mem->read8(0x4000, 0x0000), 0x00);
}

TEST(ExecutorPorts, InAndOutReachThePortSpace) {
  Bare b;
  b.c.ax() = 0xBEEF;
  b.c.dx() = 0x0061;
  b.lay({0xE6, 0x42,  // out 42h, al
         0xEF,        // out dx, ax   (61h <- EF, 62h <- BE)
         0xB8, 0, 0,  // mov ax, 0
         0xE4, 0x62,  // in al, 62h
         0x88, 0xC7,  // mov bh, al
         0xED,        // in ax, dx
         0xE5, 0x70,  // in ax, 70h (never written: FFh FFh)
         0x89, 0xC1,  // mov cx, ax
         0xEC,        // in al, dx
         0xF4});
  EXPECT_EQ(b.run(), RunResult::Halted);
  EXPECT_EQ(b.ports.in(0x42), 0xEF);
  EXPECT_EQ(b.ports.in(0x61), 0xEF);
  EXPECT_EQ(b.ports.in(0x62), 0xBE);
  EXPECT_EQ(b.c.bx() >> 8, 0xBE);
  EXPECT_EQ(b.c.cx(), 0xFFFF);
  EXPECT_EQ(b.c.al(), 0xEF);
}

TEST(ExecutorErrors, UnknownBytesLeaveIpOnTheInstructionWithItsPrefixes) {
  const std::vector<uint8_t> cases[] = {
      {0x26, 0xFE, 0xF8},  // FE /7 is undefined
      {0xFE, 0x10},        // FE /2
      {0x8D, 0xC0},        // lea with a register operand
      {0xC4, 0xC0},        // les with a register operand
      {0xFF, 0xD8},        // callf with a register operand
      {0xF3, 0xFF, 0xE8},  // jmpf with a register operand
  };
  for (const auto& code : cases) {
    Bare b;
    b.lay({0x90});
    for (uint8_t x : code) b.lay({x});
    EXPECT_EQ(b.run(), RunResult::Unimplemented) << int(code[0]);
    EXPECT_EQ(b.c.ip, 0x0101) << int(code[0]);
  }
}

TEST(ExecutorErrors, DivideErrorGoesThroughVectorZero) {
  Bare b;
  b.mem->write16(0, 0, 0x0200);
  b.mem->write16(0, 2, 0x1000);
  b.c.ax() = 0x1000;
  b.c.cx() = 0x0010;
  b.lay({0xF6, 0xF1});  // div cl: 1000h / 10h = 100h does not fit in AL
  b.mem->write8(0x1000, 0x0200, 0xF4);
  EXPECT_EQ(b.run(), RunResult::Halted);
  EXPECT_EQ(b.c.sp(), 0x07FA);
  EXPECT_EQ(b.mem->read16(0x2000, 0x07FA), 0x0102);  // the 8086 returns past the DIV
  EXPECT_EQ(b.c.ax(), 0x1000);
  // AAM 0 is a divide error too.
  Bare a;
  a.mem->write16(0, 0, 0x0200);
  a.mem->write16(0, 2, 0x1000);
  a.lay({0xD4, 0x00});
  a.mem->write8(0x1000, 0x0200, 0xF4);
  EXPECT_EQ(a.run(), RunResult::Halted);
  EXPECT_EQ(a.c.sp(), 0x07FA);
}

TEST(ExecutorErrors, AnEndlessRunOfPrefixesStillEndsTheBudget) {
  Bare b;
  b.mem->fill(0x1000, 0, 0x26, 0x10000);  // the whole code segment is ES: prefixes
  EXPECT_EQ(b.run(100000), RunResult::Budget);
}

// Every opcode the table lists runs; every byte it marks as no instruction is reported.
TEST(ExecutorTable, DecoderAndTableAgree) {
  for (unsigned opc = 0; opc < 256; ++opc) {
    const op::Info& in = op::info(uint8_t(opc));
    if (in.form == op::kPrefix || opc == 0xF4) continue;
    Bare b;
    b.mem->write16(0, 0, 0x0200);  // divide errors land on a HLT
    b.mem->write16(0, 2, 0x1000);
    b.c.cx() = 1;
    b.lay({uint8_t(opc), 0x06, 0x00, 0x10, 0x00, 0x00, 0x00});  // ModR/M 06: [disp16]
    RunResult r = b.run(1);
    if (in.form == op::kBad)
      EXPECT_EQ(r, RunResult::Unimplemented) << std::hex << opc;
    else
      EXPECT_EQ(r, RunResult::Budget) << std::hex << opc;
  }
}

// REP MOVSB/MOVSW (absent from the hardware suite) against a one-element-at-a-time model.
TEST(ExecutorStrings, RepMovesMatchAnElementAtATimeModel) {
  struct Case {
    const char* what;
    bool word, down;
    uint16_t si, di, cx;
    uint16_t src_seg;  // 0: DS
  };
  const Case cases[] = {
      {"bytes apart", false, false, 0x0100, 0x0400, 40, 0},
      {"bytes dst one above src", false, false, 0x0100, 0x0101, 40, 0},
      {"bytes dst below src", false, false, 0x0105, 0x0100, 40, 0},
      {"bytes down", false, true, 0x0140, 0x0150, 40, 0},
      {"bytes wrap at FFFF", false, false, 0xFFF0, 0xFFF8, 40, 0},
      {"bytes with ES source", false, false, 0x0100, 0x0300, 20, 0x26},
      {"words apart", true, false, 0x0100, 0x0400, 40, 0},
      {"words dst one above src", true, false, 0x0100, 0x0101, 40, 0},
      {"words dst two above src", true, false, 0x0100, 0x0102, 40, 0},
      {"words down overlapping", true, true, 0x0140, 0x0141, 40, 0},
      {"words wrap at FFFF", true, false, 0xFFF1, 0x0200, 40, 0},
      {"count zero", true, false, 0x0100, 0x0400, 0, 0},
  };
  for (const Case& k : cases) {
    Bare b;
    b.c.es() = 0x3000;
    for (unsigned i = 0; i < 0x10000; ++i) b.mem->write8(0x3000, uint16_t(i), uint8_t(i * 7 + 3));
    b.c.si() = k.si;
    b.c.di() = k.di;
    b.c.cx() = k.cx;
    if (k.down) b.c.flags |= DF;
    auto model_mem = std::make_unique<Memory>(*b.mem);
    Memory& model = *model_mem;
    if (k.src_seg) b.lay({uint8_t(k.src_seg)});
    b.lay({0xF3, uint8_t(k.word ? 0xA5 : 0xA4), 0xF4});
    EXPECT_EQ(b.run(2 + k.cx), RunResult::Halted) << k.what;
    // The model.
    uint16_t si = k.si, di = k.di;
    const uint16_t step = uint16_t(k.down ? (k.word ? -2 : -1) : (k.word ? 2 : 1));
    for (unsigned n = 0; n < k.cx; ++n) {
      if (k.word)
        model.write16(0x3000, di, model.read16(0x3000, si));
      else
        model.write8(0x3000, di, model.read8(0x3000, si));
      si = uint16_t(si + step);
      di = uint16_t(di + step);
    }
    EXPECT_EQ(b.c.si(), si) << k.what;
    EXPECT_EQ(b.c.di(), di) << k.what;
    EXPECT_EQ(b.c.cx(), 0) << k.what;
    EXPECT_TRUE(std::memcmp(model.host(0x3000, 0), b.mem->host(0x3000, 0), 0x10000) == 0) << k.what;
  }
  // One plain MOVSB moves one byte and leaves CX alone.
  Bare one;
  one.c.si() = 0x10;
  one.c.di() = 0x20;
  one.c.cx() = 5;
  one.mem->write8(0x3000, 0x10, 0x99);
  one.lay({0xA4, 0xF4});
  EXPECT_EQ(one.run(), RunResult::Halted);
  EXPECT_EQ(one.mem->read8(0x3000, 0x20), 0x99);
  EXPECT_EQ(one.c.cx(), 5);
  EXPECT_EQ(one.c.si(), 0x11);
}

// Each repetition costs a step, as the 8086 takes interrupts between them: a run that ends in
// the middle leaves IP on the instruction (its prefixes included) and the registers where the
// repetitions done so far put them, and the next run goes on from there.
TEST(ExecutorStrings, EachRepetitionIsOneBudgetStep) {
  struct Case {
    const char* what;
    std::vector<uint8_t> code;
  };
  const Case cases[] = {
      {"rep stosw (bulk fill)", {0xF3, 0xAB, 0xF4}},
      {"rep movsb (bulk copy)", {0xF3, 0xA4, 0xF4}},
      {"rep lodsw", {0xF3, 0xAD, 0xF4}},
      {"es: rep movsw", {0x26, 0xF3, 0xA5, 0xF4}},
      {"repne scasb", {0xF2, 0xAE, 0xF4}},
  };
  for (const Case& k : cases) {
    Bare b;
    b.c.cx() = 1000;
    b.c.ax() = 0x4142;  // scasb looks for 42h, which the zeroed memory never holds
    b.c.si() = 0x2000;
    for (uint8_t x : k.code) b.lay({x});
    uint64_t budget = 10;
    EXPECT_EQ(run(b.c, b.bus, budget), RunResult::Budget) << k.what;
    EXPECT_EQ(b.c.cx(), 990) << k.what;
    EXPECT_EQ(b.c.ip, 0x0100) << k.what;
    const bool words = (k.code[k.code.size() - 2] & 1) != 0;
    const bool moves_di = k.code[k.code.size() - 2] != 0xAD;
    if (moves_di) {
      EXPECT_EQ(b.c.di(), words ? 20 : 10) << k.what;
    }
    budget = 990;
    EXPECT_EQ(run(b.c, b.bus, budget), RunResult::Budget) << k.what;
    EXPECT_EQ(b.c.cx(), 0) << k.what;
    EXPECT_EQ(b.c.ip, uint16_t(0x0100 + k.code.size() - 1)) << k.what;
    if (moves_di) {
      EXPECT_EQ(b.c.di(), words ? 2000 : 1000) << k.what;
    }
  }
  // The stores of the bulk fill are all there once it has run to its end.
  Bare b;
  b.c.cx() = 1000;
  b.c.ax() = 0x4142;
  b.lay({0xF3, 0xAB, 0xF4});
  EXPECT_EQ(b.run(1000), RunResult::Budget);
  EXPECT_EQ(b.mem->read16(0x3000, 1998), 0x4142);
  EXPECT_EQ(b.c.ip, 0x0102);
}

TEST(Disassembler, PrintsIntelSyntaxAtTheRealAddress) {
  struct Case {
    std::vector<uint8_t> code;
    const char* text;
  };
  const Case cases[] = {
      {{0xE8, 0x00, 0x01}, "call 0203h"},
      {{0x75, 0xFE}, "jnz 0100h"},
      {{0x26, 0x8B, 0x47, 0xFE}, "mov ax, word [es:bx-2h]"},
      {{0x83, 0xC4, 0xFE}, "add sp, FFFEh"},
      {{0xF3, 0xA4}, "rep movsb"},
      {{0xFE, 0xF8}, "db FEh"},
      {{0x0F}, "pop cs"},
      {{0xC7, 0x06, 0x34, 0x12, 0x78, 0x56}, "mov word [ds:1234h], 5678h"},
  };
  for (const Case& k : cases) {
    Bare b;
    for (uint8_t x : k.code) b.lay({x});
    Decoded d = disassemble(*b.mem, 0x1000, 0x0100);
    EXPECT_STREQ(d.text, k.text);
    if (std::string(k.text).rfind("db", 0) != 0) {
      EXPECT_EQ(d.length, k.code.size()) << k.text;
    }
  }
}

}  // namespace
