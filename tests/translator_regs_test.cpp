// Translated code keeps the PDL's variables and the machine stack's SP in registers from region
// to region: machine code that moves SS and SP between calls of laid code (onto the PDL's
// variables, into the code area, next to the stack's reserve) must end as on the interpreter.
#include <gtest/gtest.h>

#include "machine/translator.h"
#include "support/ending.h"
#include "support/rig.h"

namespace tav::test {
namespace {

// Lays a subroutine that pushes 5 and returns, and a main that calls it, moves SS:SP to
// seg:sp with machine code, calls it twice more and pushes 7 there, moves the stack back and
// calls it once more; then runs main three times (the later runs translated throughout). With
// `guard_data`, the stack's guard is put on the data segment first, so that the translator
// cannot count on the stack lying clear of the PDL's variables.
Ending run_moved_stack(bool translate, uint16_t seg, uint16_t sp, bool guard_data) {
  MachineOptions o;
  o.translate = translate;
  Rig r(Variant::Tav86, {}, o);
  if (guard_data) {
    r.m->gate.guard_ss = r.m->data_seg;
    r.m->gate.guard_floor = 0x100;
  }
  if (Translator* t = r.m->translator()) t->set_hot_threshold(1);
  const uint16_t sub = r.pos;
  r.call(Rt::int_lit);
  r.word(5);
  r.ret();
  const uint16_t main = r.pos;
  auto raw = [&](std::initializer_list<uint8_t> bytes) {
    for (uint8_t b : bytes) r.byte(b);
  };
  r.call(sub);
  raw({0x8C, 0xD2, 0x89, 0xE3});                             // mov dx, ss; mov bx, sp
  raw({0xB8, uint8_t(seg), uint8_t(seg >> 8), 0x8E, 0xD0});  // mov ax, seg; mov ss, ax
  raw({0xBC, uint8_t(sp), uint8_t(sp >> 8)});                // mov sp, sp
  r.call(sub);
  r.call(sub);
  r.call(Rt::int_lit);
  r.word(7);
  raw({0x8E, 0xD2, 0x89, 0xDC});  // mov ss, dx; mov sp, bx
  r.call(sub);
  r.ret();
  Ending e;
  for (int k = 0; k < 3 && !e.stopped; ++k) {
    const Rig::Result res = r.run(main);
    e.stopped = res.stopped;
    e.status = res.status;
    e.outcome = res.outcome;
  }
  take_machine(e, *r.m);
  return e;
}

TEST(TranslatorRegisters, MachineCodeThatMovesTheStackBetweenCallsEndsAlike) {
  if (!Translator::allowed_by_environment()) GTEST_SKIP() << "TAV_JIT=0: no translator";
  Rig probe;
  const Machine& m = *probe.m;
  const uint16_t tb = m.lay.top_begin, pl = m.lay.pdl_limit;
  const uint16_t floor = m.gate.guard_floor, sp = m.cpu.r[pc::SP];
  const struct {
    const char* what;
    uint16_t seg, sp;
  } cases[] = {
      {"SP moved within the stack's segment", m.stack_seg, uint16_t(sp - 0x100)},
      {"SP an odd number of bytes down", m.stack_seg, uint16_t(sp - 0x101)},
      {"SP just above the reserve (the second push stops)", m.stack_seg, uint16_t(floor + 3)},
      {"SP at the reserve's edge", m.stack_seg, uint16_t(floor + 1)},
      {"SP at the segment's top (a push wraps)", m.stack_seg, 0},
      {"SP at 1 (a word across the wrap)", m.stack_seg, 1},
      {"pushes onto top_begin", m.data_seg, uint16_t(tb + 2)},
      {"pushes onto top_end", m.data_seg, uint16_t(tb + 4)},
      {"pushes onto pdl_limit", m.data_seg, uint16_t(pl + 2)},
      {"pushes just above the PDL's variables", m.data_seg, uint16_t(pl + 6)},
      {"pushes elsewhere in the data segment", m.data_seg, 0x8000},
      {"pushes into the code area", m.code_seg, uint16_t(m.word(m.lay.code_ptr) + 2)},
      {"another segment", 0x6000, 0x0200},
  };
  for (bool guard_data : {false, true})
    for (const auto& c : cases) {
      const Ending with = run_moved_stack(true, c.seg, c.sp, guard_data);
      const Ending without = run_moved_stack(false, c.seg, c.sp, guard_data);
      EXPECT_TRUE(with == without)
          << c.what << (guard_data ? " (guard on the data segment)" : "") << ": translated status "
          << with.status << " executed " << with.executed << ", interpreted status "
          << without.status << " executed " << without.executed;
    }
}

}  // namespace
}  // namespace tav::test
