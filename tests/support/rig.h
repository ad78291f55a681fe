// A test rig: one machine with a scripted console, code laid by hand, and runs that catch stops.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "compiler/compiler.h"
#include "machine/machine.h"
#include "pdl/pdl.h"
#include "startup/system.h"

namespace tav::test {

// PDL contents as byte strings, the top item last.
using Items = std::vector<std::string>;
// The bytes of a little-endian word item and of a one-byte item.
inline std::string w(uint16_t v) { return std::string{char(v & 0xFF), char(v >> 8)}; }
inline std::string b(uint8_t v) { return std::string(1, char(v)); }

struct Rig {
  pc::ScriptedConsole con;
  std::ostringstream diag;
  std::unique_ptr<Machine> m;
  uint16_t pos = 0;  // where the next laid byte goes

  explicit Rig(Variant v = Variant::Tav86, std::string keys = {}, MachineOptions o = {})
      : con(std::move(keys)) {
    o.diagnostics = &diag;
    m = make_machine(v, con, std::move(o));
    start(*m);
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
  // Compiles the first program of `source` (read through memory_reader from a spare segment
  // above the four areas) and runs it once, as interactive mode would. Console output is in
  // con.output(); a stop (program end, overflow) is caught and reported in the result.
  static constexpr uint16_t kSourceSeg = 0x7000;
  // Points the memory reader at `source` and clears the compiler variables, as the prompt does
  // before each program.
  static void load_source(Machine& m, const std::string& source) {
    const Layout& l = m.lay;
    m.mem.write_block(kSourceSeg, 0, reinterpret_cast<const uint8_t*>(source.data()),
                      source.size());
    m.set_word(l.rd_seg, kSourceSeg);
    m.set_word(l.rd_ptr, 0);
    m.set_word(l.rd_end, uint16_t(source.size()));
    m.set_word(l.source_reader, routine_address(Rt::memory_reader));
    m.set_word(l.loop_target, 0);
    m.set_word(l.false_chain, 0);
    m.set_word(l.exit_chain, 0);
  }
  // Compiles `source` at code_ptr on machine m and runs it; a stop is caught and reported.
  static Result compile_and_run(Machine& m, const std::string& source) {
    Result r;
    load_source(m, source);
    try {
      r.outcome = m.run_program(compile_program(m));
    } catch (const pc::Halt& h) {
      r.stopped = true;
      r.status = h.status;
    }
    return r;
  }
  Result run_tav(const std::string& source) { return compile_and_run(*m, source); }

  // The PDL's items from the bottom item up (the top item last), as byte strings.
  std::vector<std::string> items() const {
    std::vector<std::string> out;
    uint16_t b = pdl::top_begin(*m), e = pdl::top_end(*m);
    for (;;) {
      std::string bytes;
      for (uint16_t i = b; i != e; ++i) bytes.push_back(char(m->byte(i)));
      out.insert(out.begin(), bytes);
      uint16_t link = m->word(uint16_t(b - 2));
      if (link == 0) break;
      e = uint16_t(b - 2);
      b = link;
    }
    return out;
  }
  // The items above the bottom item (the bottom item's own bytes left out), top last.
  std::vector<std::string> stack() const {
    auto all = items();
    all.erase(all.begin());
    return all;
  }
  std::string top() const { return items().back(); }
  // Pushes an item holding `bytes`.
  void push(const std::string& bytes) {
    pdl::push_bytes(*m, reinterpret_cast<const uint8_t*>(bytes.data()), uint16_t(bytes.size()));
  }
  std::string output() const { return con.output(); }
  // Runs one run-time routine directly, as a call from laid code would; true when it took the
  // true exit.
  bool op(Rt r) {
    const uint16_t ret = 0x8000;
    return m->handler(r)(*m, ret) == uint16_t(ret + kTrueOffset);
  }
  // Like op, but catching a stop; returns the exit status, or -1 when the routine returned.
  int op_status(Rt r) {
    try {
      op(r);
    } catch (const pc::Halt& h) {
      return h.status;
    }
    return -1;
  }

  uint16_t code_begin() const { return m->lay.code_begin; }
  uint16_t error_site() const { return m->word(m->lay.error_site); }
};

// Runs `source` on a fresh machine of program v and checks the items it leaves above the bottom
// item.
inline void expect_stack(const std::string& source, const Items& after,
                         Variant v = Variant::Tav86) {
  SCOPED_TRACE(source);
  Rig r(v);
  r.run_tav(source);
  EXPECT_EQ(r.stack(), after);
}

}  // namespace tav::test
