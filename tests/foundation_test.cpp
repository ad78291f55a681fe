// Start-up, the data area, the memory split, and laid code run through run_program.
#include <gtest/gtest.h>

#include "compiler/op_table.h"
#include "support/rig.h"

namespace tav::test {
namespace {

struct SplitCase {
  uint16_t top;
  uint16_t code_limit, pdl_limit, ws_limit, sp, left;  // left: A after step 3 of the split
};

TEST(StartUp, MemorySplitMatchesBothWorkedExamples) {
  // top - 0F10h = A: 90F0h with 640 KB, 1800h in the little-memory example.
  const SplitCase cases[] = {
      {0xA000, 0xFFFF, 0xFFFE, 0xFFFE, 0x0000, 0x60F0},
      {0x0F10 + 0x1800, 0xBFFF, 0x5FFE, 0x2FFE, 0x3000, 0x0300},
      {0x0F10 + 0x4000, 0xFFFF, 0xFFFE, 0xFFFE, 0x0000, 0x1000},
  };
  for (const auto& c : cases) {
    Rig r(Variant::Tav86, {}, Rig::top(c.top));
    Machine& m = *r.m;
    EXPECT_EQ(m.word(m.lay.code_limit), c.code_limit);
    EXPECT_EQ(m.word(m.lay.pdl_limit), c.pdl_limit);
    EXPECT_EQ(m.word(m.lay.ws_limit), c.ws_limit);
    EXPECT_EQ(m.word(0x02), c.left);
    // The bottom stack word is exit_program.
    EXPECT_EQ(m.cpu.sp(), uint16_t(c.sp - 2));
    EXPECT_EQ(m.mem.read16(m.stack_seg, m.cpu.sp()), routine_address(Rt::exit_program));
    EXPECT_EQ(m.mem.read16(m.data_seg, c.pdl_limit), 0xFFFF);  // upper-stack sentinel
    EXPECT_EQ(m.mem.read16(m.ws_seg, c.ws_limit), 0x0000);     // zero word
  }
  Rig little(Variant::Tav86, {}, Rig::top(0x0F10 + 0x1800));
  EXPECT_EQ(little.m->data_seg, 0x0F10 + 0x0C00);
  EXPECT_EQ(little.m->ws_seg, 0x0F10 + 0x0C00 + 0x0600);
  EXPECT_EQ(little.m->stack_seg, 0x0F10 + 0x0C00 + 0x0600 + 0x0300);
}

TEST(StartUp, DataAreaHoldsItsLoadImageInEveryProgram) {
  struct Expect {
    Variant v;
    const char* prompt;
    uint16_t line_end, loop_target, error_site, op_table, pair_table, def_table, x_table, first;
  };
  const Expect cases[] = {
      {Variant::Tav86, "\r\nTAV86> $", 0x11A, 0x11D, 0x149, 0x14D, 0x2CD, 0x337, 0x379, 0x439},
      {Variant::Tav87, "\r\nTAV87> $", 0x11A, 0x11D, 0x161, 0x165, 0x2E5, 0x34F, 0x391, 0x451},
      {Variant::Tav86f, "\r\nTAV86F> $", 0x11B, 0x11E, 0x162, 0x166, 0x2E6, 0x350, 0x392, 0x452},
  };
  for (const auto& c : cases) {
    Rig r(c.v);
    Machine& m = *r.m;
    const Layout& l = m.lay;
    std::string prompt;
    for (uint16_t i = 0; prompt.empty() || prompt.back() != '$'; ++i)
      prompt.push_back(char(m.byte(uint16_t(0x110 + i))));
    EXPECT_EQ(prompt, c.prompt);
    const uint8_t ovfl[10] = {0x0D, 0x0A, ' ', ' ', ' ', 'o', 'v', 'f', 'l', '$'};
    for (int i = 0; i < 10; ++i) EXPECT_EQ(m.byte(uint16_t(0x106 + i)), ovfl[i]);
    EXPECT_EQ(l.line_end, c.line_end);
    EXPECT_EQ(m.byte(c.line_end), '\r');
    EXPECT_EQ(m.byte(uint16_t(c.line_end + 2)), '$');
    EXPECT_EQ(l.loop_target, c.loop_target);
    for (uint16_t off :
         {l.loop_target, l.false_chain, l.exit_chain, l.text_begin, l.win_begin, l.win_end,
          l.text_end, l.rd_ptr, l.rd_end, l.rd_seg, l.error_site, l.h_return})
      EXPECT_EQ(m.word(off), 0) << std::hex << off;
    EXPECT_EQ(l.error_site, c.error_site);
    EXPECT_EQ(m.word(l.op_table_addr), c.op_table);
    EXPECT_EQ(m.word(l.pair_table_addr), c.pair_table);
    EXPECT_EQ(m.word(l.def_table_addr), c.def_table);
    EXPECT_EQ(m.word(l.x_table), c.x_table);
    EXPECT_EQ(m.word(l.top_begin), c.first);
    EXPECT_EQ(m.word(l.top_end), c.first);
    EXPECT_EQ(m.word(uint16_t(c.first - 2)), 0);  // bottom item's link word
    EXPECT_EQ(m.word(l.code_ptr), m.word(l.code_begin_var));
    EXPECT_EQ(m.word(l.source_reader), routine_address(Rt::raw_key_reader));
    EXPECT_EQ(m.word(l.input_char), routine_address(Rt::raw_key_reader));
    EXPECT_EQ(m.word(l.output_char), routine_address(Rt::console_writer));
    EXPECT_EQ(m.word(l.ws_seg), m.ws_seg);
    // def_table: no entry for 00h to 20h; 21h to 7Fh (DEL too) end the program.
    for (unsigned ch = 0; ch < 128; ++ch)
      EXPECT_EQ(m.word(uint16_t(c.def_table + 2 * ch)),
                ch <= 0x20 ? 0 : routine_address(Rt::exit_program));
    // op_table entries and the pair table with its closing zero word.
    for (unsigned ch = 0x20; ch < 0x80; ++ch) {
      OpEntry e = op_entry(c.v, char(ch));
      EXPECT_EQ(m.word(uint16_t(c.op_table + 4 * (ch - 0x20))), routine_address(e.compile_class));
      EXPECT_EQ(m.word(uint16_t(c.op_table + 4 * (ch - 0x20) + 2)), routine_address(e.routine));
    }
    EXPECT_EQ(m.byte(c.pair_table), 'E');
    EXPECT_EQ(m.byte(uint16_t(c.pair_table + 1)), 'z');
    EXPECT_EQ(m.byte(uint16_t(c.pair_table + 4 * 25)), 'Q');
    EXPECT_EQ(m.byte(uint16_t(c.pair_table + 4 * 25 + 1)), 'm');
    EXPECT_EQ(m.word(uint16_t(c.pair_table + 4 * 26)), 0);
    // The banner waits where the first items will go.
    EXPECT_EQ(m.byte(c.first), '\r');
    EXPECT_EQ(m.byte(uint16_t(c.first + 9)), 'T');
  }
}

TEST(StartUp, EveryPrintableCharacterHasAClass) {
  for (Variant v : {Variant::Tav86, Variant::Tav86f, Variant::Tav87})
    for (int c = 0x21; c < 0x7F; ++c)
      if (c != ',') {
        EXPECT_NE(op_entry(v, char(c)).compile_class, Rt::cc_ignore) << char(c);
      }
}

TEST(LaidCode, PredicateTrueExitSkipsTheFalseJump) {
  Rig r;
  const uint16_t s = r.pos;
  // (?) style: a predicate that is false (no error recorded) jumps to the C3: outcome false.
  r.call(Rt::op_err);
  r.jump(uint16_t(s + 9));
  r.jump(routine_address(Rt::true_exit));
  r.ret();
  EXPECT_FALSE(r.run(s).outcome);
  EXPECT_EQ(r.m->word(r.m->lay.code_ptr), s);
  // With an error recorded, ? is true: it skips its false jump and reaches the jump to true_exit.
  r.m->set_word(r.m->lay.error_site, 0x1234);
  EXPECT_TRUE(r.run(s).outcome);
  EXPECT_EQ(r.error_site(), 0);
}

TEST(LaidCode, ErrorCaptureKeepsTheFirstPlaceAndChecksDiffer) {
  Rig r;
  const uint16_t s = r.pos;
  r.call(Rt::op_L);     // lift at the bottom item: an error
  r.call(Rt::op_xchg);  // exchange with only the bottom item: another check
  r.ret();
  r.run(s);
  const uint16_t first = r.error_site();
  EXPECT_NE(first, 0);
  r.m->set_word(r.m->lay.error_site, 0);
  r.run(s);
  EXPECT_EQ(r.error_site(), first);  // one check, one place, every time
  r.m->set_word(r.m->lay.error_site, 0);
  const uint16_t s2 = r.pos;
  r.call(Rt::op_xchg);
  r.ret();
  r.run(s2);
  EXPECT_NE(r.error_site(), first);
  EXPECT_NE(r.error_site(), 0);
}

TEST(LaidCode, JumpsWrapAcrossTheEndOfTheCodeSegment) {
  Rig r;
  // The program starts with a jump up to FFF0h; from there a jump back down wraps through 0.
  const uint16_t s = r.pos;
  r.jump(0xFFF0);
  r.ret();  // s + 3: outcome false
  r.pos = 0xFFF0;
  r.call(Rt::lift_true_exit);  // a predicate that is true (and records an error at the bottom)
  r.jump(uint16_t(s + 3));     // its false exit, never taken
  r.jump(routine_address(Rt::true_exit));
  EXPECT_EQ(r.m->mem.read16(r.m->code_seg, 0xFFF4), uint16_t(s + 3 - 0xFFF6));
  EXPECT_TRUE(r.run(s).outcome);
  r.m->mem.write8(r.m->code_seg, 0xFFF1, uint8_t(routine_address(Rt::op_err) - 0xFFF3));
  r.m->mem.write8(r.m->code_seg, 0xFFF2, uint8_t((routine_address(Rt::op_err) - 0xFFF3) >> 8));
  r.m->set_word(r.m->lay.error_site, 0);
  EXPECT_FALSE(r.run(s).outcome);  // ? is false now: its jump wraps back to the C3
}

TEST(LaidCode, BytesTheExecutorDoesNotKnowStopWithStatusThree) {
  Rig r;
  const uint16_t s = r.pos;
  r.byte(0x8D);  // LEA with a register operand: no 8086 defines it
  r.byte(0xC0);
  auto res = r.run(s);
  EXPECT_TRUE(res.stopped);
  EXPECT_EQ(res.status, 3);
  EXPECT_NE(r.diag.str().find("8D"), std::string::npos) << r.diag.str();
  // A jump to an address inside system code that is no routine's stops the same way.
  Rig r2;
  const uint16_t s2 = r2.pos;
  r2.jump(uint16_t(routine_address(Rt::op_L) + 5));
  auto res2 = r2.run(s2);
  EXPECT_TRUE(res2.stopped);
  EXPECT_EQ(res2.status, 3);
}

TEST(LaidCode, AVectorNamingExitProgramEndsTheProgram) {
  // exit_program in output_char: the first character typed ends the run with status 0.
  Rig r;
  r.m->set_word(r.m->lay.output_char, routine_address(Rt::exit_program));
  auto res = r.run_tav("('x'T)");
  EXPECT_TRUE(res.stopped);
  EXPECT_EQ(res.status, 0);
  EXPECT_EQ(r.m->stop_reason(), StopReason::ProgramEnd);
}

TEST(LaidCode, InstructionLimitStopsARunawayLoop) {
  MachineOptions o;
  o.instruction_limit = 100000;
  Rig r(Variant::Tav86, {}, o);
  const uint16_t s = r.pos;
  r.jump(s);
  auto res = r.run(s);
  EXPECT_TRUE(res.stopped);
  EXPECT_EQ(r.m->stop_reason(), StopReason::Limit);
}

}  // namespace
}  // namespace tav::test
