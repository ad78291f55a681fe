// Coprocessor instructions in laid code: tav87 runs the ones its 8087 model has exactly as the
// real operators run them and stops any other; tav86 and tav86f, without a coprocessor, ignore
// them all.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "startup/system.h"
#include "support/laid_code.h"
#include "support/rig.h"

namespace tav::test {
namespace {

// Stores 2.5 at [bp-8] and 0707h at [bp-16], then for each rounding (the initial control word,
// then chop set through FSTCW and FLDCW): 1.0 + 2.5 stored by FISTP at [bp-16], whose first two
// bytes are printed as digits. The control word is put back at the end.
const std::vector<uint8_t> kRounding = {
    0x55, 0x8B, 0xEC, 0x83, 0xEC, 0x10,  // push bp; mov bp,sp; sub sp,16
    0x31, 0xC0, 0x89, 0x46, 0xF8, 0x89, 0x46, 0xFA, 0x89, 0x46, 0xFC,  // [bp-8..-3] = 0
    0xB8, 0x04, 0x40, 0x89, 0x46, 0xFE,                                // [bp-2] = 4004h
    0xB8, 0x07, 0x07, 0x89, 0x46, 0xF0,                                // [bp-16] = 0707h
    0x9B, 0xD9, 0xE8,                                                  // fld1
    0x9B, 0xDC, 0x46, 0xF8,                                            // fadd qword [bp-8]
    0x9B, 0xDB, 0x5E, 0xF0,                                            // fistp dword [bp-16]
    0x9B, 0x8A, 0x56, 0xF0, 0x80, 0xC2, 0x30, 0xB4, 0x02, 0xCD, 0x21,  // print [bp-16] + '0'
    0x8A, 0x56, 0xF1, 0x80, 0xC2, 0x30, 0xB4, 0x02, 0xCD, 0x21,        // print [bp-15] + '0'
    0x9B, 0xD9, 0x7E, 0xF4,                                            // fstcw [bp-12]
    0x8B, 0x46, 0xF4, 0x80, 0xCC, 0x0C, 0x89, 0x46, 0xF6,              // [bp-10] = it with chop
    0xD9, 0x6E, 0xF6,                                                  // fldcw [bp-10]
    0xD9, 0xE8, 0xDC, 0x46, 0xF8, 0xDB, 0x5E, 0xF0, 0x9B,              // fld1; fadd; fistp; fwait
    0x8A, 0x56, 0xF0, 0x80, 0xC2, 0x30, 0xB4, 0x02, 0xCD, 0x21,        // print [bp-16] + '0'
    0x8A, 0x56, 0xF1, 0x80, 0xC2, 0x30, 0xB4, 0x02, 0xCD, 0x21,        // print [bp-15] + '0'
    0xD9, 0x6E, 0xF4,                                                  // fldcw [bp-12]
    0x8B, 0xE5, 0x5D,                                                  // mov sp,bp; pop bp
};

TEST(LaidCoprocessorCode, Tav87RunsItAndTheOthersIgnoreIt) {
  struct Case {
    Variant v;
    const char* out;
  };
  // tav87: 3.5 rounds to 4 at nearest even, to 3 chopped (the high byte is 0 both times). The
  // routines run under the initial word again afterwards: 2.5 rounds to 2 at %.
  const Case cases[] = {
      {Variant::Tav87, "4030"}, {Variant::Tav86f, "7777"}, {Variant::Tav86, "7777"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.v));
    Rig r(c.v);
    const Rig::Result res = r.run_tav(jumped_into(kRounding));
    EXPECT_FALSE(res.stopped);
    EXPECT_EQ(r.output(), c.out);
  }
  Rig r(Variant::Tav87);
  r.run_tav(jumped_into(kRounding));
  r.run_tav("(0.5 2. + % #TL)");
  EXPECT_EQ(r.output(), "403002");
}

// The operators run on the same coprocessor as laid code. With its register stack left full,
// an operator's load overflows: the oldest register takes the indefinite NaN, which the
// operation gives, and the store's pop frees that register, so the next operator computes.
TEST(LaidCoprocessorCode, TheOperatorsShareTheRegisterStack) {
  Rig r(Variant::Tav87);
  std::vector<uint8_t> eight_ones;
  for (int i = 0; i < 8; ++i) eight_ones.insert(eight_ones.end(), {0xD9, 0xE8});
  for (const std::vector<uint8_t>& code : {eight_ones, std::vector<uint8_t>{0xDB, 0xE3}}) {
    r.run_tav(jumped_into(code));
    r.run_tav("(1. 2. + 1D0 2D0 *)");
    const auto s = r.stack();
    ASSERT_GE(s.size(), 2u);
    const Items want = {std::string(code.size() == 16 ? "\0\0\0\xC0\xFF" : "\0\0\0\x40\x40", 5),
                        std::string("\0\0\0\0\0\0\0\x40", 8)};
    EXPECT_EQ(Items(s.end() - 2, s.end()), want);
  }
}

// A run of `source` in file mode as the file prog.tav, with diagnostics on.
struct FileRun {
  pc::ScriptedConsole con;
  std::ostringstream diag;
  std::unique_ptr<Machine> m;
  int status = -1;
  FileRun(Variant v, const std::string& source) {
    MachineOptions o;
    o.args = {"prog.tav"};
    o.source_text = source;
    o.diagnose = true;
    o.diagnostics = &diag;
    m = make_machine(v, con, o);
    status = run(*m);
  }
};

TEST(LaidCoprocessorCode, AnInstructionTheModelLacksCannotRunInTav87) {
  // Comparisons, register forms, the square root, 16-bit and 64-bit integers, 80-bit reals,
  // the status word, FNCLEX, FXCH; each after an FLD1 that does run.
  const std::vector<std::vector<uint8_t>> lacking = {
      {0xD8, 0x56, 0xF0},
      {0xD8, 0xC1},
      {0xDC, 0xC1},
      {0xD9, 0xFA},
      {0xD9, 0xC9},
      {0xDE, 0x46, 0xF0},
      {0xDF, 0x46, 0xF0},
      {0xDB, 0x6E, 0xF0},
      {0xDD, 0x7E, 0xF0},
      {0xDB, 0xE2},
      {0xDA, 0xC1},
      {0xD9, 0x76, 0xF0},
      {0xDD, 0x36, 0x40, 0x40},
  };
  for (const auto& ins : lacking) {
    std::vector<uint8_t> code = {0xD9, 0xE8};
    code.insert(code.end(), ins.begin(), ins.end());
    char hex[4];
    std::snprintf(hex, sizeof hex, "%02X", ins[0]);
    SCOPED_TRACE(std::string(hex) + " " + std::to_string(ins[1]));
    for (Variant v : {Variant::Tav86, Variant::Tav86f}) {
      const FileRun f(v, jumped_into(code));
      EXPECT_EQ(f.status, 0);
      EXPECT_EQ(f.diag.str(), "");
    }
    const FileRun f(Variant::Tav87, jumped_into(code));
    EXPECT_EQ(f.status, 3);
    const std::string diag = f.diag.str();
    const Machine* m = f.m.get();
    // "tav87: prog.tav:1:L: unimplemented instruction XXh at SSSS:OOOO", the place that of the
    // escape byte in memory.
    const std::string want = std::string("unimplemented instruction ") + hex + "h at ";
    const size_t at = diag.find(want);
    ASSERT_NE(at, std::string::npos) << diag;
    EXPECT_EQ(diag.rfind("tav87: prog.tav:1:", 0), 0u) << diag;
    unsigned seg = 0, off = 0;
    ASSERT_EQ(std::sscanf(diag.c_str() + at + want.size(), "%4X:%4X", &seg, &off), 2) << diag;
    EXPECT_EQ(m->mem.read8(uint16_t(seg), uint16_t(off)), ins[0]);
    EXPECT_EQ(m->mem.read8(uint16_t(seg), uint16_t(off - 2)), 0xD9);  // past the FLD1 that ran
  }
}

// Operand patterns for singles (frac 23, exp 8) and doubles (52, 11): zeros, subnormals,
// infinities, quiet and signalling NaNs, halves and any normal.
uint64_t pattern(std::mt19937_64& g, unsigned frac, unsigned exp) {
  const uint64_t fmask = (uint64_t(1) << frac) - 1, top = (uint64_t(1) << exp) - 1;
  uint64_t f = g() & fmask, e;
  switch (g() % 8) {
    case 0: e = 0, f = 0; break;
    case 1: e = 0; break;
    case 2: e = top, f = 0; break;
    case 3: e = top, f |= uint64_t(1) << (frac - 1); break;
    case 4: e = top, f = (f >> 1) | 1; break;
    case 5: e = (top >> 1) + g() % 32, f &= ~(fmask >> (g() % 20)); break;
    default: e = g() % top; break;
  }
  return (g() & 1) << (frac + exp) | e << frac | f;
}

// Laid code with its operands in a spare segment (ES = 7000h): a at ES:0, b at ES:8. Each
// operator's own instruction sequence, laid as bytes, against the operator itself.
TEST(LaidCoprocessorCode, RunsAsTheOperatorsRunTheirInstructions) {
  Rig r(Variant::Tav87);
  constexpr uint16_t kSeg = 0x7000;
  struct Seq {
    const char* name;
    Rt op;
    unsigned na, nb, nout;     // item lengths: a, b (0: none), the result
    std::vector<uint8_t> ins;  // the instructions after "mov ax,7000h; mov es,ax"
  };
  // ModR/M 06, 0E.. with disp16: es:[0000] and es:[0008]; at offsets 1 and 9 for 5-byte reals.
  auto at = [](uint8_t op, uint8_t reg, uint16_t disp) {
    return std::vector<uint8_t>{0x26, op, uint8_t(0x06 | reg << 3), uint8_t(disp),
                                uint8_t(disp >> 8)};
  };
  auto cat = [](std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> v;
    for (const auto& p : parts) v.insert(v.end(), p.begin(), p.end());
    return v;
  };
  const std::vector<uint8_t> fld1 = {0xD9, 0xE8}, wait = {0x9B};
  std::vector<Seq> seqs;
  for (unsigned n : {5u, 8u}) {
    const uint8_t ld = n == 5 ? 0xD9 : 0xDD, ar = n == 5 ? 0xD8 : 0xDC;
    const uint16_t a = n == 5 ? 1 : 0, b = n == 5 ? 9 : 8;
    seqs.push_back({"+", Rt::real_add, n, n, n,
                    cat({at(ld, 0, b), wait, at(ar, 0, a), wait, at(ld, 3, a), wait})});
    seqs.push_back({"-", Rt::real_sub, n, n, n,
                    cat({at(ld, 0, a), wait, at(ar, 4, b), wait, at(ld, 3, a), wait})});
    seqs.push_back({"*", Rt::real_mul, n, n, n,
                    cat({at(ld, 0, b), wait, at(ar, 1, a), wait, at(ld, 3, a), wait})});
    seqs.push_back({"/", Rt::real_div, n, n, n,
                    cat({at(ld, 0, a), wait, at(ar, 6, b), wait, at(ld, 3, a), wait})});
    seqs.push_back(
        {"^", Rt::real_inc, n, 0, n, cat({fld1, wait, at(ar, 0, a), wait, at(ld, 3, a), wait})});
    seqs.push_back(
        {"d", Rt::real_dec, n, 0, n, cat({fld1, wait, at(ar, 5, a), wait, at(ld, 3, a), wait})});
  }
  // The kind changes: FILD and FSTP m32real; FLD m32real and FSTP m64real; FLD m64real and
  // FSTP m32real; and the chopped FISTP between FSTCW/FLDCW of a word at es:[10h] and es:[12h].
  seqs.push_back(
      {"\\ 4", Rt::real_widen, 4, 0, 5, cat({at(0xDB, 0, 0), wait, at(0xD9, 3, 1), wait})});
  seqs.push_back(
      {"\\ 5", Rt::real_widen, 5, 0, 8, cat({at(0xD9, 0, 1), wait, at(0xDD, 3, 0), wait})});
  seqs.push_back(
      {"% 8", Rt::real_narrow, 8, 0, 5, cat({at(0xDD, 0, 0), wait, at(0xD9, 3, 1), wait})});
  seqs.push_back({"% 5", Rt::real_narrow, 5, 0, 4,
                  cat({wait,
                       at(0xD9, 7, 0x10),
                       {0x26, 0xA1, 0x10, 0x00, 0x80, 0xCC, 0x0C, 0x26, 0xA3, 0x12, 0x00},
                       at(0xD9, 5, 0x12),
                       at(0xD9, 0, 1),
                       at(0xDB, 3, 0),
                       wait,
                       at(0xD9, 5, 0x10)})});
  std::mt19937_64 g(4242);
  for (const Seq& s : seqs) {
    SCOPED_TRACE(s.name);
    const uint16_t start = r.pos;
    for (uint8_t byte : std::vector<uint8_t>{0xB8, 0x00, 0x70, 0x8E, 0xC0}) r.byte(byte);
    for (uint8_t byte : s.ins) r.byte(byte);
    r.ret();
    for (int i = 0; i < 3000; ++i) {
      uint8_t a[8], b[8];
      const uint64_t va = s.na == 8 ? pattern(g, 52, 11) : s.na == 5 ? pattern(g, 23, 8) : g();
      const uint64_t vb = s.nb == 8 ? pattern(g, 52, 11) : pattern(g, 23, 8);
      for (unsigned k = 0; k < 8; ++k) {
        a[k] = s.na == 5 ? uint8_t(k == 0 ? g() : va >> (8 * (k - 1))) : uint8_t(va >> (8 * k));
        b[k] = s.nb == 5 ? uint8_t(k == 0 ? g() : vb >> (8 * (k - 1))) : uint8_t(vb >> (8 * k));
      }
      if (s.op == Rt::real_dec &&
          std::memcmp(a + (s.na == 5), "\0\0\0\0\0\0\0\0", s.na - (s.na == 5)) == 0)
        continue;  // a zero ends the count without arithmetic
      // The operator's result; the 5-byte results it makes afresh have byte 0 cleared.
      r.push(std::string(reinterpret_cast<const char*>(a), s.na));
      if (s.nb) r.push(std::string(reinterpret_cast<const char*>(b), s.nb));
      r.op(s.op);
      const std::string want = r.top();
      pdl::lift(*r.m);
      // The laid code's.
      r.m->mem.write_block(kSeg, 0, a, 8);
      r.m->mem.write_block(kSeg, 8, b, 8);
      ASSERT_FALSE(r.run(start).stopped);
      uint8_t got[8];
      r.m->mem.read_block(kSeg, 0, got, s.nout);
      if (s.nout == 5 && s.na != 5) got[0] = 0;
      ASSERT_EQ(std::string(reinterpret_cast<const char*>(got), s.nout), want)
          << std::hex << "a " << va << " b " << vb;
    }
    r.pos = start;
  }
}

}  // namespace
}  // namespace tav::test
