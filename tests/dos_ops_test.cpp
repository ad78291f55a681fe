// The DOS call operators K and k and the port operators i and o, and a TAV program that keeps
// a file through FCB calls.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "support/rig.h"
#include "support/temp_dir.h"

namespace tav::test {
namespace {

namespace fs = std::filesystem;

TEST(DosOps, KCallsDosAndPushesAlWhileKKeepsNothing) {
  Rig r;
  r.push(w(0x41));
  r.push(std::string("\x02\x01", 2));  // the second byte of the function item is ignored
  r.op(Rt::op_K);
  EXPECT_EQ(r.output(), "A");
  EXPECT_EQ(r.stack(), (std::vector<std::string>{w(0x41), w(0x41)}));  // address kept, AL on it

  Rig k;
  k.push("x");
  k.push(w(0x42));
  k.push(w(0x02));
  k.op(Rt::op_k);
  EXPECT_EQ(k.output(), "B");
  EXPECT_EQ(k.stack(), std::vector<std::string>{"x"});
  EXPECT_EQ(k.error_site(), 0);
}

TEST(DosOps, FourByteAddressGivesTheSegmentAndBadLengthsCallNothing) {
  Rig r;
  Machine& m = *r.m;
  m.mem.write_block(m.ws_seg, 0x10, reinterpret_cast<const uint8_t*>("HI$"), 3);
  r.push(w(0x10) + w(m.ws_seg));
  r.push(w(0x09));
  r.op(Rt::op_K);
  EXPECT_EQ(r.output(), "HI");
  EXPECT_EQ(r.stack().size(), 2u);

  for (Rt op : {Rt::op_K, Rt::op_k}) {
    Rig bad;
    bad.push("ABC");  // three bytes: no address item
    bad.push(w(0x02));
    bad.op(op);
    EXPECT_EQ(bad.output(), "");
    EXPECT_EQ(bad.stack(), std::vector<std::string>{"ABC"});  // function lifted, address stays
    EXPECT_NE(bad.error_site(), 0);
  }
}

// DOS's character output expands a tab to blanks up to the next multiple of 8 columns,
// counting from its last carriage return; function 02h then returns a blank in AL.
TEST(DosOps, DisplayFunctionsExpandTabsAsDosDoes) {
  Rig r;
  EXPECT_FALSE(r.run_tav("(9 2K 65 2k 9 2k 13 2k 66 2k 9 2k)").stopped);
  EXPECT_EQ(r.output(), "        A       \rB       ");
  EXPECT_EQ(r.stack(), (std::vector<std::string>{w(9), w(0x20)}));
  Rig s;
  Machine& m = *s.m;
  m.mem.write_block(m.ws_seg, 0, reinterpret_cast<const uint8_t*>("AB\tC$"), 5);
  s.push(w(0) + w(m.ws_seg));
  s.push(w(0x09));
  s.op(Rt::op_k);
  EXPECT_EQ(s.output(), "AB      C");
}

// A function the layer lacks fails as DOS fails an unknown one: carry set, AX = 0001h, so a
// program reading AL through K sees 01h, never the 00h of success. The warning hook names it,
// once however often it is called.
TEST(DosOps, FunctionsNotProvidedFailWithInvalidFunction) {
  Rig r;
  Machine& m = *r.m;
  std::vector<std::string> said;
  m.dos.warn = [&said](const std::string& s) { said.push_back(s); };
  pc::Cpu before = m.cpu;
  r.push(w(0x1234));
  r.push(w(0x5A));
  r.op(Rt::op_K);
  EXPECT_EQ(r.stack(), (std::vector<std::string>{w(0x1234), w(0x01)}));
  EXPECT_EQ(r.output(), "");
  // The program's registers are as they were: a DOS call leaves only the AL item.
  EXPECT_EQ(m.cpu.sp(), before.sp());
  EXPECT_EQ(m.cpu.ds(), before.ds());
  EXPECT_EQ(m.cpu.dx(), before.dx());

  pc::Cpu c = m.cpu;
  c.ax() = 0x5A77;
  c.flags &= uint16_t(~pc::CF);
  m.dos.int21(c);
  EXPECT_EQ(c.ax(), 0x0001);
  EXPECT_TRUE(c.flags & pc::CF);
  EXPECT_EQ(said, std::vector<std::string>{"DOS function 5Ah is not provided"});
}

// The faults that AL 00h for a missing function hid: every FCB call on a file that is not
// there reports FFh.
TEST(DosOps, FcbCallsOnAMissingFileAllFail) {
  TempDir drive;
  MachineOptions o;
  o.drive_dir = drive.path.string();
  Rig r(Variant::Tav86, {}, o);
  EXPECT_FALSE(r.run_tav("(0%'NOSUCH  DAT'| 0 pG|pG|pG|pG| | pL 'open 'TL 15K%!TL ' search "
                         "'TL 17K%!TL ' delete 'TL 19K%!TL pG14+ 16&S ' size 'TL 35K%!TL ' "
                         "rename 'TL 23K%!TL)")
                   .stopped);
  EXPECT_EQ(r.output(), "open FF search FF delete FF size FF rename FF");
}

// The drive byte an FCB open writes for drive 0 is the current drive (19h) plus one.
TEST(DosOps, OpenWritesTheDriveByteTheCurrentDriveNames) {
  TempDir drive;
  MachineOptions o;
  o.drive_dir = drive.path.string();
  Rig r(Variant::Tav86, {}, o);
  EXPECT_FALSE(r.run_tav("(0 25K%!TL ' 'TL 0%'NEW     DAT'| 0 pG|pG|pG|pG| | pL 22K%!TL ' 'TL "
                         "L pG%!TL)")
                   .stopped);
  EXPECT_EQ(r.output(), "02 00 03");
}

TEST(DosOps, PortsKeepTheLastByteWrittenAndUnwrittenOnesReadFF) {
  Rig r;
  r.push(std::string("\x61\x99", 2));  // only the first byte names the port
  r.op(Rt::op_i);
  EXPECT_EQ(r.top(), "\xFF");
  pdl::lift(*r.m);
  r.push(std::string("\x5A\x77", 2));  // only the first byte is written
  r.op(Rt::op_o);
  EXPECT_EQ(r.stack(), std::vector<std::string>{std::string("\x61\x99", 2)});
  r.op(Rt::op_i);
  EXPECT_EQ(r.top(), "\x5A");
  EXPECT_EQ(r.m->ports.in(0x99), 0xFF);  // the second byte was no port
  // Read, change and write back the same port: the port item is on top again.
  EXPECT_EQ(r.run_tav("(97 i\\1+o L 97 i)").stopped, false);  // port 97 (61h) holds 5Ah
  EXPECT_EQ(r.stack().back(), "\x5B");
  EXPECT_EQ(r.m->ports.in(0x61), 0x5B);
}

// The example program builds an FCB on the PDL, creates a file with K, writes three records,
// closes it, opens it again and reads the records back, showing each AL.
TEST(DosOps, TavProgramKeepsRecordsInAFileThroughItsOwnFcb) {
  TempDir drive;
  MachineOptions o;
  o.drive_dir = drive.path.string();
  Rig r(Variant::Tav86, {}, o);
  const fs::path examples = fs::path(TAV_SOURCE_DIR) / "examples";
  auto res = r.run_tav(slurp(examples / "records.tav"));
  EXPECT_FALSE(res.stopped) << res.status;
  EXPECT_EQ(r.output(), slurp(examples / "records.out"));
  EXPECT_EQ(slurp(drive.path / "RECORDS.DAT"), "RECORD ONE      RECORD TWO      RECORD THREE    ");
}

}  // namespace
}  // namespace tav::test
