// Random and hostile programs: every run ends in one of the known ways, never a host crash.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "support/random_program.h"
#include "support/rig.h"
#include "support/temp_dir.h"

namespace tav::test {
namespace {

// Known ends: program end, overflow stop, unimplemented code.
bool known_status(int s) { return s == 0 || s == 2 || s == 3; }

void run_many(Variant v, bool structured, int count, unsigned seed) {
  TempDir scratch;
  std::mt19937 rng(seed);
  for (int i = 0; i < count; ++i) {
    std::string prog = random_program(rng, structured);
    MachineOptions o;
    o.instruction_limit = 200000;
    o.drive_dir = scratch.path.string();
    o.printer_path = (scratch.path / "tav.prn").string();
    // Small areas put the overflow paths within reach.
    if (i % 3 == 0) o.top_of_memory = uint16_t(0x0F10 + 0x1000 + (rng() % 0x800));
    Rig r(v, "keys\rmore keys\r", o);
    auto res = r.run_tav(prog);
    if (res.stopped) {
      EXPECT_TRUE(known_status(res.status)) << prog << " -> " << res.status;
    }
  }
}

TEST(Fuzz, StructuredProgramsOnEveryVariant) {
#if defined(__SANITIZE_ADDRESS__)
  const int n = 150;
#else
  const int n = 600;
#endif
  run_many(Variant::Tav86, true, n, 1);
  run_many(Variant::Tav86f, true, n, 2);
  run_many(Variant::Tav87, true, n, 3);
}

TEST(Fuzz, ArbitraryCharactersIncludingCompileAndMachineCode) {
#if defined(__SANITIZE_ADDRESS__)
  const int n = 150;
#else
  const int n = 600;
#endif
  run_many(Variant::Tav86, false, n, 4);
  run_many(Variant::Tav87, false, n, 5);
}

TEST(Fuzz, HostileDataAreaVariablesStayInsideTheMachine) {
  // Wild values in the PDL and workspace variables must not reach host memory outside the
  // emulated megabyte.
  std::mt19937 rng(6);
  const char* programs[] = {"(L)",    "(pG)",   "(&)", "(|)", "('abc'=)", "(AB)", "(JZQ)", "(D)",
                            "('x'F)", "('x'I)", "(Q)", "(q)", "(m)",      "(n)",  "(#)",   "(!)"};
  for (int i = 0; i < 400; ++i) {
    MachineOptions o;
    o.instruction_limit = 100000;
    Rig r(Variant::Tav86, {}, o);
    const Layout& l = r.m->lay;
    for (uint16_t off : {l.top_begin, l.top_end, l.pdl_limit, l.text_begin, l.win_begin, l.win_end,
                         l.text_end, l.ws_limit})
      if (rng() % 2) r.m->set_word(off, uint16_t(rng()));
    auto res = r.run_tav(programs[i % (sizeof programs / sizeof *programs)]);
    if (res.stopped) {
      EXPECT_TRUE(known_status(res.status));
    }
  }
}

}  // namespace
}  // namespace tav::test
