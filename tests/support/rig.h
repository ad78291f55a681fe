// A test rig: one machine with a scripted console, code laid by hand, and runs that catch stops.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "startup/machine.h"

namespace tav::test {

struct Rig {
  pc::ScriptedConsole con;
  std::ostringstream diag;
  std::unique_ptr<Machine> m;
  uint16_t pos = 0;  // where the next laid byte goes

  explicit Rig(Variant v = Variant::Tav86, std::string keys = {}, MachineOptions o = {})
      : con(std::move(keys)) {
    o.diagnostics = &diag;
    m = std::make_unique<Machine>(v, con, std::move(o));
    m->start();
    pos = m->word(m->lay.code_ptr);
  }
  static MachineOptions top(uint16_t top_of_memory) {
    MachineOptions o;
    o.top_of_memory = top_of_memory;
    return o;
  }

  // Laying code by hand.
  void byte(uint8_t b) { m->mem.write8(m->code_seg, pos++, b); }
  void word(uint16_t w) {
    byte(uint8_t(w));
    byte(uint8_t(w >> 8));
  }
  void call(uint16_t target) {
    byte(0xE8);
    word(uint16_t(target - (pos + 2)));
  }
  void call(Rt r) { call(routine_address(r)); }
  void jump(uint16_t target) {
    byte(0xE9);
    word(uint16_t(target - (pos + 2)));
  }
  void ret() { byte(0xC3); }

  // Runs laid code at `start` as run_program does. Stops (program end, overflow) are caught.
  struct Result {
    bool outcome = false;
    bool stopped = false;
    int status = 0;
  };
  Result run(uint16_t start) {
    Result r;
    try {
      r.outcome = m->run_program(start);
    } catch (const pc::Halt& h) {
      r.stopped = true;
      r.status = h.status;
    }
    return r;
  }
  uint16_t code_begin() const { return m->lay.code_begin; }
  uint16_t error_site() const { return m->word(m->lay.error_site); }
};

}  // namespace tav::test
