// The BIOS video, keyboard and clock interrupts, and DOS's date, time, vector, keyboard
// flush and program-end functions, as machine code reaches them.
#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

#include "platform/bios/bios.h"
#include "support/rig.h"
#include "support/temp_dir.h"

namespace tav::test {
namespace {

// Lays machine code at the code pointer and runs it; its RET ends the run.
Rig::Result run_code(Rig& r, const std::vector<uint8_t>& code) {
  const uint16_t start = r.pos;
  for (uint8_t b : code) r.byte(b);
  return r.run(start);
}

pc::Cpu regs(Rig& r, uint16_t ax, uint16_t cx = 0, uint16_t dx = 0) {
  pc::Cpu c = r.m->cpu;
  c.ax() = ax;
  c.cx() = cx;
  c.dx() = dx;
  return c;
}

TEST(DosSystem, TeletypeWritesAndTheCursorFollows) {
  Rig r;
  const auto res = run_code(r, {
                                   0xB8, 0x48, 0x0E, 0xCD, 0x10,  // mov ax,0E48h; int 10h ("H")
                                   0xB0, 0x09, 0xCD, 0x10,        // a tab: no expansion
                                   0xB0, 0x0D, 0xCD, 0x10,        // carriage return
                                   0xB0, 0x0A, 0xCD, 0x10,        // line feed
                                   0xB0, 0x21, 0xCD, 0x10,        // "!"
                                   0xB4, 0x03, 0xCD, 0x10,        // get the cursor
                                   0xC3,
                               });
  EXPECT_FALSE(res.stopped);
  EXPECT_EQ(r.output(), "H\t\r\n!");
  EXPECT_EQ(r.m->cpu.dx(), 0x0101);  // row 1, column 1
  pc::Cpu c = regs(r, 0x0200, 0, 0x050A);
  pc::bios_int10(r.m->dos, c);
  c.ax() = 0x0300;
  pc::bios_int10(r.m->dos, c);
  EXPECT_EQ(c.dx(), 0x050A);
  EXPECT_EQ(r.output(), "H\t\r\n!");  // not a terminal: no cursor sequence in the output
  c.ax() = 0x0F00;
  pc::bios_int10(r.m->dos, c);
  EXPECT_EQ(c.ax(), 0x5003);  // 80 columns, text mode 3
}

// Interrupt 16h gives ASCII and scan codes, an extended key as 0 and its code; its status
// shows the waiting key (reached through INT, so ZF comes back to the caller) and leaves it.
TEST(DosSystem, KeyboardReadAndStatus) {
  Rig r(Variant::Tav86, std::string("a\0\x48\x03", 4));
  const auto res = run_code(r, {
                                   0xB4,
                                   0x01,
                                   0xCD,
                                   0x16,  // mov ah,1; int 16h
                                   0x9C,
                                   0x5B,  // pushf; pop bx
                                   0xC3,
                               });
  EXPECT_FALSE(res.stopped);
  EXPECT_EQ(r.m->cpu.ax(), 0x1E61);
  EXPECT_FALSE(r.m->cpu.bx() & pc::ZF);
  std::vector<uint16_t> keys;
  for (int i = 0; i < 3; ++i) {
    pc::Cpu s = regs(r, 0x0100);
    pc::bios_int16(r.m->dos, s);
    pc::Cpu c = regs(r, 0x0000);
    pc::bios_int16(r.m->dos, c);
    EXPECT_EQ(s.ax(), c.ax());  // the status showed the key that the read then took
    keys.push_back(c.ax());
  }
  EXPECT_EQ(keys, (std::vector<uint16_t>{0x1E61, 0x4800, 0x2E03}));
  // No key and no more input: polling ends the run rather than spinning for ever.
  pc::Cpu s = regs(r, 0x0100);
  EXPECT_THROW(pc::bios_int16(r.m->dos, s), pc::Halt);
}

// A key the BIOS status looked at is still the next key for DOS's line input.
TEST(DosSystem, AKeyLookedAtStaysForDos) {
  Rig r(Variant::Tav86, "hi\r");
  pc::Cpu s = regs(r, 0x0100);
  pc::bios_int16(r.m->dos, s);
  EXPECT_EQ(s.al(), 'h');
  r.m->mem.write_block(r.m->data_seg, 0x2000, reinterpret_cast<const uint8_t*>("\x10"), 1);
  pc::Cpu c = regs(r, 0x0A00, 0, 0x2000);
  c.ds() = r.m->data_seg;
  r.m->dos.int21(c);
  EXPECT_EQ(r.m->byte(0x2001), 2);
  EXPECT_EQ(r.m->byte(0x2002), 'h');
  EXPECT_EQ(r.output(), "hi\r");
}

// The program's date and time: set ones last for the run, impossible ones are refused, and
// the BIOS clock ticks and the BCD clock agree with DOS's time.
TEST(DosSystem, DateTimeAndClockTicksAgree) {
  Rig r;
  auto dos = [&r](uint16_t ax, uint16_t cx = 0, uint16_t dx = 0) {
    pc::Cpu c = regs(r, ax, cx, dx);
    r.m->dos.int21(c);
    return c;
  };
  EXPECT_EQ(dos(0x2B00, 2024, 0x021D).al(), 0x00);  // 29 February 2024
  for (auto [cx, dx] : {std::pair{2023, 0x021D}, {2024, 0x0D01}, {1979, 0x0101}, {2024, 0x0400}})
    EXPECT_EQ(dos(0x2B00, uint16_t(cx), uint16_t(dx)).al(), 0xFF);
  pc::Cpu d = dos(0x2A00);
  EXPECT_EQ(d.cx(), 2024);
  EXPECT_EQ(d.dx(), 0x021D);
  EXPECT_EQ(d.al(), 4);                               // a Thursday
  EXPECT_EQ(dos(0x2D00, 0x0C00, 0x0000).al(), 0x00);  // 12:00:00.00
  EXPECT_EQ(dos(0x2D00, 0x1800, 0x0000).al(), 0xFF);  // 24:00
  EXPECT_EQ(dos(0x2D00, 0x0C3C, 0x0000).al(), 0xFF);  // 60 minutes
  pc::Cpu t = dos(0x2C00);
  EXPECT_EQ(t.cx(), 0x0C00);
  EXPECT_LE(t.dx() >> 8, 1);
  pc::Cpu c = regs(r, 0x0000);
  pc::bios_int1a(r.m->dos, c);
  const uint32_t ticks = uint32_t(c.cx()) << 16 | c.dx();
  EXPECT_NEAR(double(ticks), 43200.0 * 1193180 / 65536, 20.0);
  c = regs(r, 0x0200);
  pc::bios_int1a(r.m->dos, c);
  EXPECT_EQ(c.cx(), 0x1200);  // BCD
  c = regs(r, 0x0400);
  pc::bios_int1a(r.m->dos, c);
  EXPECT_EQ(c.cx(), 0x2024);
  EXPECT_EQ(c.dx(), 0x0229);
  // Setting the ticks moves DOS's time too.
  c = regs(r, 0x0100, 0, 0);
  pc::bios_int1a(r.m->dos, c);
  t = dos(0x2C00);
  EXPECT_EQ(t.cx(), 0x0000);
  EXPECT_EQ(dos(0x2A00).dx(), 0x021D);
}

// A tick count set past the end of the day (found by fuzzing: the arithmetic overflowed) stands
// for the day's last tick, and the clock keeps its date.
TEST(DosSystem, TicksSetPastTheDayStayWithinIt) {
  MachineOptions o;
  o.frozen_clock_us = int64_t(1'000'000'000) * 1'000'000;
  Rig r(Variant::Tav86, {}, o);
  pc::Cpu d0 = regs(r, 0x2A00);
  r.m->dos.int21(d0);
  pc::Cpu c = regs(r, 0x0100, 0xFFFF, 0xFFFF);
  pc::bios_int1a(r.m->dos, c);
  c = regs(r, 0x0000);
  pc::bios_int1a(r.m->dos, c);
  EXPECT_LE(uint32_t(c.cx()) << 16 | c.dx(), 0x1800B0u);
  pc::Cpu d1 = regs(r, 0x2A00);
  r.m->dos.int21(d1);
  EXPECT_EQ(d1.dx(), d0.dx());
  EXPECT_EQ(d1.cx(), d0.cx());
}

// A frozen clock (for runs that must repeat) stands still, and files show its date and time.
TEST(DosSystem, AFrozenClockStandsStillForTheClockAndForFiles) {
  TempDir dir;
  MachineOptions o;
  o.drive_dir = dir.path.string();
  // 2001-09-09 01:46:40 UTC; the date and time DOS shows are local, so compare with localtime.
  o.frozen_clock_us = int64_t(1'000'000'000) * 1'000'000;
  Rig r(Variant::Tav86, {}, o);
  auto dos = [&r](uint16_t ax, uint16_t cx = 0, uint16_t dx = 0) {
    pc::Cpu c = regs(r, ax, cx, dx);
    r.m->dos.int21(c);
    return c;
  };
  const time_t t = 1'000'000'000;
  struct tm tm {};
  ::localtime_r(&t, &tm);
  pc::Cpu a = dos(0x2C00), b = dos(0x2C00);
  EXPECT_EQ(a.cx(), b.cx());
  EXPECT_EQ(a.dx(), b.dx());
  EXPECT_EQ(a.cx(), uint16_t(tm.tm_hour << 8 | tm.tm_min));
  EXPECT_EQ(a.dx() >> 8, tm.tm_sec);
  EXPECT_EQ(dos(0x2A00).cx(), tm.tm_year + 1900);
  // A file made now shows the frozen date through its handle (57h).
  const uint16_t name = 0x0200;
  r.m->mem.write_block(r.m->data_seg, name, reinterpret_cast<const uint8_t*>("F.DAT"), 6);
  pc::Cpu c = regs(r, 0x3C00, 0, name);
  c.ds() = r.m->data_seg;
  r.m->dos.int21(c);
  ASSERT_FALSE(c.flags & pc::CF);
  pc::Cpu g = regs(r, 0x5700);
  g.bx() = c.ax();
  r.m->dos.int21(g);
  ASSERT_FALSE(g.flags & pc::CF);
  EXPECT_EQ(g.dx(), uint16_t(((tm.tm_year - 80) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday));
  EXPECT_EQ(g.cx(), uint16_t((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2)));
}

// 25h and 35h write and read the emulated vector table, and an INT goes where 25h pointed it.
TEST(DosSystem, InterruptVectorsAreTheProgramsToSet) {
  Rig r;
  Machine& m = *r.m;
  const uint16_t handler = r.pos;
  for (uint8_t b : {0xBB, 0x34, 0x12, 0xCF}) r.byte(b);  // mov bx,1234h; iret
  pc::Cpu c = regs(r, 0x2560, 0, handler);
  c.ds() = m.code_seg;
  m.dos.int21(c);
  c = regs(r, 0x3560);
  m.dos.int21(c);
  EXPECT_EQ(c.es(), m.code_seg);
  EXPECT_EQ(c.bx(), handler);
  m.cpu.bx() = 0;
  const auto res = run_code(r, {0xCD, 0x60, 0xC3});
  EXPECT_FALSE(res.stopped);
  EXPECT_EQ(m.cpu.bx(), 0x1234);
}

// Through INT 21h a failing handle call sets the carry for the caller's JC, a working one
// clears it; a missing BIOS function is named once and changes nothing.
TEST(DosSystem, CarryReachesMachineCodeAndMissingServicesAreNamed) {
  Rig r;
  std::vector<std::string> said;
  r.m->dos.warn = [&said](const std::string& s) { said.push_back(s); };
  r.m->mem.write_block(r.m->data_seg, 0x2000, reinterpret_cast<const uint8_t*>("NONE.TXT"), 9);
  const auto res = run_code(r, {
                                   0xF9,                                // stc
                                   0xB8, 0x00, 0x44, 0xBB, 0x01, 0x00,  // 4400h on handle 1
                                   0xCD, 0x21,                          // works
                                   0x9C, 0x59,                          // pushf; pop cx
                                   0xBA, 0x00, 0x20,                    // mov dx,2000h
                                   0xB8, 0x00, 0x3D, 0xCD, 0x21,        // 3Dh: no such file
                                   0x9C, 0x5B,                          // pushf; pop bx
                                   0xC3,
                               });
  EXPECT_FALSE(res.stopped);
  EXPECT_FALSE(r.m->cpu.cx() & pc::CF);
  EXPECT_TRUE(r.m->cpu.bx() & pc::CF);
  EXPECT_EQ(r.m->cpu.ax(), 2);
  for (int i = 0; i < 2; ++i) {
    pc::Cpu c = regs(r, 0x0941, 1, 0);
    const pc::Cpu before = c;
    pc::bios_int10(r.m->dos, c);
    EXPECT_EQ(c.ax(), before.r[pc::AX]);
    EXPECT_EQ(c.flags, before.flags);
  }
  EXPECT_EQ(said, std::vector<std::string>{"BIOS interrupt 10h function 09h is not provided"});
}

// 0Ch drops keys typed ahead only at a terminal: from a script they are input still to read.
TEST(DosSystem, FlushThenReadKeepsScriptedInput) {
  Rig r(Variant::Tav86, "xy");
  pc::Cpu c = regs(r, 0x0C01);
  r.m->dos.int21(c);
  EXPECT_EQ(c.al(), 'x');
  EXPECT_EQ(r.output(), "x");
  c = regs(r, 0x0C02);
  r.m->dos.int21(c);
  EXPECT_EQ(c.al(), 0);
  c = regs(r, 0x0C08);
  r.m->dos.int21(c);
  EXPECT_EQ(c.al(), 'y');
}

// Interrupt 20h and function 00h end the program with status 0.
TEST(DosSystem, Interrupt20hAndFunction00hEndTheProgram) {
  for (const std::vector<uint8_t>& code : {std::vector<uint8_t>{0xCD, 0x20, 0xC3},
                                           std::vector<uint8_t>{0xB4, 0x00, 0xCD, 0x21, 0xC3}}) {
    Rig r;
    const auto res = run_code(r, code);
    EXPECT_TRUE(res.stopped);
    EXPECT_EQ(res.status, 0);
  }
}

}  // namespace
}  // namespace tav::test
