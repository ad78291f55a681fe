// The console, keyboard and printer operators, and the host console's keys, output and printer.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/host/host_console.h"
#include "platform/host/terminal.h"
#include "support/rig.h"

namespace tav::test {
namespace {

using namespace std::string_literals;

struct TavCase {
  const char* source;
  std::string output;
  Items stack;
};

TEST(ConsoleOps, TypeOperators) {
  const TavCase cases[] = {
      {"('AB'TT)", "ABAB", {"AB"}},                // T keeps the item
      {"('AB'TL)", "AB", {}},                      // TL lifts it
      {"(''T)", "", {""}},                         // an empty item writes nothing
      {"('HELLO'pt)", "HELLO", {"HELLO"}},         // p then t types an item in place
      {"('HELLO'pL0t)", "", {"HELLO"}},            // count 0: nothing; both operands lifted
      {"('\xFF\x07\r\n'TL)", "\xFF\x07\r\n", {}},  // any byte, FFh too, unchanged
  };
  for (const TavCase& c : cases) {
    SCOPED_TRACE(c.source);
    Rig r;
    const auto res = r.run_tav(c.source);
    EXPECT_FALSE(res.stopped);
    EXPECT_EQ(r.output(), c.output);
    EXPECT_EQ(r.stack(), c.stack);
    EXPECT_EQ(r.error_site(), 0);
  }
}

TEST(ConsoleOps, ByteFFIsWrittenAndAWaitingKeyStays) {
  Rig r(Variant::Tav86, "k");
  r.push("\xFF");
  r.op(Rt::op_T);
  EXPECT_EQ(r.output(), "\xFF");
  EXPECT_TRUE(r.con.key_waiting());
}

TEST(ConsoleOps, TypeAndPrintFromMemoryWrapInTheSegment) {
  for (Rt op : {Rt::op_t, Rt::op_W}) {
    Rig r;
    r.m->mem.write_block(0x7000, 0xFFFE, reinterpret_cast<const uint8_t*>("XY"), 2);
    r.m->mem.write8(0x7000, 0, 'Z');
    r.m->mem.write8(0x8000, 0xFFFE, '!');  // the next segment's bytes are not reached
    r.push(w(0xFFFE) + w(0x7000));
    r.push(w(3));
    r.op(op);
    EXPECT_EQ(op == Rt::op_t ? r.output() : r.con.printed(), "XYZ");
    EXPECT_EQ(op == Rt::op_t ? r.con.printed() : r.output(), "");
    EXPECT_EQ(r.stack(), Items{});
  }
}

TEST(ConsoleOps, BadAddressItemEndsWithAnErrorAndStays) {
  for (Rt op : {Rt::op_t, Rt::op_W}) {
    Rig r;
    r.push("abc");
    r.push(w(2));
    r.op(op);
    EXPECT_EQ(r.output() + r.con.printed(), "");
    EXPECT_EQ(r.stack(), Items{"abc"});  // the count is lifted, the address item stays
    EXPECT_EQ(r.error_site(), error_place(Rt::address_segment, 0));
  }
}

TEST(ConsoleOps, TypeGoesThroughOutputChar) {
  Rig r;
  r.m->set_word(r.m->lay.output_char, routine_address(Rt::no_op));
  r.run_tav("('AB'TL'CD'pt)");
  EXPECT_EQ(r.output(), "");
  EXPECT_EQ(r.stack(), Items{"CD"});
}

TEST(ConsoleOps, PrinterOutput) {
  Rig r;
  r.run_tav("('PRN'pW'\xFF\r\n'pW)");
  EXPECT_EQ(r.con.printed(), "PRN\xFF\r\n");
  EXPECT_EQ(r.output(), "");
}

TEST(ConsoleOps, ReadKeyAndKeyTest) {
  // R gives the key without echo; for an extended key (0, then its code) the code; the key
  // test takes nothing, so R after it reads the waiting key.
  Rig r(Variant::Tav86, "A\0H"s + "Q");
  r.run_tav("(RR(`R;'none'))");
  EXPECT_EQ(r.stack(), (Items{"A", "H", "Q"}));
  EXPECT_EQ(r.output(), "");
  Rig none;
  EXPECT_FALSE(none.op(Rt::op_keytest));
  EXPECT_EQ(none.stack(), Items{});
}

TEST(ConsoleOps, ReadKeyWithAFullPdlStopsBeforeTakingTheKey) {
  Rig r(Variant::Tav86, "k", Rig::top(0x0F10 + 0x1800));
  const uint16_t limit = pdl::pdl_limit(*r.m);
  r.push(std::string(size_t(limit - 6 - r.m->lay.first_item), 'x'));  // ends at limit - 4
  EXPECT_EQ(r.op_status(Rt::op_R), 2);
  EXPECT_EQ(r.output(), "\r\nPD ovfl");
  EXPECT_TRUE(r.con.key_waiting());
}

// ---- the host console, on pipes ----

struct Pipe {
  int fd[2];
  Pipe() { EXPECT_EQ(::pipe(fd), 0); }
  ~Pipe() { close_all(); }
  void put(const std::string& s) {
    EXPECT_EQ(::write(fd[1], s.data(), s.size()), ssize_t(s.size()));
  }
  void close_write() {
    if (fd[1] >= 0) ::close(fd[1]);
    fd[1] = -1;
  }
  void close_all() {
    close_write();
    if (fd[0] >= 0) ::close(fd[0]);
    fd[0] = -1;
  }
  // What has arrived at the read end so far.
  std::string drain() {
    std::string s;
    char buf[256];
    struct pollfd p = {fd[0], POLLIN, 0};
    while (::poll(&p, 1, 0) > 0) {
      ssize_t n = ::read(fd[0], buf, sizeof buf);
      if (n <= 0) break;
      s.append(buf, size_t(n));
    }
    return s;
  }
};

std::vector<int> keys_of(pc::HostConsole& con) {
  std::vector<int> k;
  for (int c; (c = con.read_key()) >= 0;) k.push_back(c);
  return k;
}

TEST(HostConsole, PipeLineEndsAreEnter) {
  Pipe in, out;
  pc::HostConsole con("tav.prn", in.fd[0], out.fd[1]);
  EXPECT_FALSE(con.is_terminal());
  in.put("a\nb\r\nc\rd\x03\x7f");
  in.close_write();
  EXPECT_EQ(keys_of(con), (std::vector<int>{'a', 13, 'b', 13, 'c', 13, 'd', 3, 0x7f}));
  EXPECT_TRUE(con.input_ended());
  EXPECT_FALSE(con.key_waiting());
}

TEST(HostConsole, CarriageReturnAndLineFeedInSeparateWrites) {
  Pipe in, out;
  pc::HostConsole con("tav.prn", in.fd[0], out.fd[1]);
  in.put("x\r");
  EXPECT_EQ(con.read_key(), 'x');
  EXPECT_EQ(con.read_key(), 13);
  EXPECT_FALSE(con.key_waiting());
  in.put("\ny");
  EXPECT_TRUE(con.key_waiting());  // the line feed of CR LF is no key; y is
  EXPECT_EQ(con.read_key(), 'y');
}

TEST(HostConsole, OutputIsWrittenBeforeInputIsWaitedFor) {
  Pipe in, out;
  pc::HostConsole con("tav.prn", in.fd[0], out.fd[1]);
  con.write(reinterpret_cast<const uint8_t*>("\r\nTAV86> "), 9);
  con.write(0xFF);
  in.put("k");
  EXPECT_EQ(con.read_key(), 'k');
  EXPECT_EQ(out.drain(), "\r\nTAV86> \xFF");
}

TEST(HostConsole, InterruptEndsAWaitForAKey) {
  Pipe in, out;
  std::atomic<bool> flag{false};
  pc::HostConsole con("tav.prn", in.fd[0], out.fd[1]);
  con.set_interrupt(&flag);
  // A wait already under way is woken as the signal handler wakes it.
  std::thread t([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    flag = true;
    const char c = 1;
    EXPECT_EQ(::write(con.wake_fd(), &c, 1), 1);
  });
  int status = -1;
  try {
    con.read_key();
  } catch (const pc::Halt& h) {
    status = h.status;
  }
  t.join();
  EXPECT_EQ(status, 130);
  EXPECT_EQ(out.drain(), "^C\r\n");
}

TEST(HostConsole, TerminalKeysAreDecoded) {
  Pipe in, out;
  pc::HostConsole con("tav.prn", in.fd[0], out.fd[1]);
  con.decode_as_terminal(true);
  in.put("\x1b[A\x7f\r\x1b[3~z\x1b");
  in.close_write();
  EXPECT_EQ(keys_of(con), (std::vector<int>{0, 0x48, 8, 13, 0, 0x53, 'z', 0x1b}));
}

TEST(HostConsole, PrinterAppendsToItsFile) {
  const auto dir =
      std::filesystem::temp_directory_path() / ("tav-con-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string path = (dir / "tav.prn").string();
  std::filesystem::remove(path);
  for (const char* text : {"AB", "C\xFF"}) {
    pc::HostConsole con(path, 0, 1);
    for (const char* p = text; *p; ++p) con.print(uint8_t(*p));
  }
  std::ifstream f(path, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(f), {}), "ABC\xFF");
  std::filesystem::remove_all(dir);
}

// A printer file that cannot be opened loses the printed bytes: the run ends with one line on
// standard error and status 1, and later bytes are dropped without another line.
TEST(HostConsole, PrinterThatCannotBeOpenedEndsTheRun) {
  testing::internal::CaptureStderr();
  {
    pc::HostConsole con("/nonexistent-tav-dir/tav.prn", 0, 1);
    try {
      con.print('a');
      ADD_FAILURE() << "the first byte did not end the run";
    } catch (const pc::Halt& h) {
      EXPECT_EQ(h.status, pc::kExitHostError);
    }
    EXPECT_TRUE(con.output_failed());
    con.print('b');
    con.flush();
  }
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("/nonexistent-tav-dir/tav.prn"), std::string::npos);
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1);
}

// ---- terminal key sequences ----

TEST(KeyDecoder, SequencesBecomeDosKeys) {
  struct Case {
    std::string bytes;
    std::vector<int> keys;
  };
  const Case cases[] = {
      {"\x1b[A", {0, 0x48}},
      {"\x1b[B", {0, 0x50}},
      {"\x1b[C", {0, 0x4D}},
      {"\x1b[D", {0, 0x4B}},
      {"\x1bOA", {0, 0x48}},
      {"\x1b[H", {0, 0x47}},
      {"\x1b[F", {0, 0x4F}},
      {"\x1b[1~", {0, 0x47}},
      {"\x1b[4~", {0, 0x4F}},
      {"\x1b[2~", {0, 0x52}},
      {"\x1b[3~", {0, 0x53}},
      {"\x1b[5~", {0, 0x49}},
      {"\x1b[6~", {0, 0x51}},
      {"\x1bOP", {0, 0x3B}},
      {"\x1bOS", {0, 0x3E}},
      {"\x1b[[A", {0, 0x3B}},
      {"\x1b[15~", {0, 0x3F}},
      {"\x1b[21~", {0, 0x44}},
      {"\x1b[23~", {0, 0x85}},
      {"\x1b[24~", {0, 0x86}},
      {"\x1b[1;5D", {0, 0x73}},
      {"\x1b[1;2P", {0, 0x54}},
      {"\x1b[15;3~", {0, 0x6C}},
      {"\x1b[5;5~", {0, 0x84}},
      {"\r", {0x0D}},
      {"\x7f", {8}},
      {"\b", {8}},
      {"ab", {'a', 'b'}},
      {"\x1b", {0x1b}},
      {"\x1bx", {0x1b, 'x'}},
      {"\x1b\x1b[A", {0x1b, 0, 0x48}},
      {"\x1b[99~q", {'q'}},
      {"\x1b[?1;2cq", {'q'}},
      {"\x1b[", {0x1b, '['}},
      {"\x1b[" + std::string(40, '1') + "~q", {'q'}},  // far too long: dropped whole
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    pc::KeyDecoder d;
    std::vector<int> got;
    for (char b : c.bytes) {
      d.feed(uint8_t(b));
      while (d.has_key()) got.push_back(d.pop());
    }
    if (d.in_sequence()) d.timeout();
    while (d.has_key()) got.push_back(d.pop());
    EXPECT_EQ(got, c.keys);
  }
}

}  // namespace
}  // namespace tav::test
