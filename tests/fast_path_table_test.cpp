// Every routine's translated fast path against its handler: the top items laid at every place
// around the PDL's own variables (top_begin and top_end on them, just below and just above),
// in lengths the fast paths take and lengths they leave to the handler, with addresses that
// point there too, translated and not.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "machine/translator.h"
#include "support/rig.h"

namespace tav::test {
namespace {

// The routines whose owners declared a fast path.
std::vector<Rt> routines_with_fast_paths() {
  std::vector<Rt> out;
  const HandlerTable& t = system_handlers();
  for (unsigned i = kFirstCalledRoutine; i < kCalledEnd; ++i)
    if (t.fast[i].emit) out.push_back(Rt(i));
  return out;
}

struct Case {
  Variant v;
  uint16_t lengths[3];  // of c, a and b (b the top item)
  int twist;            // when not 0, b's link points this far from b itself (a broken list)
  int alike;            // 1: b's bytes are a's; 2: so are all but b's last (else all differ)
  int place;            // c's first byte relative to the lowest PDL variable; 99: a plain place
  uint64_t limit;
};

struct Ending {
  Rig::Result res;
  uint64_t executed = 0;
  std::vector<uint8_t> data;
  std::string out;
};

// Lays `call r` (with inline operands) twice and a return, puts three items c, a, b on the
// PDL as the case says and runs the code once.
Ending run_case(Rt routine, const Case& k, bool translate) {
  MachineOptions o;
  o.translate = translate;
  o.instruction_limit = k.limit;
  Rig r(k.v, {}, o);
  if (r.m->translator()) r.m->translator()->set_hot_threshold(1);  // translated on first entry
  const Layout& l = r.m->lay;
  const FastPath& row = system_handlers().fast[unsigned(routine)];
  const uint16_t start = r.pos;
  for (int twice = 0; twice < 2; ++twice) {
    r.call(routine);
    unsigned n = row.operand_bytes;
    if (row.count_width) {
      const unsigned text = 3;
      for (unsigned i = 0; i < row.count_width; ++i) r.byte(i == 0 ? text : 0);
      n = n - row.count_width + text;
    }
    // Operand bytes that the routines take as a small word, a name, a byte: 'a' then zeros.
    for (unsigned i = 0; i < n; ++i) r.byte(i == 0 ? 'a' : 0);
  }
  r.ret();
  const uint16_t below = pdl::top_begin(*r.m);
  const uint16_t lowest = std::min({l.top_begin, l.top_end, l.pdl_limit});
  uint16_t c = k.place == 99 ? uint16_t(pdl::top_end(*r.m) + 16) : uint16_t(lowest + k.place);
  const uint16_t a = uint16_t(c + k.lengths[0] + 2), b = uint16_t(a + k.lengths[1] + 2);
  const uint16_t begins[3] = {c, a, b};
  uint16_t link = below;
  for (int i = 0; i < 3; ++i) {
    r.m->set_word(uint16_t(begins[i] - 2), link);
    // The first word doubles as an address on and around the PDL's variables (for the
    // memory operators); the rest are plain bytes.
    // Every byte differs from its neighbours, so that bytes moved to the wrong place show.
    const int like = i == 2 && k.alike != 0 ? 1 : i;
    const uint16_t addr = uint16_t(lowest + k.place + 2 * like - 4);
    for (uint16_t j = 0; j < k.lengths[i]; ++j) {
      uint8_t v = j == 0 ? uint8_t(addr) : j == 1 ? uint8_t(addr >> 8) : uint8_t(0x11 * like + j);
      if (i == 2 && k.alike == 2 && j + 1 == k.lengths[i]) v ^= 0x80;
      r.m->set_byte(uint16_t(begins[i] + j), v);
    }
    link = begins[i];
  }
  if (k.twist != 0) r.m->set_word(uint16_t(b - 2), uint16_t(b + k.twist));
  r.m->set_top_end_var(uint16_t(b + k.lengths[2]));
  r.m->set_top_begin_var(b);
  Ending e;
  e.res = r.run(start);
  e.executed = r.m->executed();
  for (uint32_t i = 0; i < 0x600; ++i) e.data.push_back(r.m->byte(uint16_t(i)));
  e.out = r.output();
  return e;
}

class FastPathTable : public testing::TestWithParam<Rt> {
 protected:
  void SetUp() override {
    if (!Translator::allowed_by_environment()) GTEST_SKIP() << "TAV_JIT=0: no translator";
  }
};

TEST_P(FastPathTable, EndsAsItsHandlerWhereverTheItemsLie) {
  const Rt routine = GetParam();
  // Lengths of c, a and b, and the twist of b's link.
  // Lengths of c, a and b, the twist of b's link and how alike a and b are. Every length of
  // 0 to 8 moves inline (9 goes to the handler); equal items and items that differ in their
  // last byte alone try the comparisons.
  const int kLengths[][5] = {{2, 2, 2, 0, 0}, {1, 1, 1, 0, 0}, {2, 1, 2, 0, 0}, {2, 2, 1, 0, 0},
                             {4, 4, 4, 0, 0}, {2, 0, 2, 0, 0}, {2, 2, 0, 0, 0}, {0, 2, 2, 0, 0},
                             {8, 8, 8, 0, 0}, {5, 5, 5, 0, 0}, {2, 5, 8, 0, 0}, {8, 8, 5, 0, 0},
                             {3, 3, 3, 0, 0}, {6, 7, 6, 0, 0}, {7, 7, 7, 0, 0}, {5, 9, 5, 0, 0},
                             {2, 5, 5, 0, 1}, {2, 5, 5, 0, 2}, {2, 8, 8, 0, 1}, {2, 8, 8, 0, 2},
                             {2, 3, 3, 0, 2}, {2, 6, 6, 0, 2}, {2, 7, 7, 0, 2}, {2, 2, 2, 0, 1},
                             {2, 2, 2, 1, 0}, {2, 2, 2, -1, 0}};
  // Under the sanitizers (many times slower) one program and no limit: the same places.
#if defined(__SANITIZE_ADDRESS__)
  const std::vector<Variant> variants{Variant::Tav86};
  const std::vector<uint64_t> limits{0};
#else
  const std::vector<Variant> variants{Variant::Tav86, Variant::Tav87};
  const std::vector<uint64_t> limits{0, 2};
#endif
  int failures = 0;
  for (Variant v : variants)
    for (const auto& len : kLengths)
      for (int place = -16; place <= 100; ++place) {
        if (place > 12 && place != 99) continue;
        for (uint64_t limit : limits) {
          const Case k{v,      {uint16_t(len[0]), uint16_t(len[1]), uint16_t(len[2])},
                       len[3], len[4],
                       place,  limit};
          const Ending t = run_case(routine, k, true), i = run_case(routine, k, false);
          const bool same = t.res.stopped == i.res.stopped && t.res.status == i.res.status &&
                            t.res.outcome == i.res.outcome && t.executed == i.executed &&
                            t.data == i.data && t.out == i.out;
          if (!same && failures++ < 5)
            ADD_FAILURE() << routine_name(routine) << " variant " << int(v) << " lengths " << len[0]
                          << "," << len[1] << "," << len[2] << " alike " << len[4] << " place "
                          << place << " limit " << limit << ": translated " << t.res.status << "/"
                          << t.res.outcome << "/" << t.executed << ", interpreted " << i.res.status
                          << "/" << i.res.outcome << "/" << i.executed
                          << (t.data == i.data ? "" : ", data differs");
        }
      }
}

INSTANTIATE_TEST_SUITE_P(EveryFastPath, FastPathTable,
                         testing::ValuesIn(routines_with_fast_paths()),
                         [](const testing::TestParamInfo<Rt>& info) {
                           return std::string(routine_order::kIds[unsigned(info.param)]);
                         });

}  // namespace
}  // namespace tav::test
