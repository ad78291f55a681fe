// Listings of laid code and the trace channels.
#include "machine/listing.h"

#include <gtest/gtest.h>

#include "support/rig.h"

namespace tav::test {
namespace {

TEST(Listing, NamesRoutinesAndSkipsInlineOperands) {
  Rig r;
  const uint16_t s = r.pos;
  r.call(Rt::str_lit);
  r.word(2);
  r.byte('h');
  r.byte('i');
  r.call(Rt::op_TL);
  r.jump(routine_address(Rt::true_exit));
  r.ret();
  const std::string text = listing(*r.m, s, r.pos);
  EXPECT_NE(text.find("; string literal\n"), std::string::npos) << text;
  // The operand is the length word and the two letters, 2 + 2 = 4 bytes. Listed as instructions,
  // they could put the lines after them out of step.
  EXPECT_NE(text.find("(4 bytes of inline operand)"), std::string::npos) << text;
  EXPECT_NE(text.find("; TL\n"), std::string::npos) << text;
  EXPECT_NE(text.find("; true_exit\n"), std::string::npos) << text;
  EXPECT_NE(text.find("C3"), std::string::npos) << text;
  // Two calls, a jump and a return make four instructions; the expected count leaves room for one
  // line more.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 5);
}

TEST(Listing, TraceChannelsWriteAsideFromTheConsole) {
  // Declared before the rig, which is given a pointer to it, so the stream is destroyed after the
  // rig.
  std::ostringstream trace;
  MachineOptions o;
  o.trace = &trace;
  o.trace_channels = kTraceRoutines | kTraceCompile;
  Rig r(Variant::Tav86, {}, o);
  auto res = r.run_tav("('ok'TL)");
  EXPECT_FALSE(res.stopped);
  EXPECT_EQ(r.output(), "ok");
  EXPECT_NE(trace.str().find("program at"), std::string::npos) << trace.str();
  EXPECT_NE(trace.str().find("string literal top="), std::string::npos) << trace.str();
  EXPECT_NE(trace.str().find("TL top=2"), std::string::npos) << trace.str();
}

}  // namespace
}  // namespace tav::test
