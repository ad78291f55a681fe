// Real numbers of tav86f and tav87: literals, every operator on every kind, text both ways.
#include <gtest/gtest.h>

#include "reals/scan.h"
#include "support/rig.h"

namespace tav::test {
namespace {

// "00 00 80 3F" to its bytes; "|" separates items, "-" stands for an empty item.
std::vector<std::string> parse_items(const std::string& s) {
  std::vector<std::string> out;
  if (s.empty()) return out;
  std::string cur;
  size_t i = 0;
  for (;;) {
    while (i < s.size() && s[i] == ' ') ++i;
    if (i == s.size() || s[i] == '|') {
      out.push_back(cur);
      cur.clear();
      if (i == s.size()) break;
      ++i;
      continue;
    }
    if (s[i] == '-') {
      ++i;
      continue;
    }
    cur.push_back(char(std::stoi(s.substr(i, 2), nullptr, 16)));
    i += 2;
  }
  return out;
}
std::string hex(const std::string& s) { return parse_items(s).at(0); }
std::string show(const std::vector<std::string>& items) {
  std::string out;
  char buf[4];
  for (size_t k = 0; k < items.size(); ++k) {
    if (k) out += " |";
    if (items[k].empty()) out += " -";
    for (unsigned char c : items[k]) {
      std::snprintf(buf, sizeof buf, " %02X", c);
      out += buf;
    }
  }
  return out;
}

// Runs a TAV program and gives its items above the bottom item, as hex.
struct TavRun {
  std::string items;
  bool error;
  std::string output;
};
TavRun run(Variant v, const std::string& body) {
  Rig r(v);
  auto res = r.run_tav("(" + body + ")");
  EXPECT_FALSE(res.stopped) << body << " stopped with status " << res.status;
  return {show(r.stack()), r.error_site() != 0, r.output()};
}

// One source text with its outcome in both programs ("" for the tav87 column: the same).
struct SourceCase {
  const char* source;
  const char* soft;
  const char* chip;
  bool soft_error = false, chip_error = false;
};
void check_both(const SourceCase& c) {
  const std::string soft = show(parse_items(c.soft));
  const std::string chip = *c.chip ? show(parse_items(c.chip)) : soft;
  TavRun f = run(Variant::Tav86f, c.source);
  EXPECT_EQ(f.items, soft) << "tav86f: " << c.source;
  EXPECT_EQ(f.error, c.soft_error) << "tav86f error: " << c.source;
  TavRun s = run(Variant::Tav87, c.source);
  EXPECT_EQ(s.items, chip) << "tav87: " << c.source;
  EXPECT_EQ(s.error, c.chip_error) << "tav87 error: " << c.source;
}

// ---- literals ----

TEST(RealsLiteral, KindsAndBytes) {
  const SourceCase cases[] = {
      {"1", "01 00", ""},
      {"65536", "00 00", ""},
      {"0", "00 00", ""},
      {"00", "00 00 00 00", ""},
      {"0123", "7B 00 00 00", ""},
      {"-5", "FB FF", ""},
      {"-05", "FB FF FF FF", ""},
      {"-0", "00 00 00 00", ""},
      {"1.", "00 00 00 80 3F", ""},
      {".5", "00 00 00 00 3F", ""},
      {".", "00 00 00 00 00", ""},
      {"-.5", "00 00 00 00 BF", ""},
      {"0.1", "CD CC CC CC 3D", "00 CD CC CC 3D"},
      {"3E2", "00 00 00 96 43", ""},
      {"5E", "00 00 00 A0 40", ""},
      {"3D2", "00 00 00 00 00 C0 72 40", ""},
      {"7D", "00 00 00 00 00 00 1C 40", ""},
      {"0.5D0", "00 00 00 00 00 00 E0 3F", ""},
      {"0.1D0", "9A 99 99 99 99 99 B9 3F", ""},
      {"1E39", "00 00 00 80 7F", ""},
      {"-1E39", "00 00 00 80 FF", ""},
      {"1E-38", "00 00 00 00 00", ""},
      {"-1E-50", "00 00 00 00 00", ""},
      {"1D309", "00 00 00 00 00 00 F0 7F", ""},
      {"1E1024", "00 00 00 80 7F", ""},
      {"1E99999", "00 00 00 80 7F", ""},
      {"1D-99999", "00 00 00 00 00 00 00 00", ""},
      {"0E", "00 00 00 00 00", ""},
      {"1.2.3", "9A 99 99 99 3F | 9A 99 99 99 3E", "00 9A 99 99 3F | 00 9A 99 99 3E"},
      {"99999999999999999999", "FF FF", ""},
      {"099999999999999999999", "FF FF E7 89", ""},  // kept digits modulo 2^32
      {"1.5D0 2.5", "00 00 00 00 00 00 F8 3F | 00 00 00 20 40", ""},
  };
  for (const auto& c : cases) check_both(c);
}

// Long digit strings drop digits and count them into the exponent; positions wrap at 256.
TEST(RealsLiteral, LongDigitStringsAndTheWrappingPositionCount) {
  for (Variant v : {Variant::Tav86f, Variant::Tav87}) {
    EXPECT_EQ(run(v, "1234567890123456789012345.5").items, run(v, "1234567890123456789E6").items);
    EXPECT_EQ(run(v, "1234567890123456789012345.5D0").items, run(v, "1234567890123456789D6").items);
    // 130 zeros after the point: the count -131 wraps to +125.
    EXPECT_EQ(run(v, "." + std::string(130, '0') + "1D0").items, run(v, "1D125").items);
    EXPECT_EQ(run(v, "." + std::string(127, '0') + "1D0").items, run(v, "1D-128").items);
    // Digits after the nineteenth are dropped after the point too, without changing the count.
    EXPECT_EQ(run(v, ".1234567890123456789999D0").items, run(v, ".1234567890123456789D0").items);
  }
}

// What the scanner hands back: the character that ended the literal.
TEST(RealsLiteral, EndingCharacter) {
  struct Case {
    const char* text;
    unsigned kind;
    const char* bytes;
    char end;
  };
  const Case cases[] = {
      {"1E+x;", 5, "00 00 00 80 3F", 'x'},
      {"1E;", 5, "00 00 00 80 3F", ';'},
      {"1E-;", 5, "00 00 00 80 3F", ';'},
      {"5E;", 5, "00 00 00 A0 40", ';'},
      {"0x;", 2, "00 00", 'x'},
      {"1.2.3;", 5, "9A 99 99 99 3F", '.'},
      {"-x;", 2, "00 00", 'x'},
      {"12E3+;", 5, "00 00 80 3B 46", '+'},
      {"7D2D;", 8, "00 00 00 00 00 E0 85 40", 'D'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Rig r(Variant::Tav86f);
    const std::string text = c.text;
    r.m->mem.write_block(Rig::kSourceSeg, 0, reinterpret_cast<const uint8_t*>(text.data()),
                         text.size());
    r.m->set_word(r.m->lay.rd_seg, Rig::kSourceSeg);
    r.m->set_word(r.m->lay.rd_ptr, 0);
    r.m->set_word(r.m->lay.rd_end, uint16_t(text.size()));
    r.m->set_word(r.m->lay.source_reader, routine_address(Rt::memory_reader));
    const uint8_t c0 = r.m->call_reader(r.m->lay.source_reader);
    const uint8_t c1 = r.m->call_reader(r.m->lay.source_reader);
    ScannedNumber n = scan_number(*r.m, c0, c1);
    EXPECT_EQ(n.kind, c.kind);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(n.bytes), n.kind), hex(c.bytes));
    EXPECT_EQ(char(n.end), c.end);
  }
}

TEST(RealsLiteral, RoutinePushesItsInlineBytesAndOverflowsWithoutRoom) {
  Rig r(Variant::Tav87);
  const uint16_t start = r.pos;
  r.call(Rt::real_lit);
  for (uint8_t b : {5, 0, 0, 0, 0x80, 0x3F}) r.byte(b);
  r.ret();
  EXPECT_FALSE(r.run(start).stopped);
  EXPECT_EQ(show(r.stack()), show(parse_items("00 00 00 80 3F")));
  // Fill the PDL up to the last few bytes: the next literal has no room.
  const uint16_t limit = r.m->word(r.m->lay.pdl_limit);
  const uint16_t te = pdl::top_end(*r.m);
  r.push(std::string(limit - te - 2 - 2 - 5, 'x'));
  EXPECT_TRUE(r.run(start).stopped);
  EXPECT_NE(r.output().find("PD ovfl"), std::string::npos);
}

// ---- arithmetic and comparison ----

TEST(RealsArith, KindPairingsWideningAndResults) {
  const SourceCase cases[] = {
      {"1 2.+", "00 00 00 40 40", ""},
      {"65535 1.+", "00 00 00 80 47", ""},  // 2 -> 4 bytes is unsigned
      {"065535 1+", "00 00 01 00", ""},
      {"255% 1.+", "00 00 00 80 43", ""},
      {"-01 1.+", "00 00 00 00 00", ""},  // 4 -> 5 bytes is signed
      {"1. 1D0+", "00 00 00 00 00 00 00 40", ""},
      {"0.1 0.2+", "9A 99 99 99 3E", "00 9A 99 99 3E"},
      {"1. -1.+", "00 00 00 00 00", ""},
      {"2. 3./", "AA AA AA 2A 3F", "00 AB AA 2A 3F"},
      {"1E30 1E30*", "00 00 00 80 7F", ""},
      {"1E-30 1E-30*", "00 00 00 00 00", ""},
      {"1D-300 1D-300*", "00 00 00 00 00 00 00 00", ""},
      {"1E39 1E39-", "00 00 00 00 00", "00 00 00 C0 FF"},  // the coprocessor's default NaN
      {"3. 0.1*", "9A 99 99 99 3E", "00 9A 99 99 3E"},
      {"0.1D0 3.D0*", "34 33 33 33 33 33 D3 3F", ""},
      {"1.D0 3.D0/", "55 55 55 55 55 55 D5 3F", ""},
      {"5. 3.-", "00 00 00 00 40", ""},
      {"3 5-", "FE FF", ""},
      {"03 05-", "FE FF FF FF", ""},
      {"0300 0300*", "90 5F 01 00", ""},
      {"065536 065536*", "00 00 00 00", ""},
      {"15% 240%+", "FF", ""},
      {"15% 240%*", "00", ""},
      {"15% 255%-", "F0", ""},
      // empty operands
      {"'' 2-", "FE FF", ""},
      {"'' 2.-", "00 00 00 00 C0", ""},
      {"'' 5%-", "05", ""},
      {"'' 07+", "07 00 00 00", ""},
      {"2.5 ''+", "00 00 00 20 40", "00 00 00 20 40"},
      {"2.5 ''-", "00 00 00 20 40", ""},
      {"2.5 ''*", "00 00 00 00 00", ""},
      {"'' 2.5*", "00 00 00 00 00", ""},
      {"'' ''+", "-", ""},
  };
  for (const auto& c : cases) check_both(c);
}

TEST(RealsArith, DivisionAndDivisionByZero) {
  const SourceCase cases[] = {
      {"7 2/", "01 00 | 03 00", ""},
      {"7% 2%/", "01 00 | 03 00", ""},
      {"-07 02/", "FF FF FF FF | FD FF FF FF", ""},
      {"07 -02/", "01 00 00 00 | FD FF FF FF", ""},
      {"-07 -02/", "FF FF FF FF | 03 00 00 00", ""},
      {"-02147483648 -01/", "00 00 00 00 | 00 00 00 80", ""},
      {"7 0/", "07 00", "", true, true},
      {"7% 0%/", "07 00", "", true, true},
      // 4-byte division by zero: remainder a, quotient 0, and an error.
      {"07 00/", "07 00 00 00 | 00 00 00 00", "", true, true},
      {"-07 00/", "F9 FF FF FF | 00 00 00 00", "", true, true},
      {"'' 3/", "00 00 | 00 00", ""},
      {"'' ''/", "- | -", ""},
      {"'' 2./", "00 00 00 00 00", ""},
      {"3 ''/", "03 00", "", true, true},
      {"1. 0./", "00 00 00 80 7F", "", true, false},
      {"-1. 0./", "00 00 00 80 7F", "00 00 00 80 FF", true, false},
      {"1D0 0D0/", "00 00 00 00 00 00 F0 7F", "", true, false},
      {"0. 0./", "00 00 00 80 7F", "00 00 00 C0 FF", true, false},
      {"0D0 0D0/", "00 00 00 00 00 00 F0 7F", "00 00 00 00 00 00 F8 FF", true, false},
      {"2. 0/", "00 00 00 80 7F", "", true, false},
  };
  for (const auto& c : cases) check_both(c);
}

TEST(RealsArith, Comparison) {
  struct Case {
    const char* source;
    bool outcome;
  };
  const Case cases[] = {
      {"05 07", true},
      {"07 05", false},
      {"-01 01", true},
      {"02147483647 -01", true},   // the difference wraps to -2^31
      {"-02147483648 01", false},  // it wraps to 2^31 - 1
      {"1. 1.", true},
      {"2. 1.", false},
      {"1. 2.", true},
      {"3% 4%", false},
      {"3% 5%", true},
      {"'' ''", true},
      {"3 5", true},
      {"5 3", false},
      {"65535 1", false},
      {"1 2.", true},
      {"3 2.", false},
      {"'' 1.", true},
      {"-1. ''", true},
      {"1. ''", false},
      {"1.5D0 1.5", true},
      {"1D0 0.5D0", false},
      // Differences too small for the kind: the true order in both programs.
      {"2E-38 1.5E-38", false},
      {"1.5E-38 2E-38", true},
      {"3D-308 2.5D-308", false},
      {"2.5D-308 3D-308", true},
      {"1E39 1E39", true},
  };
  for (const Case& c : cases) {
    for (Variant v : {Variant::Tav86f, Variant::Tav87}) {
      TavRun t = run(v, std::string("0 ") + c.source + "N'T';'F'");
      EXPECT_EQ(t.items, show({hex("00 00"), c.outcome ? "T" : "F"}))
          << (v == Variant::Tav87 ? "tav87: " : "tav86f: ") << c.source;
    }
  }
}

TEST(RealsArith, CountersSignAndKindChanges) {
  const SourceCase cases[] = {
      {"4%^", "05", ""},
      {"5%^", "05", ""},
      {"65535^", "00 00", ""},
      {"-01^", "00 00 00 00", ""},
      {"1.^", "00 00 00 00 40", ""},
      {"1D0^^", "00 00 00 00 00 00 08 40", ""},
      {"''^", "-", ""},
      {"4%^^", "05", ""},
      {"5%d'T'", "04 | 54", ""},
      {"4%d'T'", "05 | 54", ""},
      {"065536d'T'", "FF FF 00 00 | 54", ""},
      {"1D0d'T'", "00 00 00 00 00 00 00 00 | 54", ""},
      {"2.5d'T'", "00 00 00 C0 3F | 54", ""},
      {"0.d'T';'F'", "46", ""},
      {"0d'T';'F'", "46", ""},
      {"''d'T';'F'", "46", ""},
      {"3~", "FD FF", ""},
      {"03~", "FD FF FF FF", ""},
      {"15%~", "F0", ""},
      {"2.5~", "00 00 00 20 C0", ""},
      {"0.~", "00 00 00 00 00", ""},
      {"2.5D0~", "00 00 00 00 00 00 04 C0", ""},
      {"''~", "-", ""},
      {"2.5%", "02 00 00 00", ""},
      {"-2.5%", "FE FF FF FF", ""},
      {"0.5%", "00 00 00 00", ""},
      {"-0.5%", "00 00 00 00", ""},
      {"1E10%", "FF FF FF 7F", "00 00 00 80"},
      {"-1E10%", "01 00 00 80", "00 00 00 80"},
      {"2147483520.%", "80 FF FF 7F", ""},
      {"4660%", "34", ""},
      {"1%%", "-", ""},
      {"0305419896%", "78 56", ""},
      {"1.5D0%", "00 00 00 C0 3F", ""},
      {"1D300%", "00 00 00 80 7F", ""},
      {"-1D300%", "00 00 00 80 FF", ""},
      {"1D-300%", "00 00 00 00 00", "00 00 00 00 00"},
      {"0.1D0%", "CD CC CC CC 3D", "00 CD CC CC 3D"},
      {"''%", "-", ""},
      {"0305419896\\", "C0 B3 A2 91 4D", "00 B4 A2 91 4D"},
      {"-01\\", "00 00 00 80 BF", ""},
      {"-02147483648\\", "00 00 00 00 CF", ""},
      {"''\\", "00", ""},
      {"7%\\", "07 00", ""},
      {"7\\", "07 00 00 00", ""},
      {"0.1\\", "00 00 A0 99 99 99 B9 3F", "00 00 00 A0 99 99 B9 3F"},
      {"1.5D0\\", "00 00 00 00 00 00 F8 3F", ""},
  };
  for (const auto& c : cases) check_both(c);
}

TEST(RealsArith, BadLengthsEndWithAnError) {
  const SourceCase cases[] = {
      {"'abc'~", "61 62 63", "", true, true},
      {"'abc'^", "61 62 63", "", true, true},
      {"'abc'%", "61 62 63", "", true, true},
      {"'abc'\\", "61 62 63", "", true, true},
      {"'abc'#", "61 62 63", "", true, true},
      {"'abc'd'T';'F'", "61 62 63 | 46", "", true, true},
      {"1. 'abc'+", "00 00 00 80 3F | 61 62 63", "", true, true},  // nothing changed
      {"'abc' 1.+", "61 62 63", "", true, true},                   // b removed, a unchanged
      {"'abcdef' 1.*", "61 62 63 64 65 66", "", true, true},
      {"'abc' 1.N'T';'F'", "61 62 63 | 46", "", true, true},
  };
  for (const auto& c : cases) check_both(c);
  // A missing second operand.
  for (Variant v : {Variant::Tav86f, Variant::Tav87}) {
    Rig r(v);
    r.push(hex("00 00 00 80 3F"));
    // The pushed item is above the empty bottom item: take it away so that it is the bottom.
    pdl::lift(*r.m);
    EXPECT_FALSE(r.op(Rt::real_add));
    EXPECT_EQ(r.error_site(), error_place(Rt::real_add, 1));
  }
}

// Widening needs room for the shorter operand grown on top of the longer one, whichever of a
// and b is the shorter; \ and O need room for the new length. With one byte less the program
// stops with "PD"; operands of one kind need no room at all.
TEST(RealsArith, RoomForWideningAndNewLengths) {
  struct Case {
    Variant v;
    const char* items;  // the first item's begin is where the room is measured from
    Rt op;
    unsigned room;  // 0: the operator needs none
  };
  const Case cases[] = {
      {Variant::Tav86f, "01 | 00 00 00 00 00 00 F0 3F", Rt::real_add, 18},  // a shorter
      {Variant::Tav87, "00 00 00 00 00 00 F0 3F | 01", Rt::real_mul, 18},   // b shorter
      {Variant::Tav87, "- | 00 00 00 80 3F", Rt::real_N, 12},
      {Variant::Tav86f, "01 00 | 02 00", Rt::real_add, 0},
      {Variant::Tav86f, "00 00 00 80 3F", Rt::real_widen, 8},
      {Variant::Tav87, "31 44", Rt::real_parse, 8},  // the text 1D becomes an 8-byte real
  };
  for (const Case& c : cases) {
    for (unsigned less : {0u, 1u}) {
      SCOPED_TRACE(std::string(c.items) + (less ? ", one byte less" : ""));
      Rig r(c.v);
      const auto items = parse_items(c.items);
      uint16_t first = 0;
      for (size_t k = 0; k < items.size(); ++k) {
        r.push(items[k]);
        if (k == 0) first = pdl::top_begin(*r.m);
      }
      const uint16_t limit = uint16_t(first + (c.room ? c.room : 12) + 1 - less);
      r.m->set_word(r.m->lay.pdl_limit, limit);
      EXPECT_EQ(r.op_status(c.op), less && c.room ? 2 : -1);
    }
  }
}

// A the bottom item: N still takes its outcome and its lift of a records the error; d on a
// zero bottom item leaves it and fails.
TEST(RealsArith, BottomItemAsTheOperand) {
  for (Variant v : {Variant::Tav86f, Variant::Tav87}) {
    Rig r(v);
    r.push(hex("00 00 00 80 3F"));
    EXPECT_TRUE(r.op(Rt::real_N));  // the empty bottom item widened to 0.: 0 - 1 <= 0
    EXPECT_EQ(r.error_site(), error_place(Rt::lift, 0));
    EXPECT_EQ(show(r.items()), show(parse_items("00 00 00 80 BF")));
    Rig z(v);
    EXPECT_FALSE(z.op(Rt::real_dec));
    EXPECT_EQ(z.error_site(), error_place(Rt::lift, 0));
    EXPECT_EQ(z.items().size(), 1u);
  }
}

// Exact steps of the software arithmetic (tav86f), with operands given as bytes.
TEST(RealsSoft, WorkedExamples) {
  struct Case {
    const char* a;
    const char* b;
    Rt op;
    const char* result;
  };
  const char* one5 = "00 00 00 80 3F";
  const char* one8 = "00 00 00 00 00 00 F0 3F";
  const Case cases[] = {
      {one5, "00 00 00 40 30", Rt::real_add, "02 00 00 80 3F"},  // 1 + 1.5 * 2^-31: a tie rounds up
      {one5, "00 00 00 40 30", Rt::real_sub, "FD FF FF 7F 3F"},
      {one5, "00 00 00 00 30", Rt::real_add, "01 00 00 80 3F"},  // 1 + 2^-31
      {one5, "00 00 00 80 2F", Rt::real_add, one5},              // 1 + 2^-32: too far below
      {"00 00 00 40 40", "CD CC CC CC 3D", Rt::real_mul, "9A 99 99 99 3E"},
      {one5, "00 00 00 40 40", Rt::real_div, "AA AA AA AA 3E"},
      {"00 00 00 00 40", "00 00 00 40 40", Rt::real_div, "AA AA AA 2A 3F"},
      {one8, "00 00 00 00 00 00 C0 3C", Rt::real_add, "02 00 00 00 00 00 F0 3F"},
      {one8, "00 00 00 00 00 00 B0 3C", Rt::real_add, one8},
      {one8, "00 00 00 00 00 00 A0 3C", Rt::real_sub, one8},
      {one8, "00 00 00 00 00 00 08 40", Rt::real_div, "55 55 55 55 55 55 D5 3F"},
      {"9A 99 99 99 99 99 B9 3F", "00 00 00 00 00 00 08 40", Rt::real_mul,
       "34 33 33 33 33 33 D3 3F"},
      {"FF FF FF FF 7F", "00 00 00 00 40", Rt::real_mul, "00 00 00 80 7F"},
      {"FF FF FF FF 7F", "FF FF FF FF 7F", Rt::real_add, "00 00 00 80 7F"},
      {"00 00 00 80 7F", one5, Rt::real_add, "00 00 00 80 7F"},  // infinity + 1 overflows again
      {"00 00 00 80 7F", "00 00 00 80 7F", Rt::real_sub, "00 00 00 00 00"},
      {"00 00 00 C0 BF", "00 00 00 C0 3F", Rt::real_add, "00 00 00 00 00"},  // never -0
      {"00 00 00 40 C0", one5, Rt::real_add, "00 00 00 00 C0"},
      {one5, "00 00 00 40 C0", Rt::real_add, "00 00 00 00 C0"},  // borrow: the larger's sign
      {"00 00 00 40 C0", "00 00 00 40 40", Rt::real_mul, "00 00 00 10 C1"},
      {"00 00 00 40 C0", "00 00 00 40 C0", Rt::real_div, one5},
      // Bytes below the last two are ignored when those are 0: the value is zero.
      {"12 34 56 00 00", one5, Rt::real_add, one5},
      {one5, "12 34 56 00 00", Rt::real_add, one5},
      {one5, "12 34 56 00 00", Rt::real_mul, "00 00 00 00 00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " op " + c.b);
    Rig r(Variant::Tav86f);
    r.push(hex(c.a));
    r.push(hex(c.b));
    r.op(c.op);
    EXPECT_EQ(show(r.stack()), show(parse_items(c.result)));
    EXPECT_EQ(r.error_site(), 0);
  }
}

// The coprocessor keeps its own patterns: negative zeros, subnormals, NaNs, and a's byte 0.
TEST(RealsChip, CoprocessorPatterns) {
  const SourceCase cases[] = {
      {"-1. 0.*", "00 00 00 00 00", "00 00 00 00 80"},
      {"-1D0 0D0*", "00 00 00 00 00 00 00 00", "00 00 00 00 00 00 00 80"},
      {"1E-30 1E-10*", "00 00 00 00 00", "00 C2 16 01 00"},  // a subnormal single
      {"1D-300 1D-20*", "00 00 00 00 00 00 00 00", "E8 07 00 00 00 00 00 00"},
      {"1.5 1.5 1.5**", "00 00 00 58 40", "00 00 00 58 40"},
      {"16777217. 1.-", "00 00 00 80 4B", ""},  // 2^24 exactly in both
  };
  for (const auto& c : cases) check_both(c);
  // The result keeps the first operand's spare byte; b's is not read.
  Rig r(Variant::Tav87);
  r.push(hex("AB 00 00 80 3F"));
  r.push(hex("CD 00 00 00 40"));
  r.op(Rt::real_add);
  EXPECT_EQ(show(r.stack()), show(parse_items("AB 00 00 40 40")));
  r.op(Rt::real_inc);
  EXPECT_EQ(show(r.stack()), show(parse_items("AB 00 00 80 40")));
  // d does not look at byte 0: a 5-byte zero with a spare byte set ends the count.
  Rig z(Variant::Tav87);
  z.push(hex("AB 00 00 00 00"));
  EXPECT_FALSE(z.op(Rt::real_dec));
  EXPECT_TRUE(z.stack().empty());
  // The software reads the same pattern's byte 0: not all bytes are 0, so it counts on.
  Rig f(Variant::Tav86f);
  f.push(hex("AB 00 00 00 00"));
  EXPECT_TRUE(f.op(Rt::real_dec));
  EXPECT_EQ(show(f.stack()), show(parse_items("00 00 00 80 BF")));
}

// ---- text conversion ----

TEST(RealsText, NumberToText) {
  struct Case {
    const char* source;
    const char* soft;
    const char* chip;
  };
  const Case cases[] = {
      {"0.", "0.", ""},
      {"1.", "1.", ""},
      {".5", ".5", ""},
      {"1.5", "1.5", ""},
      {"123.456", "123.456", ""},
      {"999999.", "999999.", ""},
      {"1E6", "1.E6", ""},
      {"1234567.", "1.234567E6", ""},
      {"0.1", ".1", ""},
      {".01", "1.E-2", ""},
      {"1E-5", "1.E-5", ""},
      {"3E2", "300.", ""},
      {"-0.001", "-1.E-3", ""},
      {"1. 3./", ".333333333", ".3333333"},
      {"0.0999999999", "9.99999999E-2", ".1"},
      {"9.99999999", "9.99999999", "10."},
      {"999999.99", "999999.99", "1.E6"},
      {"9999999.99", "9.99999999E6", "1.E7"},
      {"2147483648.", "2.14748365E9", "2.147484E9"},
      {"1E39", "3.40282367E38", "3.402824E38"},
      {"-1E39", "-3.40282367E38", "-3.402824E38"},
      {"1D0", "1.D0", ""},
      {"1.5D0", "1.5D0", ""},
      {"0.1D0", ".1D0", ""},
      {"0D0", "0.D0", ""},
      {"12.5D0", "12.5D0", ""},
      {"1D300", "1.D300", ""},
      {"1D-300", "1.D-300", ""},
      {"123456789012345D0", "1.23456789012345D14", ""},
      {"9.9999999999999999D0", "10.D0", ""},
      {"-1.23456789012345D-300", "-1.23456789012345D-300", ""},
      {"1D309", "1.79769313486232D308", ""},
      {"00", "00", ""},
      {"0123", "0123", ""},
      {"065535", "065535", ""},
      {"065536", "065536", ""},
      {"01000000", "01000000", ""},
      {"02147483647", "02147483647", ""},
      {"-01", "-01", ""},
      {"-02147483648", "-02147483648", ""},
      {"-0100000", "-0100000", ""},
      {"09999999", "09999999", ""},
      {"''", "0", ""},
      {"5%", "5", ""},
      {"261", "261", ""},
      {"65535", "65535", ""},
  };
  for (const Case& c : cases) {
    for (Variant v : {Variant::Tav86f, Variant::Tav87}) {
      const char* want = v == Variant::Tav87 && *c.chip ? c.chip : c.soft;
      TavRun t = run(v, std::string(c.source) + "#");
      EXPECT_EQ(t.items, show({want}))
          << (v == Variant::Tav87 ? "tav87: " : "tav86f: ") << c.source;
    }
  }
}

TEST(RealsText, PatternsOnlyTheCoprocessorMakesPrintAsNormalizedNumbers) {
  struct Case {
    Variant v;
    const char* bytes;
    const char* text;
  };
  const Case cases[] = {
      {Variant::Tav86f, "00 00 00 00 80", "-5.87747175E-39"},
      {Variant::Tav87, "00 00 00 00 80", "-5.877472E-39"},
      {Variant::Tav87, "00 00 00 C0 FF", "-5.104236E38"},  // the default NaN
      {Variant::Tav87, "00 00 00 40 00", "8.816208E-39"},  // a subnormal, read as 1.5 * 2^-127
      {Variant::Tav87, "00 C2 16 00 00", "0."},            // its last two bytes are 0: zero
      {Variant::Tav87, "00 00 00 00 00 00 00 80", "-1.1125369292536D-308"},
  };
  for (const Case& c : cases) {
    Rig r(c.v);
    r.push(hex(c.bytes));
    r.op(Rt::real_num);
    EXPECT_EQ(r.top(), c.text) << c.bytes;
  }
}

TEST(RealsText, RoomIsReservedForTheLongestText) {
  // The longest texts: 22 characters for an 8-byte real, 15 (tav86f) or 13 (tav87) for a
  // 5-byte real, 12 for a 4-byte integer. One byte less room stops the program.
  struct Case {
    Variant v;
    const char* source;
    unsigned room;
    const char* text;
  };
  const Case cases[] = {
      {Variant::Tav86f, "-1.23456789012345D-300", 22, "-1.23456789012345D-300"},
      {Variant::Tav87, "-1.23456789012345D-300", 22, "-1.23456789012345D-300"},
      {Variant::Tav86f, "-1.23456789E-38", 15, "-1.23456789E-38"},
      {Variant::Tav87, "-1.234567E-38", 13, "-1.234567E-38"},
      {Variant::Tav86f, "-02147483648", 12, "-02147483648"},
      {Variant::Tav86f, "255%", 3, "255"},
  };
  for (const Case& c : cases) {
    for (unsigned room : {c.room, c.room - 1}) {
      Rig r(c.v);
      r.run_tav(std::string("(") + c.source + ")");
      const std::string before = r.top();
      const uint16_t tb = pdl::top_begin(*r.m);
      r.m->set_word(r.m->lay.pdl_limit, uint16_t(tb + room + 1));
      const int status = r.op_status(Rt::real_num);
      if (room == c.room) {
        EXPECT_EQ(status, -1) << c.text;
        EXPECT_EQ(r.top(), c.text);
      } else {
        EXPECT_EQ(status, 2) << c.text;
        EXPECT_EQ(r.top(), before);
      }
    }
  }
}

TEST(RealsText, TextToNumber) {
  struct Case {
    const char* text;
    const char* soft;  // "" for a failure
    const char* chip;
  };
  const Case cases[] = {
      {"123", "7B 00", ""},
      {"0123", "7B 00 00 00", ""},
      {"1.5", "00 00 00 C0 3F", ""},
      {"1.5D0", "00 00 00 00 00 00 F8 3F", ""},
      {"-5", "FB FF", ""},
      {"-05", "FB FF FF FF", ""},
      {"-.5", "00 00 00 00 BF", ""},
      {"", "00 00", ""},
      {"-", "00 00", ""},
      {".", "00 00 00 00 00", ""},
      {"1E", "00 00 00 80 3F", ""},
      {"0.1", "CD CC CC CC 3D", "00 CD CC CC 3D"},
      {"99999999999999999999", "FF FF", ""},
      {"1.E6", "00 00 24 74 49", ""},
      {"abc", "", ""},
      {"12a", "", ""},
      {"+5", "", ""},
      {"1.2.3", "", ""},
      {" 1", "", ""},
      {"1 ", "", ""},
      {"-x", "", ""},
      {"1E+", "00 00 00 80 3F", ""},
  };
  for (const Case& c : cases) {
    for (Variant v : {Variant::Tav86f, Variant::Tav87}) {
      SCOPED_TRACE(std::string(v == Variant::Tav87 ? "tav87: " : "tav86f: ") + c.text);
      Rig r(v);
      const std::string text = c.text;
      r.push(text);
      const uint16_t reader = r.m->word(r.m->lay.source_reader);
      const uint16_t rd_end = r.m->word(r.m->lay.rd_end);
      const bool ok = r.op(Rt::real_parse);
      const char* want = v == Variant::Tav87 && *c.chip ? c.chip : c.soft;
      if (*want) {
        EXPECT_TRUE(ok);
        EXPECT_EQ(show(r.stack()), show(parse_items(want)));
      } else {
        EXPECT_FALSE(ok);
        EXPECT_EQ(r.stack(), std::vector<std::string>{text});
      }
      EXPECT_EQ(r.error_site(), 0);
      // The reader vector and its variables are as they were.
      EXPECT_EQ(r.m->word(r.m->lay.source_reader), reader);
      EXPECT_EQ(r.m->word(r.m->lay.rd_end), rd_end);
    }
  }
}

TEST(RealsText, TextAndBackGivesTheSameKindAndValue) {
  const char* values[] = {"0",     "65535", "00",   "-02147483648", "02147483647", "1.5",  "0.",
                          "-3.25", "1E-30", "6E20", "1.5D0",        "-2.5D-100",   "1D300"};
  for (Variant v : {Variant::Tav86f, Variant::Tav87}) {
    for (const char* value : values) {
      TavRun direct = run(v, value);
      TavRun back = run(v, std::string(value) + "#O'T'");
      EXPECT_EQ(back.items, direct.items + (direct.items.empty() ? " 54" : " | 54")) << value;
    }
  }
}

// A 0 byte inside the text ends it there, as it does in tav86.
TEST(RealsText, ZeroByteEndsTheText) {
  Rig r(Variant::Tav86f);
  r.push(std::string("12\0x", 4));
  EXPECT_TRUE(r.op(Rt::real_parse));
  EXPECT_EQ(show(r.stack()), show(parse_items("0C 00")));
}

}  // namespace
}  // namespace tav::test
