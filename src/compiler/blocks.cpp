// The block class: definition blocks, their bodies, and the laid prologue and epilogue.
#include "compiler/compile_state.h"

namespace tav::compiler {

// While a block is compiled its frame lies on the machine stack. From the older words down:
//   saved loop_target, p (the block's address), the enclosing floor, the enclosing blk_base,
// and then, as the bodies come, body address 1, name 1, body address 2, name 2, ... up to the
// address of the body being compiled. blk_base is the stack pointer just under the four fixed
// words, so the words between it and the stack pointer are the bodies so far. The host holds
// nothing per block, so blocks nest as deep as the machine stack allows.

namespace {

constexpr uint8_t kPopBx = 0x5B, kPushBx = 0x53, kIncBx = 0x43;

// Looks for the next body and hands its "(" or "{" back for the compile loop to dispatch.
End start_body(Compile& k) {
  const uint8_t c = k.skip_to_start();
  k.m.push(k.pos);
  k.floor = k.m.cpu.sp();
  k.look = c;
  return End::Lookahead;
}

// The "}": lays the prologue and the epilogue, and closes the frame.
End finish_block(Compile& k) {
  Machine& m = k.m;
  const Layout& l = k.l;
  const uint16_t ss = m.cpu.ss(), base = k.blk_base;
  const uint16_t words = uint16_t(base - m.cpu.sp()) / 2;  // 2 per named body, 1 for the main
  const unsigned named = words / 2;
  auto body = [&](unsigned i) { return m.mem.read16(ss, uint16_t(base - 2 - 4 * i)); };
  auto entry = [&](unsigned i) {
    const uint8_t name = uint8_t(m.mem.read16(ss, uint16_t(base - 4 - 4 * i)));
    return uint16_t(m.word(l.def_table_addr) + 2 * name);
  };
  const uint16_t p = m.mem.read16(ss, uint16_t(base + 4));

  k.patch(uint16_t(p + 1), uint16_t(k.pos - (p + 3)));
  // Prologue: keep the return address in BX while the names are saved and bound.
  k.lay(kPopBx);
  for (unsigned i = 0; i < named; ++i) {
    const uint16_t d = entry(i);
    k.lay(0xFF);
    k.lay(0x36);
    k.lay_word(d);
    k.lay(0xC7);
    k.lay(0x06);
    k.lay_word(d);
    k.lay_word(body(i));
  }
  k.lay(kPushBx);
  k.lay_call(body(named));
  k.lay_jump_to(uint16_t(k.pos + 3 + 5));
  // Main body true: the return address moves from p + 3 to p + 6.
  k.lay(kPopBx);
  k.lay(kIncBx);
  k.lay(kIncBx);
  k.lay(kIncBx);
  k.lay(kPushBx);
  // Epilogue: restore the names in the reverse order, then continue at BX.
  k.lay(kPopBx);
  for (unsigned i = named; i-- > 0;) {
    k.lay(0x8F);
    k.lay(0x06);
    k.lay_word(entry(i));
  }
  k.lay(0xFF);
  k.lay(0xE3);

  m.cpu.sp() = base;
  k.blk_base = m.pop();
  k.floor = m.pop();
  m.pop();  // p, read above
  const uint16_t saved_loop = m.pop();
  m.set_word(l.loop_target, saved_loop);
  --k.blocks;
  if (saved_loop != 0) {
    k.patch(uint16_t(p + 7), uint16_t(k.pos - (p + 9)));
    return End::Plain;
  }
  // Outermost: return false to the caller at p + 3, true through true_exit. The jump laid at
  // p + 3 is gone, so false_chain goes back to what it held before the block.
  if (p + 3 < k.begin || p + 3 >= k.limit) m.overflow_stop(ovfl::kCode);
  m.mem.write8(m.code_seg, uint16_t(p + 3), 0xC3);
  k.patch(uint16_t(p + 7), uint16_t(routine_address(Rt::true_exit) - (p + 9)));
  if (m.word(l.false_chain) == uint16_t(p + 4))
    m.set_word(l.false_chain, k.code_word(uint16_t(p + 4)));
  return End::Loop;
}

}  // namespace

End block_class(Compile& k) {
  Machine& m = k.m;
  const Layout& l = k.l;
  const uint16_t p = k.pos;
  k.lay(0xE8);
  k.lay_word(0);
  k.lay_false_exit();
  k.lay(0xE9);
  k.lay_word(0);
  m.push(m.word(l.loop_target));
  m.push(p);
  m.push(k.floor);
  m.push(k.blk_base);
  k.blk_base = m.cpu.sp();
  ++k.blocks;
  m.set_word(l.loop_target, 0);  // every body compiles as an outermost group or block
  if (k.map) k.map->open(SourceMap::Open::Block);
  return start_body(k);
}

End block_after_body(Compile& k) {
  const uint8_t c = k.read_visible();
  if (c == '}') {
    if (k.map) {
      k.map->op(k.pos, c, false);  // the prologue and epilogue belong to the "}"
      k.map->close();
    }
    return finish_block(k);
  }
  k.m.push(c);  // the name of the body just compiled
  return start_body(k);
}

}  // namespace tav::compiler
