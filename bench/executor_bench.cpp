// Measures the executor on the forms compiled TAV code runs: E8 calls, C3 returns, E9 jumps, traps.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>

#include "platform/cpu/executor.h"

namespace {

struct Bench {
  std::unique_ptr<pc::Memory> mem = std::make_unique<pc::Memory>();
  pc::Ports ports;
  pc::TrapGate gate;
  pc::Cpu cpu;
  uint64_t traps = 0;

  Bench() {
    cpu.cs() = 0x1000;
    cpu.ss() = 0x2000;
    cpu.sp() = 0xFFFE;
    gate.ctx = this;
    gate.trap_lo = pc::Memory::phys(0x1000, 0);
    gate.trap_len = 0x100;
    // A routine that returns at once, as a handler of a built-in operator does.
    gate.trap = [](void* ctx, uint16_t ret, bool) {
      auto* b = static_cast<Bench*>(ctx);
      ++b->traps;
      b->cpu.ip = ret;
    };
  }
  void put(uint16_t at, std::initializer_list<uint8_t> bytes) {
    for (uint8_t x : bytes) mem->write8(0x1000, at++, x);
  }
  void put_rel(uint16_t at, uint8_t op, uint16_t to) {
    uint16_t d = uint16_t(to - (at + 3));
    put(at, {op, uint8_t(d), uint8_t(d >> 8)});
  }
  double run(const char* what, uint64_t instructions) {
    pc::Bus bus{*mem, ports, gate};
    cpu.ip = 0x0100;
    uint64_t budget = instructions;
    auto t0 = std::chrono::steady_clock::now();
    while (budget > 0) pc::run(cpu, bus, budget);
    auto t1 = std::chrono::steady_clock::now();
    double s = std::chrono::duration<double>(t1 - t0).count();
    double mips = double(instructions) / s / 1e6;
    std::printf("%-34s %8.1f M instructions/s  (%.2f ns each)\n", what, mips,
                s * 1e9 / double(instructions));
    return mips;
  }
};

}  // namespace

int main() {
  const uint64_t n = 200'000'000;
  {
    // call sub; jmp back — sub: ret.  Three instructions a round.
    Bench b;
    b.put_rel(0x0100, 0xE8, 0x0200);
    b.put_rel(0x0103, 0xE9, 0x0100);
    b.put(0x0200, {0xC3});
    b.run("E8 call / C3 ret / E9 jmp", n);
  }
  {
    // call a trapped routine (no push) ; jmp back.  Two instructions a round.
    Bench b;
    b.put_rel(0x0100, 0xE8, 0x0010);
    b.put_rel(0x0103, 0xE9, 0x0100);
    b.run("E8 call into a trap / E9 jmp", n);
  }
  {
    // A chain of routine calls as compiled code lays them, then a jump back.
    Bench b;
    uint16_t at = 0x0100;
    for (int i = 0; i < 16; ++i, at = uint16_t(at + 3))
      b.put_rel(at, 0xE8, uint16_t(0x0010 + 16 * (i % 8)));
    b.put_rel(at, 0xE9, 0x0100);
    b.run("16 trapped calls + E9 jmp", n);
  }
  return 0;
}
