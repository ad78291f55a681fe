// Runs of the real programs' arithmetic laid for known item lengths (4-byte integers, words,
// bytes, 5- and 8-byte reals), translated against interpreted in tav87 and tav86f: output,
// printer, status, instruction count, registers and memory must come out the same.
#include <gtest/gtest.h>

#include <random>

#include "machine/translator.h"
#include "startup/system.h"
#include "support/ending.h"
#include "support/rig.h"
#include "support/stack_body.h"

namespace tav::test {
namespace {

// Items by kind: 4-byte integers, words, bytes, 5-byte and 8-byte reals, with values at their
// edges (zeros, the sign bit, the largest, NaNs, infinities, subnormals, values that round).
const std::vector<std::vector<const char*>> kKinds = {
    {"0 32768|", "7 0|", "65535 65535|", "0 0|", "65535 32767|", "1 0|", "3 0|"},
    {"7", "0", "65535", "32768", "1", "300"},
    {"'a'", "'00'H", "'FF'H", "'01'H"},
    {"2.5", "-1.5", "1.0E30", "0.1", "'7FC0000005'H", "'7FA0000074'H", "'0000000100'H",
     "'7F80000000'H", "'8000000000'H", "'4EFFFFFF00'H", "'3EFFFFFF00'H"},
    {"1.D0", "-0.25D0", "3.D0", "'7FF4000000000074'H", "'FFF8000000000005'H", "'0000000000000001'H",
     "'7FEFFFFFFFFFFFFF'H", "'8000000000000000'H", "'7FF0000000000000'H", "'41DFFFFFFFC00000'H"}};

// A definition of the operators whose runs are laid for known lengths, called from two places
// that push items of kinds drawn from a few (so that the lengths a run's start checks hold at
// one place or both, or at neither), in a counting loop. The body keeps to the items it was
// given or made; what is left is typed and dropped.
std::string shape_program(std::mt19937& rng) {
  static const StackOp kOps[] = {
      {"+", 2, 1, 0, 0},  {"-", 2, 1, 0, 0},    {"*", 2, 1, 0, 0},   {"/", 2, 2, 0, 0},
      {"+", 2, 1, 0, 0},  {"*", 2, 1, 0, 0},    {"N", 2, 0, 0, 0},   {"~", 1, 1, 0, 0},
      {"^", 1, 1, 0, 0},  {"^^", 1, 1, 0, 0},   {"d", 1, 1, 0, 0},   {"%", 1, 1, 0, 0},
      {"\\", 1, 1, 0, 0}, {"pG", 1, 2, 0, 0},   {"pG", 1, 2, 0, 0},  {"&", 2, 2, 0, 0},
      {"L", 1, 0, 0, 0},  {"m", 1, 0, 0, 1},    {"n", 0, 1, 1, 0},   {"7", 0, 1, 0, 0},
      {"0", 0, 1, 0, 0},  {"1.D0", 0, 1, 0, 0}, {".5E0", 0, 1, 0, 0}};
  // The kinds this program's items come from: one, two or three of them.
  std::vector<size_t> kinds;
  for (int k = 1 + int(rng() % 3); k > 0; --k) kinds.push_back(rng() % kKinds.size());
  const StackBody body = stack_body(rng, kOps, 3 + int(rng() % 16));
  auto items = [&] {
    std::string t;
    for (int k = 0; k < body.need; ++k) {
      const auto& kind = kKinds[kinds[rng() % kinds.size()]];
      t += std::string(kind[rng() % kind.size()]) + " ";
    }
    return t;
  };
  const std::string drops = std::string(body.depth > 0 ? "pG !TL " : "") + drops_after(body);
  return "{(" + body.text + ";)b (5(d m " + items() + "@b " + drops + " " + items() + "@b " +
         drops + " n:;) 'x'TL)}";
}

class RealsShapesDiff : public testing::TestWithParam<Variant> {
 protected:
  void SetUp() override {
    if (!Translator::allowed_by_environment()) GTEST_SKIP() << "TAV_JIT=0: no translator";
  }
};

#if defined(__SANITIZE_ADDRESS__)
constexpr int kPrograms = 150;  // the sanitizer build runs far slower
#else
constexpr int kPrograms = 1200;
#endif

// Each program at the hot thresholds 1 and 3 (the run laid for the lengths of its first or its
// third entry), every other one under an instruction limit that stops it part way, every
// third one in a small area where the pushdown list runs out of room.
TEST_P(RealsShapesDiff, RunsForKnownLengthsEndAlike) {
  std::mt19937 rng(unsigned(GetParam()) * 31 + 7);
  for (int i = 0; i < kPrograms; ++i) {
    const std::string prog = shape_program(rng);
    MachineOptions o;
    o.instruction_limit = i % 2 ? 1 + rng() % 40000 : 400000;
    if (i % 3 == 0) o.top_of_memory = uint16_t(0x0F10 + 0x1000 + (rng() % 0x800));
    for (unsigned hot : {1u, 3u}) {
      const Ending with = run_program(GetParam(), prog, o, true, hot);
      const Ending without = run_program(GetParam(), prog, o, false, hot);
      ASSERT_TRUE(with == without)
          << prog << "\nhot " << hot << " limit " << o.instruction_limit
          << "\ntranslated: " << describe(with) << "\ninterpreted: " << describe(without);
    }
  }
}

// The bench programs' loops in small: 4-byte counts, 8-byte sums and products, kind changes.
TEST_P(RealsShapesDiff, LoopsOfTheRealProgramsEndAlike) {
  static const char* const kLoops[] = {
      "(0.D0 1.D0 40 0| (d m pGpG* 1.D0&/ &m+n ^ n:;) L !TL)",
      "(0.D0 0.D0 40(d m pG4.D0* 1.D0+ pG2.D0+ * 8.D0&/ &m+n ^ n:;) L !TL)",
      "(1.E0 2.E0 30(d m pGpG* pG .5E0* + & n:;) !TL !TL)",
      "(27 0| 60(d m (pG%%1%N pGpG++^; 2 0|/&L;) n:;) #TL)",
      "(7 0| 3 0| 20(d m & pG pG* ~ pG\\% - & pG ^^ + n:;) #TL #TL)",
      "(2.5 40(d m \\ .5D0* % ^ n:;) !TL)",
      "(7 0| 40(d m \\ ^ % n:;) #TL)",
      "(3 0| 30(d m \\ \\ pG* % % 1009 0|/L ^^ n:;) #TL)",
      "(100.D0 0.D0 120(d m pG .004375D0* .75D0* + 8.75D0+ & n:;) !TL !TL)"};
  for (const char* loop : kLoops) {
    for (unsigned hot : {1u, 3u}) {
      for (uint64_t limit : {uint64_t(0), uint64_t(977), uint64_t(5003)}) {
        MachineOptions o;
        o.instruction_limit = limit;
        const Ending with = run_program(GetParam(), loop, o, true, hot);
        const Ending without = run_program(GetParam(), loop, o, false, hot);
        ASSERT_TRUE(with == without)
            << loop << "\nhot " << hot << " limit " << limit << "\ntranslated: " << describe(with)
            << "\ninterpreted: " << describe(without);
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(BothPrograms, RealsShapesDiff,
                         testing::Values(Variant::Tav87, Variant::Tav86f),
                         [](const testing::TestParamInfo<Variant>& i) {
                           return i.param == Variant::Tav87 ? "tav87" : "tav86f";
                         });

}  // namespace
}  // namespace tav::test
