// Listings of laid code and the trace channels of a machine, for tests and debugging.
#pragma once

#include <cstdint>
#include <string>

namespace tav {

class Machine;

// Trace channels: each is off unless MachineOptions::trace_channels names it. Traces go to
// MachineOptions::trace (never to the console), so a program's output stays byte-exact.
enum TraceChannel : unsigned {
  kTraceRoutines = 1u << 0,  // every run-time routine entered, with the top item's length
  kTraceCompile = 1u << 1,   // the listing of every program once it is compiled
  kTraceErrors = 1u << 2,    // every error as it is recorded, with its source place
};

// One line per instruction from `from` up to (not including) `to` in the code segment: the
// address, the bytes, the instruction, and the routine a call or jump reaches. Inline operands
// of the literal and name routines are shown as data, not decoded as instructions.
std::string listing(const Machine& m, uint16_t from, uint16_t to);

}  // namespace tav
