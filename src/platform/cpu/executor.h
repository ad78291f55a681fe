// The 8086 executor: fetches, decodes and runs instructions at CS:IP in one hot loop.
#pragma once

#include <cstdint>

#include "platform/bus/memory.h"
#include "platform/bus/ports.h"
#include "platform/cpu/cpu.h"

namespace pc {

enum class RunResult : uint8_t {
  Budget,         // the instruction budget ran out; the caller may check host events and go on
  Left,           // a trap set gate.leave
  Unimplemented,  // bytes at CS:IP are not an instruction this executor implements; IP is left on
                  // them
  Halted,         // HLT executed
  Translated,     // the fast lane reached an IP that gate.hint marks; IP is left on it
};

struct Bus {
  Memory& mem;
  Ports& ports;
  TrapGate& gate;
};

// Runs until `budget` instructions have executed (budget is decremented as they run; a trap
// counts as one, and so does one instruction with its prefixes and each repetition of a REP
// prefix, which may stop between repetitions and go on at the next run) or one of the other
// results happens. Divide errors, INT, INT3 and INTO go through the vector table at
// 0:0. The single-step trap (TF) and external interrupts are not modelled.
RunResult run(Cpu& cpu, Bus& bus, uint64_t& budget);

// Length and Intel-syntax text of the instruction at cs:ip, for messages and traces (jump targets
// are offsets in cs; an undefined byte prints as "db XXh"). Defined in disasm.cpp.
struct Decoded {
  uint8_t length;
  char text[40];
};
Decoded disassemble(const Memory& mem, uint16_t cs, uint16_t ip);

}  // namespace pc
