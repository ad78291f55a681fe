// Which operators run inline in translated code: prints every operator and fused pair whose
// routine has no fast path, and checks that the busy ones keep theirs.
#include <gtest/gtest.h>

#include <iostream>
#include <set>
#include <string>

#include "compiler/op_table.h"
#include "startup/system.h"

namespace tav {
namespace {

bool has_fast_path(Rt r) { return system_handlers().fast[unsigned(r)].emit != nullptr; }

TEST(FastPathCoverage, PrintsTheOperatorsLeftToTheirHandlers) {
  const Variant kVariants[] = {Variant::Tav86, Variant::Tav86f, Variant::Tav87};
  const char* const kNames[] = {"tav86", "tav86f", "tav87"};
  for (int k = 0; k < 3; ++k) {
    std::set<std::string> without;
    for (int c = 0x20; c < 0x80; ++c) {
      const OpEntry e = op_entry(kVariants[k], char(c));
      if (e.routine == Rt::no_op || has_fast_path(e.routine)) continue;
      without.insert(std::string(1, char(c)) + " (" + routine_name(e.routine) + ")");
    }
    for (const PairEntry& p : kPairs) {
      const Rt r = pair_routine(kVariants[k], p);
      if (!has_fast_path(r)) without.insert(std::string{p.first, p.second} + " (pair)");
    }
    std::cout << kNames[k] << ": " << without.size() << " operators without a fast path:";
    for (const std::string& s : without) std::cout << "  " << s;
    std::cout << "\n";
  }
}

// The operators that busy programs run most must stay inline.
TEST(FastPathCoverage, TheBusyOperatorsHaveFastPaths) {
  for (Variant v : {Variant::Tav86, Variant::Tav86f, Variant::Tav87})
    for (char c : std::string("0'\"LNdmnrguySvp=^~\\/|&+-*@PEQJjzZ"))
      EXPECT_TRUE(has_fast_path(op_entry(v, c).routine)) << c << " in variant " << int(v);
  // # and O have other routines in the real programs (their own fast paths or none).
  EXPECT_TRUE(has_fast_path(op_entry(Variant::Tav86, '#').routine));
  EXPECT_TRUE(has_fast_path(op_entry(Variant::Tav86, 'O').routine));
  for (const char* pair : {"LL", "&L", "&S", "^^", "pG", "$S", "$r", "Ez", "JZ", "Jj", "jJ"}) {
    for (const PairEntry& p : kPairs) {
      if (p.first == pair[0] && p.second == pair[1]) {
        EXPECT_TRUE(has_fast_path(pair_routine(Variant::Tav86, p))) << pair;
      }
    }
  }
}

}  // namespace
}  // namespace tav
