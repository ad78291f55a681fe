// The operator reference in docs/ is made from the operator table; this test keeps it current.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "compiler/op_table.h"

namespace tav {
namespace {

std::string class_name(Rt r) {
  std::string n = routine_name(r);
  return n;
}

std::string show(char c) {
  if (c == ' ') return "space";
  if (c == 0x7F) return "DEL";
  if (c == '|') return "`\\|`";
  if (c == '`') return "`` ` ``";
  return std::string("`") + c + "`";
}

std::string reference() {
  std::ostringstream o;
  o << "# Operator reference\n\n"
       "Made from the operator table (src/compiler/op_table.h) by tests/op_reference_test.cpp;\n"
       "run the tests with TAV_UPDATE_DOCS=1 to write it again. PDL pictures have the top at the\n"
       "right. Where tav86f and tav87 use another routine, it is named in the last column.\n\n"
       "| char | compile class | routine | tav86f, tav87 | effect |\n"
       "|---|---|---|---|---|\n";
  for (int c = 0x20; c < 0x80; ++c) {
    OpEntry a = op_entry(Variant::Tav86, char(c));
    OpEntry b = op_entry(Variant::Tav87, char(c));
    o << "| " << show(char(c)) << " | " << class_name(a.compile_class) << " | "
      << routine_name(a.routine) << " | "
      << (b.routine != a.routine || b.compile_class != a.compile_class
              ? std::string(routine_name(b.routine))
              : std::string())
      << " | " << a.effect << " |\n";
  }
  o << "\n## Fused pairs\n\n| pair | routine | predicate |\n|---|---|---|\n";
  for (const PairEntry& p : kPairs) {
    std::string pair{p.first, p.second};
    o << "| `" << pair << "` | " << routine_name(pair_routine(Variant::Tav86, p)) << " | "
      << (p.predicate ? "yes" : "no") << " |\n";
  }
  return o.str();
}

TEST(OpReference, DocsMatchTheTable) {
  const std::string path = std::string(TAV_SOURCE_DIR) + "/docs/operators.md";
  const std::string want = reference();
  if (std::getenv("TAV_UPDATE_DOCS")) {
    std::ofstream(path, std::ios::binary) << want;
  }
  std::ifstream in(path, std::ios::binary);
  std::stringstream have;
  have << in.rdbuf();
  EXPECT_EQ(have.str(), want) << "run the tests with TAV_UPDATE_DOCS=1 to update " << path;
}

TEST(OpReference, EveryOperatorSaysWhatItDoes) {
  for (int c = 0x20; c < 0x80; ++c)
    for (Variant v : {Variant::Tav86, Variant::Tav86f, Variant::Tav87})
      EXPECT_NE(std::string(op_entry(v, char(c)).effect), "") << char(c);
}

}  // namespace
}  // namespace tav
