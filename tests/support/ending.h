// What a finished run leaves that a program or its user could tell apart, taken alike by the
// translator's differential tests: the run with the translator must end as the one without.
#pragma once

#include <array>
#include <cstdint>
#include <sstream>
#include <string>
#include <string_view>

#include "machine/translator.h"
#include "startup/system.h"
#include "support/rig.h"

namespace tav::test {

struct Ending {
  std::string out, printed;
  bool stopped = false, outcome = false;
  int status = 0;
  uint64_t executed = 0;
  size_t memory_hash = 0;
  std::array<uint16_t, 14> regs{};
  bool operator==(const Ending&) const = default;
};

// The machine's part of it: the instructions run, a hash of the whole memory, the registers.
inline void take_machine(Ending& e, const Machine& m) {
  e.executed = m.executed();
  e.memory_hash = std::hash<std::string_view>{}(
      std::string_view(reinterpret_cast<const char*>(m.mem.data()), pc::Memory::kSize));
  for (int i = 0; i < 8; ++i) e.regs[i] = m.cpu.r[i];
  for (int i = 0; i < 4; ++i) e.regs[8 + i] = m.cpu.s[i];
  e.regs[12] = m.cpu.ip;
  e.regs[13] = m.cpu.flags;
}

// One program on a fresh machine whose console types nothing, at a clock that stands still,
// translated (each region made once its start was entered `hot` times) or interpreted.
inline Ending run_program(Variant v, const std::string& prog, MachineOptions o, bool translate,
                          unsigned hot = 1) {
  o.translate = translate;
  o.frozen_clock_us = int64_t(1'000'000'000) * 1'000'000;
  std::ostringstream diag;
  o.diagnostics = &diag;
  pc::ScriptedConsole con("");
  auto mp = make_machine(v, con, o);
  Machine& m = *mp;
  start(m);
  if (translate) m.translator()->set_hot_threshold(hot);
  const Rig::Result r = Rig::compile_and_run(m, prog);
  Ending e;
  e.stopped = r.stopped;
  e.status = r.status;
  e.outcome = r.outcome;
  e.out = con.output();
  e.printed = con.printed();
  take_machine(e, m);
  return e;
}

inline std::string describe(const Ending& e) {
  std::ostringstream s;
  s << "status " << e.status << (e.stopped ? " (stopped)" : "") << " outcome " << e.outcome
    << " executed " << e.executed << " memory " << std::hex << e.memory_hash << " ip " << e.regs[12]
    << " sp " << e.regs[4] << std::dec << "\nout: " << e.out << "\nprinted: " << e.printed;
  return s.str();
}

}  // namespace tav::test
