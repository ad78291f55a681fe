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

// Makes a character fit for a Markdown table cell. A bare bar would end the cell, so it is
// escaped; a backtick needs a longer fence with spaces inside; space and DEL have no visible shape
// and go by name.
std::string show(char c) {
  if (c == ' ') return "space";
  if (c == 0x7F) return "DEL";
  if (c == '|') return "`\\|`";
  if (c == '`') return "`` ` ``";
  return std::string("`") + c + "`";
}

// Builds the whole document in memory. The test compares it byte for byte with the stored one, so
// a change of wording, row order or table content calls for writing the document again.
std::string reference() {
  std::ostringstream o;
  o << "# Operator reference\n\n"
       "Made from the operator table (src/compiler/op_table.h) by tests/op_reference_test.cpp;\n"
       "run the tests with TAV_UPDATE_DOCS=1 to write it again. PDL pictures show what an\n"
       "operator takes and leaves when it succeeds, the top at the right: `… a b → … r` takes\n"
       "a and b and leaves r. The last column says what happens when it does not: a predicate's\n"
       "false outcome, an error it records (the first one since the last `?` is kept for `?`),\n"
       "or the overflow stop that ends the run (PD: the pushdown list is full; WS: the\n"
       "workspace; Rd: the source ended; Cp: the code area). An operand taken by a lift when\n"
       "only the bottom item is left records an error and the operator goes on with the bytes\n"
       "there. Where tav86f and tav87 use another routine, it is named in its column. The\n"
       "words used here are explained in the [glossary](glossary.md).\n\n"
       "| char | compile class | routine | tav86f, tav87 | takes → leaves on success | on failure "
       "|\n"
       "|---|---|---|---|---|---|\n";
  // The counter is an int because a signed char cannot reach 0x80 and the loop would not end. It
  // gives 96 rows, 0x20 to 0x7F.
  for (int c = 0x20; c < 0x80; ++c) {
    OpEntry a = op_entry(Variant::Tav86, char(c));
    OpEntry b = op_entry(Variant::Tav87, char(c));
    // The variant column is read from the Tav87 entry and stays empty when routine and compile
    // class both agree with Tav86. If just the class differs, the row names the same routine
    // twice.
    o << "| " << show(char(c)) << " | " << class_name(a.compile_class) << " | "
      << routine_name(a.routine) << " | "
      << (b.routine != a.routine || b.compile_class != a.compile_class
              ? std::string(routine_name(b.routine))
              : std::string())
      << " | " << a.effect << " | " << op_failure(char(c)) << " |\n";
  }
  o << "\n## Fused pairs\n\nTwo characters that the compiler lays as one call. They fail as "
       "their parts do.\n\n| pair | routine | predicate | effect |\n|---|---|---|---|\n";
  for (const PairEntry& p : kPairs) {
    // Braces make a string of these two characters; parentheses would take the first as a repeat
    // count.
    std::string pair{p.first, p.second};
    o << "| `" << pair << "` | " << routine_name(pair_routine(Variant::Tav86, p)) << " | "
      << (p.predicate ? "yes" : "no") << " | " << pair_effect(p.first, p.second) << " |\n";
  }
  return o.str();
}

TEST(OpReference, DocsMatchTheTable) {
  const std::string path = std::string(TAV_SOURCE_DIR) + "/docs/operators.md";
  const std::string want = reference();
  // Any value of the variable, even an empty one, triggers the write. The temporary stream closes
  // at the end of its statement, so the read below sees the complete new text.
  if (std::getenv("TAV_UPDATE_DOCS")) {
    std::ofstream(path, std::ios::binary) << want;
  }
  std::ifstream in(path, std::ios::binary);
  std::stringstream have;
  have << in.rdbuf();
  EXPECT_EQ(have.str(), want) << "run the tests with TAV_UPDATE_DOCS=1 to update " << path;
}

TEST(OpReference, EveryOperatorSaysWhatItDoes) {
  // The effect text is required for all three variants, though the reference prints the Tav86 one.
  for (int c = 0x20; c < 0x80; ++c)
    for (Variant v : {Variant::Tav86, Variant::Tav86f, Variant::Tav87})
      EXPECT_NE(std::string(op_entry(v, char(c)).effect), "") << char(c);
  for (const PairEntry& p : kPairs) EXPECT_NE(std::string(pair_effect(p.first, p.second)), "");
  // Every predicate says what its false outcome leaves.
  for (int c = 0x21; c < 0x7F; ++c) {
    const OpEntry e = op_entry(Variant::Tav86, char(c));
    if (e.compile_class == Rt::cc_pred || e.compile_class == Rt::cc_pair_pred) {
      EXPECT_NE(std::string(op_failure(char(c))), "—") << char(c);
    }
  }
}

}  // namespace
}  // namespace tav
