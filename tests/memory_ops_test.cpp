// Memory access operators: address items of both forms, reads, writes, buffers and wraps.
#include <gtest/gtest.h>

#include "support/rig.h"

namespace tav::test {
namespace {

std::string far(uint16_t seg, uint16_t off) { return w(off) + w(seg); }

std::string read_mem(const Machine& m, uint16_t seg, uint16_t off, size_t n) {
  std::string s(n, '\0');
  m.mem.read_block(seg, off, reinterpret_cast<uint8_t*>(s.data()), n);
  return s;
}
void write_mem(Machine& m, uint16_t seg, uint16_t off, const std::string& s) {
  m.mem.write_block(seg, off, reinterpret_cast<const uint8_t*>(s.data()), s.size());
}

TEST(MemoryOps, AddressOfAnItemAndCopiesOfIt) {
  Rig r;
  r.push("ABC");
  const uint16_t at = pdl::top_begin(*r.m);
  r.op(Rt::op_p);
  EXPECT_EQ(r.stack(), (Items{"ABC", w(at), w(3)}));
  r.op(Rt::op_G);
  EXPECT_EQ(r.stack(), (Items{"ABC", "ABC"}));
  r.m->set_byte(pdl::top_begin(*r.m), 'X');  // the copies are independent
  EXPECT_EQ(r.stack(), (Items{"ABC", "XBC"}));
  // p then r on a 2-byte item reads the item's own word.
  r.push(w(0x1234));
  r.op(Rt::op_p);
  r.op(Rt::op_L);
  r.op(Rt::op_r);
  EXPECT_EQ(r.stack(), (Items{"ABC", "XBC", w(0x1234), w(0x1234)}));
  EXPECT_EQ(r.error_site(), 0);
}

TEST(MemoryOps, BuffersAndTheirCapacity) {
  // c on the word 10: a 10-byte buffer whose first word is 8, its address on top.
  Rig r;
  r.push(w(10));
  const uint16_t at = pdl::top_begin(*r.m);
  r.op(Rt::op_c);
  auto st = r.stack();
  ASSERT_EQ(st.size(), 2u);
  EXPECT_EQ(st[0].size(), 10u);
  EXPECT_EQ(st[0].substr(0, 2), w(8));
  EXPECT_EQ(st[1], w(at));

  // s: 8 bytes fit, 9 do not (both items go, nothing written, error).
  r.push("12345678");
  r.push(w(at));
  r.op(Rt::op_s);
  EXPECT_EQ(r.stack()[0], w(8) + "12345678");
  EXPECT_EQ(r.stack().size(), 2u);
  EXPECT_EQ(r.error_site(), 0);
  r.push("abcdefghi");
  r.push(w(at));
  r.op(Rt::op_s);
  EXPECT_EQ(r.stack()[0], w(8) + "12345678");
  EXPECT_EQ(r.stack().size(), 2u);
  EXPECT_EQ(r.error_site(), error_place(Rt::op_s, 0));

  // P: at most 6 bytes, with their count after the capacity word; too many: d stays.
  Rig p;
  p.push(w(10));
  const uint16_t pat = pdl::top_begin(*p.m);
  p.op(Rt::op_c);
  p.push("xyz");
  p.push(w(pat));
  p.op(Rt::op_P);
  EXPECT_EQ(p.stack()[0].substr(0, 7), w(8) + w(3) + "xyz");
  p.push("uvwxyz");
  p.push(w(pat));
  p.op(Rt::op_P);
  EXPECT_EQ(p.stack()[0], w(8) + w(6) + "uvwxyz");
  EXPECT_EQ(p.error_site(), 0);
  p.push("1234567");
  p.push(w(pat));
  p.op(Rt::op_P);
  EXPECT_EQ(p.stack()[0], w(8) + w(6) + "uvwxyz");
  EXPECT_EQ(p.stack().back(), "1234567");  // the data item stays, the address is gone
  EXPECT_EQ(p.stack().size(), 3u);
  EXPECT_EQ(p.error_site(), error_place(Rt::op_P, 0));
}

TEST(MemoryOps, BufferFromShortCount) {
  // n = 1: the buffer is the single byte 0xFF; n = 0: it is empty.
  Rig r;
  r.push(w(1));
  r.op(Rt::op_c);
  EXPECT_EQ(r.stack()[0], b(0xFF));
  r.op(Rt::op_L);
  r.push(w(0));
  r.op(Rt::op_c);
  EXPECT_EQ(r.stack()[1], "");
  // A 1-byte count takes its high byte from the free space as it stands.
  Rig s;
  s.push(b(3));
  s.m->set_byte(pdl::top_end(*s.m), 0);
  s.op(Rt::op_c);
  EXPECT_EQ(s.stack()[0].substr(0, 2), w(1));
  EXPECT_EQ(s.stack()[0].size(), 3u);
}

TEST(MemoryOps, FetchesAdvanceTheOffset) {
  Rig r;
  Machine& m = *r.m;
  const uint16_t seg = m.ws_seg;
  struct Case {
    Rt op;
    std::string addr, after_addr, value;
  } cases[] = {
      {Rt::op_g, far(seg, 0x100), far(seg, 0x100), b(0x11)},
      {Rt::op_u, far(seg, 0x100), far(seg, 0x101), b(0x11)},
      {Rt::op_y, far(seg, 0x101), far(seg, 0x103), w(0x3322)},
      {Rt::op_u, far(seg, 0xFFFF), far(seg, 0x0000), b(0xAA)},
      {Rt::op_y, far(seg, 0xFFFF), far(seg, 0x0001), w(0xBBAA)},  // the word wraps in the segment
  };
  for (const auto& c : cases) {
    Rig t;
    write_mem(*t.m, seg, 0x100, "\x11\x22\x33");
    write_mem(*t.m, seg, 0xFFFF, "\xAA");
    write_mem(*t.m, seg, 0x0000, "\xBB");
    t.push(c.addr);
    t.op(c.op);
    EXPECT_EQ(t.stack(), (Items{c.after_addr, c.value}));
  }
  // 2-byte addresses are data-segment offsets; y on one advances it by 2.
  r.push(w(0x1234));
  const uint16_t at = pdl::top_begin(m);
  r.push(w(at));
  r.op(Rt::op_y);
  EXPECT_EQ(r.stack(), (Items{w(0x1234), w(uint16_t(at + 2)), w(0x1234)}));
  r.push(w(0xFFFF));
  r.op(Rt::op_u);
  EXPECT_EQ(r.stack()[3], w(0));
  EXPECT_EQ(r.error_site(), 0);
}

TEST(MemoryOps, WrongAddressLengths) {
  for (Rt op : {Rt::op_g, Rt::op_u, Rt::op_y, Rt::op_r, Rt::op_G, Rt::op_S, Rt::op_s, Rt::op_P}) {
    SCOPED_TRACE(routine_name(op));
    Rig r;
    r.push("data");
    r.push("\x01\x02\x03");
    r.op(op);
    EXPECT_EQ(r.stack(), (Items{"data", "\x01\x02\x03"}));
    EXPECT_EQ(r.error_site(), error_place(Rt::address_segment, 0));
  }
  // G with a good count but a bad address: the count is gone, the address stays.
  Rig g;
  g.push("\x01\x02\x03");
  g.push(w(2));
  g.op(Rt::op_G);
  EXPECT_EQ(g.stack(), Items{"\x01\x02\x03"});
  EXPECT_NE(g.error_site(), 0);
  // v: d is already gone when the address is refused.
  Rig v;
  v.push("\x01\x02\x03");
  v.push("d");
  v.op(Rt::op_v);
  EXPECT_EQ(v.stack(), Items{"\x01\x02\x03"});
  EXPECT_NE(v.error_site(), 0);
}

TEST(MemoryOps, ThroughFarAddressesIntoEveryArea) {
  Rig r;
  Machine& m = *r.m;
  const uint16_t areas[] = {m.ws_seg, m.code_seg, m.data_seg, m.stack_seg};
  for (uint16_t seg : areas) {
    SCOPED_TRACE(seg);
    // S writes, G reads back, v writes and advances.
    r.push("hello");
    r.push(far(seg, 0x2000));
    r.op(Rt::op_S);
    EXPECT_EQ(read_mem(m, seg, 0x2000, 5), "hello");
    r.push(far(seg, 0x2001));
    r.push(w(3));
    r.op(Rt::op_G);
    EXPECT_EQ(r.stack(), Items{"ell"});
    r.op(Rt::op_L);
    r.push(far(seg, 0x2005));
    r.push("!!");
    r.op(Rt::op_v);
    EXPECT_EQ(r.stack(), Items{far(seg, 0x2007)});
    r.op(Rt::op_L);
    EXPECT_EQ(read_mem(m, seg, 0x2000, 7), "hello!!");
    // s and P into a buffer outside the PDL.
    write_mem(m, seg, 0x3000, w(6) + "......");
    r.push("abcdef");
    r.push(far(seg, 0x3000));
    r.op(Rt::op_s);
    EXPECT_EQ(read_mem(m, seg, 0x3000, 8), w(6) + "abcdef");
    r.push("ABCD");
    r.push(far(seg, 0x3000));
    r.op(Rt::op_P);
    EXPECT_EQ(read_mem(m, seg, 0x3000, 8), w(6) + w(4) + "ABCD");
    EXPECT_EQ(r.stack(), Items{});
  }
  EXPECT_EQ(r.error_site(), 0);
}

TEST(MemoryOps, CopiesWrapAtTheSegmentEndAndAtOneMegabyte) {
  Rig r;
  Machine& m = *r.m;
  const uint16_t seg = m.ws_seg;
  // S across the end of a segment continues at offset 0 of the same segment.
  r.push("WXYZ");
  r.push(far(seg, 0xFFFE));
  r.op(Rt::op_S);
  EXPECT_EQ(read_mem(m, seg, 0xFFFE, 2), "WX");
  EXPECT_EQ(read_mem(m, seg, 0x0000, 2), "YZ");
  EXPECT_NE(m.mem.read8(uint16_t(seg + 0x1000), 0), 'Y');
  // G reads across it the same way.
  r.push(far(seg, 0xFFFF));
  r.push(w(3));
  r.op(Rt::op_G);
  EXPECT_EQ(r.stack(), Items{"XYZ"});
  r.op(Rt::op_L);
  // v across it, with the offset wrapping too.
  r.push(far(seg, 0xFFFF));
  r.push("123");
  r.op(Rt::op_v);
  EXPECT_EQ(r.stack(), Items{far(seg, 0x0002)});
  EXPECT_EQ(read_mem(m, seg, 0xFFFF, 1) + read_mem(m, seg, 0, 2), "123");
  r.op(Rt::op_L);
  // P's length word and data wrap in the segment as well.
  write_mem(m, seg, 0xFFFC, w(10));
  r.push("ab");
  r.push(far(seg, 0xFFFC));
  r.op(Rt::op_P);
  EXPECT_EQ(read_mem(m, seg, 0xFFFE, 2) + read_mem(m, seg, 0, 2), w(2) + "ab");
  // The physical address wraps at 1 MiB: FFFF:0010 is byte 0, FFFF:000E is FFFFEh.
  r.push("PQRS");
  r.push(far(0xFFFF, 0x000E));
  r.op(Rt::op_S);
  EXPECT_EQ(m.mem.read8(0xFFFFE), 'P');
  EXPECT_EQ(m.mem.read8(0xFFFFF), 'Q');
  EXPECT_EQ(m.mem.read8(0x00000), 'R');
  EXPECT_EQ(m.mem.read8(0x00001), 'S');
  r.push(far(0xFFFF, 0x000F));
  r.op(Rt::op_y);
  EXPECT_EQ(r.stack().back(), "QR");
  EXPECT_EQ(r.error_site(), 0);
}

TEST(MemoryOps, VFillsWhenItOverlapsItsOwnData) {
  // The address points one byte above where d's bytes lie: the first byte repeats.
  Rig r;
  Machine& m = *r.m;
  r.push(w(0));
  const uint16_t d_at = uint16_t(pdl::top_end(m) + 2);
  m.set_word(pdl::top_begin(m), uint16_t(d_at + 1));
  r.push("Zabcdefg");
  r.op(Rt::op_v);
  EXPECT_EQ(r.stack(), Items{w(uint16_t(d_at + 9))});
  EXPECT_EQ(read_mem(m, m.data_seg, d_at, 9), "ZZZZZZZZZ");
}

TEST(MemoryOps, BottomItemOperands) {
  // S with the bottom item as data: the bytes are written, an error is recorded, it stays.
  Rig r;
  r.op(Rt::op_widen);
  r.m->set_word(pdl::top_begin(*r.m), 0x4241);
  r.push(far(r.m->ws_seg, 0x10));
  r.op(Rt::op_S);
  EXPECT_EQ(read_mem(*r.m, r.m->ws_seg, 0x10, 2), "AB");
  EXPECT_EQ(r.items(), Items{"AB"});
  EXPECT_NE(r.error_site(), 0);
  // v with only the bottom item: error, nothing changes.
  Rig v;
  v.op(Rt::op_v);
  EXPECT_EQ(v.items(), Items{""});
  EXPECT_NE(v.error_site(), 0);
}

TEST(MemoryOps, DefinitionTableEntries) {
  Rig r;
  const uint16_t entry = uint16_t(r.m->lay.def_table + 130);
  for (const std::string& code : {b(0x41), w(0x41), b(0x41) + "xyz"}) {
    Rig t;
    t.push(code);
    t.op(Rt::op_def);
    EXPECT_EQ(t.stack(), Items{w(entry)});
  }
  // $r gives the routine address bound to the character.
  r.push(b('A'));
  r.op(Rt::op_def_r);
  EXPECT_EQ(r.stack(), Items{w(routine_address(Rt::exit_program))});
  // $S stores a word there; &S stores with the operands the other way round.
  r.op(Rt::op_L);
  r.push(w(0x1234));
  r.push(b('A'));
  r.op(Rt::op_def_S);
  EXPECT_EQ(r.m->word(entry), 0x1234);
  r.push(w(uint16_t(entry + 2)));
  r.push(w(0x5678));
  r.op(Rt::op_xchg_S);
  EXPECT_EQ(r.m->word(uint16_t(entry + 2)), 0x5678);
  EXPECT_EQ(r.stack(), Items{});
  EXPECT_EQ(r.error_site(), 0);
  // &S with nothing to exchange: & records its error and S still runs, taking the item as
  // the address of the empty bottom item's bytes, so nothing is written.
  r.push(w(0x9999));
  const uint8_t before = r.m->byte(0x9999);
  r.op(Rt::op_xchg_S);
  EXPECT_EQ(r.stack(), Items{});
  EXPECT_EQ(r.error_site(), error_place(Rt::op_xchg, 1));
  EXPECT_EQ(r.m->byte(0x9999), before);
}

TEST(MemoryOps, CountOfFourBytesAndAddressAtTheBottomItem) {
  // G takes n from the first word of a 4-byte count item; its second word is ignored.
  Rig r;
  Machine& m = *r.m;
  write_mem(m, m.ws_seg, 0x40, "wxyz");
  r.push(far(m.ws_seg, 0x40));
  r.push(w(3) + w(0x7777));
  r.op(Rt::op_G);
  EXPECT_EQ(r.stack(), Items{"wxy"});
  EXPECT_EQ(r.error_site(), 0);
  // S with the bottom item as its address: the lift fails, and the same item is the data,
  // so its own four bytes are written where it points.
  Rig s;
  Machine& sm = *s.m;
  const uint16_t tb = pdl::top_begin(sm);
  sm.set_word(tb, 0x20);
  sm.set_word(uint16_t(tb + 2), sm.ws_seg);
  pdl::set_length(sm, 4);
  s.op(Rt::op_S);
  EXPECT_EQ(read_mem(sm, sm.ws_seg, 0x20, 4), far(sm.ws_seg, 0x20));
  EXPECT_EQ(s.items(), Items{far(sm.ws_seg, 0x20)});
  EXPECT_EQ(s.error_site(), error_place(Rt::lift, 0));
  // G with the bottom item as its count: n is its first word, and it is its own address too.
  Rig g;
  Machine& gm = *g.m;
  write_mem(gm, gm.ws_seg, 0x3, "QRS");
  const uint16_t gb = pdl::top_begin(gm);
  gm.set_word(gb, 0x3);
  gm.set_word(uint16_t(gb + 2), gm.ws_seg);
  pdl::set_length(gm, 4);
  g.op(Rt::op_G);
  EXPECT_EQ(g.items(), Items{"QRS"});
  EXPECT_EQ(g.error_site(), error_place(Rt::lift, 0));
}

// TAV programs that read and change the system's own tables.
TEST(MemoryOps, FromTavSource) {
  struct TavCase {
    const char* src;
    Items after;
  } cases[] = {
      // A name bound to the routine of N (read from op_table) is that predicate.
      {"(291r186+r'z'$S 3,5@z'yes';'no')", {"yes"}},
      {"(291r186+r'z'$S 5,3@z'yes';'no')", {"no"}},
      // A 4-byte address made of offset 0 and the workspace segment (the word at 0x141).
      {"('hi'0,321r|S 0,321r|2G)", {"hi"}},
      // u walks a text through a 2-byte address made by p.
      {"('AB'pLu&u&L|)", {"AB", "AB"}},
      // c, then s through its address, then the buffer read back with G.
      {"(6c'ABCD'&s)", {w(4) + "ABCD"}},
  };
  for (const auto& c : cases) expect_stack(c.src, c.after);
  // + made to multiply by copying the routine word of * over its own in op_table (whose
  // address is the word at 0x123); a program compiled afterwards lays the new meaning.
  {
    Rig t;
    t.run_tav("(291r42+r 291r46+S '(6,7+;)'p''C@@)");
    const auto st = t.stack();
    ASSERT_EQ(st.size(), 3u);
    EXPECT_EQ(st[0], "(6,7+;)");
    EXPECT_EQ(st[2], w(42));
    EXPECT_EQ(t.error_site(), 0);
  }
  // Too long for the buffer: both items go, the buffer keeps what it held, ? sees the error.
  Rig r;
  r.run_tav("(6c'ABCDE'&s?)");
  const auto st = r.stack();
  ASSERT_EQ(st.size(), 2u);
  EXPECT_EQ(st[0].substr(0, 2), w(4));
  EXPECT_EQ(st[0].find('A'), std::string::npos);
  EXPECT_EQ(st[1], w(error_place(Rt::op_s, 0)));
}

}  // namespace
}  // namespace tav::test
