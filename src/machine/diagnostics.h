// Host-side messages about a run: one line on standard error per stop, naming the source place.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "machine/machine.h"
#include "machine/routines.h"

namespace tav {

// A place in source text: the source's name, a line and a column (both from 1), and the
// operator character found there.
struct SourcePlace {
  std::string source;  // a file name, "<prompt>", "<stdin>", "<memory>", "<keyboard>"
  uint32_t line = 0, col = 0;
  uint8_t op = 0;
  bool known() const { return line != 0; }
  // "FILE:LINE:COL"; only "FILE" without a line, "" when nothing is known.
  std::string text() const;
  // "LINE:COL" alone.
  std::string line_col() const;
};

// What the compiler knows about places, asked by the messages below. The compiler makes one
// when the machine keeps source places (MachineOptions::source_places).
class PlaceSource {
 public:
  virtual ~PlaceSource() = default;
  // The place of the operator whose code covers code address `addr`.
  virtual bool code_place(uint16_t addr, SourcePlace& out) const = 0;
  // While a compile is under way: true, with why it could not go on in plain words when the
  // source ends now (`ended`), and the place of the character read last.
  virtual bool compiling(std::string& ended, SourcePlace& now) const = 0;
};

// The diagnostics of one machine (kept in its state slot).
struct Diagnostics {
  static constexpr StateSlot kStateSlot = StateSlot::diagnostics;
  std::unique_ptr<PlaceSource> places;
  // The run ended by a call of a name with no definition: the name and its call's address.
  bool name_end = false;
  // What a host error or an unimplemented instruction had to say, said by diagnose_stop.
  std::string message;
  uint8_t name = 0;
  uint16_t name_call = 0;
};

// The place of laid code at `addr`, when the machine keeps places and one is known there.
SourcePlace place_of_code(const Machine& m, uint16_t addr);
// The place of the routine running now: its call site, else the laid code at CS:IP.
SourcePlace place_of_now(const Machine& m);

// "tav86: PLACE: what" as one line on the diagnostics stream (the place left out when unknown).
void say(Machine& m, const SourcePlace& at, const std::string& what);
// The line for the stop that ended a run with `status` (nothing for an ordinary end).
void diagnose_stop(Machine& m, int status);
// The end by a call of a name that has no definition: remembered for diagnose_stop.
void note_name_end(Machine& m);
// --warn: a line for each error as it is recorded.
void warn_recorded(Machine& m, Rt where, unsigned check);
// --warn: a line for a service the program asked for that is not provided (a DOS or BIOS
// function), with the place of the code running now.
void warn_service(Machine& m, const std::string& what);
// --trace: a line for the routine about to run (its call site, operator and the top item).
void trace_routine(Machine& m, Rt r);
// Text of several lines on the trace stream, each line ended as diag_line_end says.
void trace_text(Machine& m, const std::string& text);
// The end of a line on standard error: CR LF while a raw terminal does not return the carriage.
const char* diag_line_end(const Machine& m);
// The program's name for messages: tav86, tav86f or tav87.
const char* program_name(const Machine& m);

}  // namespace tav
