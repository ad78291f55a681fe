// Real and 4-byte operands at their edges through every real-number operator, translated (each
// region at its first entry) against interpreted: output, printer, status, instruction count,
// registers and memory must come out the same in tav87 and tav86f.
#include <gtest/gtest.h>

#include <random>

#include "machine/translator.h"
#include "startup/system.h"
#include "support/ending.h"
#include "support/laid_code.h"
#include "support/rig.h"

namespace tav::test {
namespace {

// One program both ways, every region translated at once (see support/ending.h).
Ending run(Variant v, const std::string& prog, uint64_t limit, bool translate) {
  MachineOptions o;
  o.instruction_limit = limit;
  return run_program(v, prog, o, translate, 1);
}

// Operands as hexadecimal literals (`H` gives the bytes, the last digits the first byte).
// 8-byte reals: zeros, infinities, quiet and signalling NaNs, subnormals, the largest and
// smallest values, values near the 4-byte range and ones that round when made 5-byte reals.
const char* const kDoubles[] = {
    "0000000000000000", "8000000000000000", "3FF0000000000000", "BFF0000000000000",
    "7FF0000000000000", "FFF0000000000000", "7FF8000000000000", "FFF8000000000005",
    "7FF0000000000001", "7FF4000000000074", "0000000000000001", "800FFFFFFFFFFFFF",
    "0010000000000000", "7FEFFFFFFFFFFFFF", "FFEFFFFFFFFFFFFF", "3FB999999999999A",
    "4024000000000000", "3FE0000000000000", "4004000000000000", "00000000FFFFFFFF",
    "41DFFFFFFFC00000", "C1E0000000000000", "41E0000000000000", "3FF0000010000000",
    "3FF0000030000000", "47EFFFFFF0000000", "36A0000000000000", "C00C000000000000"};
// 5-byte reals: a single in the first 8 digits, byte 0 in the last 2.
const char* const kSingles[] = {
    "0000000000", "8000000000", "3F80000000", "BF80000005", "7F80000000", "FF800000FF",
    "7FC0000005", "7FA0000074", "FFC0000500", "7F80000100", "0000000100", "807FFFFF00",
    "0080000000", "7F7FFFFF00", "FF7FFFFF00", "3DCCCCCD00", "3F00000000", "3FC0000000",
    "4020000000", "C020000000", "4EFFFFFF00", "4F00000000", "CF00000000", "CF00000100",
    "3F7FFFFF00", "BF7FFFFF00", "4B7FFFFF00", "3EFFFFFF00"};
// The other kinds, for every pairing of kinds.
const char* const kInts[] = {"''",          "0",           "1",           "65535",
                             "'00'H",       "'FF'H",       "'00000000'H", "'80000000'H",
                             "'FFFFFFFF'H", "'7FFFFFFF'H", "'01000001'H", "'7FFFFF81'H"};

std::string real8(const char* hex) { return std::string("'") + hex + "'H"; }

std::vector<std::string> operands(Variant v) {
  std::vector<std::string> all;
  for (const char* d : kDoubles) all.push_back(real8(d));
  for (const char* s : kSingles) all.push_back(real8(s));
  for (const char* i : kInts) all.push_back(i);
  (void)v;
  return all;
}

// One case, a group of its own that ends true whatever the operator did: its operands and
// operator, then the top item's bytes and its text printed.
std::string binary_case(const std::string& a, const std::string& b, const std::string& op) {
  if (op == "N" || op == "=") return "(" + a + " " + b + " " + op + "'Y'TL;'N'TL;)";
  if (op == "m") return "(" + a + " " + b + " m pG TL #TL n pG TL #TL 2573TL;)";
  return "(" + a + " " + b + op + " pG TL #TL 2573TL;)";
}
std::string unary_case(const std::string& a, const std::string& op) {
  if (op == "d") return "(" + a + " d pG TL #TL; 'Z'TL;)";
  return "(" + a + op + " pG TL #TL 2573TL;)";
}

void expect_alike(Variant v, const std::string& prog, uint64_t limit) {
  const Ending with = run(v, prog, limit, true);
  const Ending without = run(v, prog, limit, false);
  ASSERT_TRUE(with == without) << prog << "\ntranslated: status " << with.status << " executed "
                               << with.executed << "\n"
                               << with.out << "\ninterpreted: status " << without.status
                               << " executed " << without.executed << "\n"
                               << without.out;
}

#if defined(__SANITIZE_ADDRESS__)
constexpr size_t kFirstStride = 4;  // the sanitizer build runs far slower: every fourth a
#else
constexpr size_t kFirstStride = 1;
#endif

class RealsTranslatorDiff : public testing::TestWithParam<Variant> {
 protected:
  void SetUp() override {
    if (!Translator::allowed_by_environment()) GTEST_SKIP() << "TAV_JIT=0: no translator";
  }
};

// Every pair of operands (every pair of kinds among them) through + - * / N &, = and | (which
// compare and join their bytes) and out to the upper stack and back, a program of cases per
// first operand.
TEST_P(RealsTranslatorDiff, EveryPairThroughTheTwoOperandOperators) {
  const auto ops = operands(GetParam());
  for (const char* op : {"+", "-", "*", "/", "N", "&", "=", "|", "m"}) {
    for (size_t i = 0; i < ops.size(); i += kFirstStride) {
      std::string prog = "(";
      for (const std::string& b : ops) prog += binary_case(ops[i], b, op);
      prog += ")";
      expect_alike(GetParam(), prog, 0);
      if (HasFatalFailure()) return;
    }
  }
}

// Every operand through ~ ^ ^^ d % \ pG, and pairs of % and \ (% on values that round).
TEST_P(RealsTranslatorDiff, EveryOperandThroughTheOneOperandOperators) {
  const auto ops = operands(GetParam());
  for (const char* op : {"~", "^", "^^", "d", "%", "\\", "%%", "\\\\", "%\\", "\\%", "pG"}) {
    std::string prog = "(";
    for (const std::string& a : ops) prog += unary_case(a, op);
    prog += ")";
    expect_alike(GetParam(), prog, 0);
    if (HasFatalFailure()) return;
  }
}

// Chains of operators on random edge operands inside counting loops, some under instruction
// limits that stop them part way, and some that fill the pushdown list.
TEST_P(RealsTranslatorDiff, ChainsInLoopsEndAlike) {
  const auto ops = operands(GetParam());
  static const char* const kOps[] = {"+",  "-",  "*", "/", "~",       "^",  "^^", "%",
                                     "\\", "pG", "L", "&", "N'y'TL;", "d;", "#TL"};
  std::mt19937 rng(unsigned(GetParam()) * 7 + 1);
  for (int i = 0; i < 300; ++i) {
    std::string prog = "(";
    const int n = 2 + int(rng() % 12);
    for (int k = 0; k < n; ++k) {
      if (rng() % 3 == 0)
        prog += ops[rng() % ops.size()] + " ";
      else if (rng() % 4 == 0)
        prog += "3(d " + ops[rng() % ops.size()] + " " + kOps[rng() % std::size(kOps)] + ":;)";
      else
        prog += std::string(kOps[rng() % std::size(kOps)]) + " ";
    }
    if (i % 10 == 0) prog += "1000(d pG pG \\ :;)";
    prog += " pG TL #TL)";
    expect_alike(GetParam(), prog, i % 2 ? 1 + rng() % 3000 : 200000);
    if (HasFatalFailure()) return;
  }
}

// Laid 8087 code that leaves the coprocessor model chopping, or with every register full, before
// a loop of real arithmetic: translated code computes on the host's x87 only while the model is
// as it starts, so both ways give the model's results.
TEST(RealsTranslatorDiffTav87, LaidCodeThatChangesTheCoprocessorEndsAlike) {
  if (!Translator::allowed_by_environment()) GTEST_SKIP() << "TAV_JIT=0: no translator";
  const std::vector<uint8_t> chop = {
      0x55, 0x8B, 0xEC, 0x83, 0xEC, 0x10,              // push bp; mov bp,sp; sub sp,16
      0x9B, 0xD9, 0x7E, 0xF4,                          // fstcw [bp-12]
      0x8B, 0x46, 0xF4, 0x80, 0xCC, 0x0C, 0x89, 0x46,  // [bp-10] = it with chop
      0xF6, 0xD9, 0x6E, 0xF6,                          // fldcw [bp-10]
      0x8B, 0xE5, 0x5D};                               // mov sp,bp; pop bp
  std::vector<uint8_t> fill;
  for (int i = 0; i < 8; ++i) fill.insert(fill.end(), {0x9B, 0xD9, 0xE8});  // fld1
  for (const auto& code : {chop, fill}) {
    for (const char* loop :
         {"0.D0 2000(d m 1.D0 3.D0/ + n:;) !TL", "0.E0 2000(d m 1.E0 3.E0/ + n:;) !TL",
          "2.D0 300(d m 1.000001D0 * n:;) % !TL"})
      expect_alike(Variant::Tav87, "(" + laid_code(code) + " " + loop + ")", 0);
    // The laid code in a definition called between calls of translated definitions, which
    // then meet the changed coprocessor at their first operator: every kind change and
    // operator on reals of both lengths.
    for (const char* body :
         {"'3F80000000'H \\", "'3FF0000000000000'H %", "'3F80000000'H %", "'00000003'H \\",
          "1.D0 3.D0/", "1.E0 3.E0+", "2.D0 ^", "2.E0 d;", "1.D0 2.D0N;"})
      expect_alike(Variant::Tav87,
                   std::string("{(") + laid_code(code) + ";)f (" + body +
                       " !TL ' 'TL L;)w (20(d m @w n:;) 20(d m @f @w n:;))}",
                   0);
  }
}

// Laid 8087 code: FLDCW of `cw` through a word on the machine stack.
std::vector<uint8_t> load_control(uint16_t cw) {
  return {0x55, 0x8B, 0xEC, 0x83,        0xEC,
          0x10,                                             // push bp; mov bp,sp; sub sp,16
          0xC7, 0x46, 0xF6, uint8_t(cw), uint8_t(cw >> 8),  // mov word [bp-10],cw
          0x9B, 0xD9, 0x6E, 0xF6,                           // fldcw [bp-10]
          0x8B, 0xE5, 0x5D};                                // mov sp,bp; pop bp
}

// Random chains of the operators that translated code computes itself (+ - * / N ~ ^ ^^ d %,
// widening and the literals) on edge operands of every kind and length, inside loops and between
// pieces of laid 8087 code that load other control words (rounding, precision, unmasked
// exceptions), fill part or all of the register stack, or start the coprocessor afresh (FINIT),
// laid in line or in a definition that translated code calls and goes on from at once, so that
// the fast paths are left and taken up again: every program ends as it does interpreted. Some
// run under instruction limits that stop them part way; some fill the pushdown list.
TEST_P(RealsTranslatorDiff, NativeOperatorsAroundCoprocessorChangesEndAlike) {
  const auto ops = operands(GetParam());
  static const char* const kNative[] = {"+",  "-",    "*",    "/",  "N'y'TL;", "~",     "^",
                                        "^^", "d;",   "%",    "\\", "%%",      "\\\\",  "pG",
                                        "&",  "1.D0", ".5E0", "3",  "01",      "-1.D0", "!TL"};
  static const uint16_t kControls[] = {0x037F, 0x0F7F, 0x077F, 0x0B7F, 0x027F,
                                       0x007F, 0x0360, 0x1F7F, 0x037E};
  std::vector<std::vector<uint8_t>> coproc;
  for (uint16_t cw : kControls) coproc.push_back(load_control(cw));
  for (int k : {1, 4, 7, 8, 9}) {
    std::vector<uint8_t> c;
    for (int i = 0; i < k; ++i) c.insert(c.end(), {0x9B, 0xD9, 0xE8});  // fld1
    coproc.push_back(c);
  }
  coproc.push_back({0x9B, 0xDB, 0xE3});  // finit
  std::mt19937 rng(unsigned(GetParam()) * 13 + 5);
  auto chain = [&](int n) {
    std::string c;
    for (int k = 0; k < n; ++k) {
      if (rng() % 3 == 0)
        c += ops[rng() % ops.size()] + " ";
      else if (rng() % 6 == 0)
        c += "@f ";  // the laid code of f, called from translated code that goes on at once
      else
        c += std::string(kNative[rng() % std::size(kNative)]) + " ";
    }
    return c;
  };
  for (int i = 0; i < 600; ++i) {
    std::string prog = "{(" + laid_code(coproc[rng() % coproc.size()]) + ";)f (";
    const int pieces = 1 + int(rng() % 4);
    for (int p = 0; p < pieces; ++p) {
      if (rng() % 2) prog += laid_code(coproc[rng() % coproc.size()]) + " ";
      const std::string a = ops[rng() % ops.size()], b = ops[rng() % ops.size()];
      prog += a + " " + b + " " + std::to_string(2 + rng() % 40) + "(d m " +
              chain(1 + int(rng() % 6)) + "n:;) pG !TL " + chain(int(rng() % 5));
    }
    if (i % 16 == 0) prog += "2000(d pG pG 1.D0 + :;)";
    prog += " pG !TL #TL)}";
    expect_alike(GetParam(), prog, i % 3 == 1 ? 1 + rng() % 5000 : 400000);
    if (HasFatalFailure()) return;
  }
}

INSTANTIATE_TEST_SUITE_P(BothPrograms, RealsTranslatorDiff,
                         testing::Values(Variant::Tav87, Variant::Tav86f),
                         [](const testing::TestParamInfo<Variant>& i) {
                           return i.param == Variant::Tav87 ? "tav87" : "tav86f";
                         });

}  // namespace
}  // namespace tav::test
