// DOS's access rules as the DOS layer keeps them itself, whoever runs the program: read-only
// files and files with another host link under every function that writes, and the "." and
// ".." entries that searches list in every directory but a drive's root.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/dos/dos_drive.h"
#include "support/dos_rig.h"
#include "support/rig.h"
#include "support/temp_dir.h"

namespace tav::test {
namespace {

namespace fs = std::filesystem;

constexpr uint16_t kPath = 0x2000, kPath2 = 0x2100, kBuf = 0x3000, kFcb = 0x3400, kDta = 0x3800;

// A machine on a drive directory, with calls that give AX and the carry flag, and failures
// collected as text (so that a forked child can hand them back).
struct Access : DosCalls {
  std::vector<std::string> failures;
  explicit Access(const fs::path& drive) : DosCalls(drive, {}, kDta) {}
  // A handle call; AX, or the error with 10000h added.
  static uint32_t result(pc::Cpu c) { return c.ax() | ((c.flags & pc::CF) ? 0x10000u : 0u); }
  uint32_t on(uint8_t ah, const std::string& p, uint8_t al = 0, uint16_t cx = 0) {
    put(kPath, p + std::string(1, '\0'));
    return result(call(ah, al, 0, cx, kPath));
  }
  uint32_t rename(const std::string& from, const std::string& to) {
    put(kPath, from + std::string(1, '\0'));
    put(kPath2, to + std::string(1, '\0'));
    return result(call(0x56, 0, 0, 0, kPath, kPath2));
  }
  uint32_t write(uint16_t h, const std::string& s) {
    put(kBuf, s);
    return result(call(0x40, 0, h, uint16_t(s.size()), kBuf));
  }
  // An FCB call on the FCB at kFcb (made unopened for `name11` first unless empty); AL.
  uint8_t fcb(uint8_t ah, const std::string& name11 = "", uint16_t cx = 0) {
    if (!name11.empty()) {
      put(kFcb, std::string(1, '\0') + name11 + std::string(25, '\0'));
    }
    return call(ah, 0, 0, cx, kFcb).al();
  }
  void expect(bool ok, const std::string& what) {
    if (!ok) failures.push_back(what);
  }
  void expect_eq(uint32_t got, uint32_t want, const std::string& what) {
    char b[64];
    std::snprintf(b, sizeof b, ": %X, not %X", got, want);
    expect(got == want, what + b);
  }
};

struct FileState {
  std::string bytes;
  mode_t mode;
  int64_t mtime_ns;
};
FileState state(const fs::path& p) {
  struct stat st {};
  ::lstat(p.c_str(), &st);
  return {slurp(p), st.st_mode, int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}
bool same(const FileState& a, const FileState& b) {
  return a.bytes == b.bytes && a.mode == b.mode && a.mtime_ns == b.mtime_ns;
}

// Every function that writes, on a read-only file, refuses (handles: error 05h; FCBs: AL 1 for
// a record, FFh for a create, delete or rename), and the file stays as it was.
void check_read_only(Access& a, const fs::path& drive, const std::string& name,
                     const std::string& name11) {
  const std::string at = " (" + name + ")";
  a.put(kPath, name + std::string(1, '\0'));
  a.expect_eq(a.call(0x43, 0, 0, 0, kPath).cx(), 0x21, "4300h shows the read-only bit" + at);
  const FileState before = state(drive / name);
  a.expect_eq(a.on(0x3D, name, 1), 0x10005u, "3Dh for writing" + at);
  a.expect_eq(a.on(0x3D, name, 2), 0x10005u, "3Dh for reading and writing" + at);
  const uint32_t h = a.on(0x3D, name, 0);
  a.expect(h < 0x10000u, "3Dh for reading opens" + at);
  a.expect_eq(a.write(uint16_t(h), "x"), 0x10005u, "40h" + at);
  a.expect_eq(a.write(uint16_t(h), ""), 0x10005u, "40h truncation" + at);
  a.expect_eq(Access::result(a.call(0x57, 1, uint16_t(h), 0, (20 << 9) | (1 << 5) | 1)), 0x10005u,
              "5701h" + at);
  a.call(0x3E, 0, uint16_t(h), 0, 0);
  a.expect_eq(a.on(0x3C, name), 0x10005u, "3Ch over it" + at);
  a.expect_eq(a.on(0x41, name), 0x10005u, "41h" + at);
  a.expect_eq(a.rename("OTHER.TXT", name), 0x10005u, "56h onto it" + at);
  a.expect_eq(a.fcb(0x0F, name11), 0x00, "0Fh opens it" + at);
  a.put(kDta, std::string(128, 'w'));
  a.expect_eq(a.fcb(0x15), 0x01, "15h" + at);
  a.expect_eq(a.fcb(0x22), 0x01, "22h" + at);
  a.expect_eq(a.fcb(0x28, "", 1), 0x01, "28h" + at);
  a.expect_eq(a.fcb(0x28, "", 0), 0x01, "28h truncation" + at);
  a.expect_eq(a.fcb(0x10), 0x00, "10h" + at);
  a.expect_eq(a.fcb(0x16, name11), 0xFF, "16h over it" + at);
  a.expect_eq(a.fcb(0x13, name11), 0xFF, "13h" + at);
  a.put(kFcb,
        std::string("\0OTHER   TXT", 12) + std::string(5, '\0') + name11 + std::string(9, '\0'));
  a.expect_eq(a.fcb(0x17), 0xFF, "17h onto it" + at);
  a.expect(same(state(drive / name), before), "the file stays as it was" + at);
  a.expect(fs::exists(drive / "OTHER.TXT"), "the other file stays" + at);
}

// The cases of read-only files, run by whoever runs the test.
std::vector<std::string> read_only_failures(const fs::path& drive) {
  spit(drive / "RO.TXT", "keep");
  spit(drive / "OTHER.TXT", "other");
  Access a(drive);
  // Made read-only by 4301h, and by 3Ch with attribute 01h: the handle 3Ch gives still
  // writes, as DOS's does; the rules hold from the next open on.
  a.expect(a.on(0x43, "RO.TXT", 1, 0x01) < 0x10000u, "4301h sets the bit");
  const uint32_t h = a.on(0x3C, "RC.TXT", 0, 0x01);
  a.expect(h < 0x10000u, "3Ch with attribute 01h creates");
  a.expect_eq(a.write(uint16_t(h), "made"), 4, "the created handle writes");
  a.call(0x3E, 0, uint16_t(h), 0, 0);
  check_read_only(a, drive, "RO.TXT", "RO      TXT");
  check_read_only(a, drive, "RC.TXT", "RC      TXT");
  a.expect(slurp(drive / "RO.TXT") == "keep" && slurp(drive / "RC.TXT") == "made", "contents");
  // Cleared, the bit no longer stands in the way.
  a.expect(a.on(0x43, "RO.TXT", 1, 0x00) < 0x10000u, "4301h clears the bit");
  const uint32_t w = a.on(0x3D, "RO.TXT", 2);
  a.expect(w < 0x10000u, "3Dh for writing once the bit is clear");
  a.expect_eq(a.write(uint16_t(w), "K"), 1, "40h once the bit is clear");
  a.call(0x3E, 0, uint16_t(w), 0, 0);
  a.expect(slurp(drive / "RO.TXT") == "Keep", "written once the bit is clear");
  return a.failures;
}

std::string joined(const std::vector<std::string>& v) {
  std::string s;
  for (const std::string& x : v) s += x + "\n";
  return s;
}

// Root is bound by no host permission, so the layer's own checks are all that refuse these
// writes; an ordinary user is refused by both. The cases run as the test's user and, when
// that is root (as in CI), once more in a child that has become an ordinary user.
TEST(DosAccess, ReadOnlyFilesRefuseEveryWriteAsRootAndAsAnOrdinaryUser) {
  {
    TempDir tmp;
    const std::vector<std::string> f = read_only_failures(tmp.path);
    EXPECT_TRUE(f.empty()) << "as uid " << ::geteuid() << ":\n" << joined(f);
  }
  if (::geteuid() != 0) return;
  TempDir tmp;
  constexpr uid_t kNobody = 65534;
  ASSERT_EQ(::chown(tmp.path.c_str(), kNobody, kNobody), 0);
  int pipe_fd[2];
  ASSERT_EQ(::pipe(pipe_fd), 0);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::close(pipe_fd[0]);
    if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)
      ::_exit(77);
    const std::string text = joined(read_only_failures(tmp.path));
    if (::write(pipe_fd[1], text.data(), text.size()) < 0) ::_exit(2);
    ::_exit(text.empty() ? 0 : 1);
  }
  ::close(pipe_fd[1]);
  std::string text;
  char buf[512];
  for (ssize_t n; (n = ::read(pipe_fd[0], buf, sizeof buf)) > 0;) text.append(buf, size_t(n));
  ::close(pipe_fd[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_NE(WEXITSTATUS(status), 77) << "could not become user " << kNobody;
  EXPECT_EQ(WEXITSTATUS(status), 0) << "as uid " << kNobody << ":\n" << text;
}

// A hard link planted in the drive names a file that lives outside it too: nothing the
// program does may write, truncate, restamp or change the mode of that file. Reading it is
// allowed, and so is deleting the drive's name for it.
TEST(DosAccess, AFileWithAnotherHostLinkIsNeverWritten) {
  TempDir tmp;
  const fs::path drive = tmp.path / "drive";
  fs::create_directory(drive);
  spit(tmp.path / "SECRET.TXT", "outside");
  spit(drive / "OTHER.TXT", "other");
  fs::create_hard_link(tmp.path / "SECRET.TXT", drive / "LINKED.TXT");
  const FileState before = state(tmp.path / "SECRET.TXT");
  Access a(drive);
  a.expect_eq(a.on(0x3D, "LINKED.TXT", 1), 0x10005u, "3Dh for writing");
  a.expect_eq(a.on(0x3D, "LINKED.TXT", 2), 0x10005u, "3Dh for reading and writing");
  const uint32_t h = a.on(0x3D, "LINKED.TXT", 0);
  a.expect(h < 0x10000u, "3Dh for reading");
  a.expect_eq(Access::result(a.call(0x3F, 0, uint16_t(h), 100, kBuf)), 7, "3Fh reads it");
  a.expect_eq(Access::result(a.call(0x57, 1, uint16_t(h), 0, (20 << 9) | (1 << 5) | 1)), 0x10005u,
              "5701h");
  a.call(0x3E, 0, uint16_t(h), 0, 0);
  a.expect_eq(a.on(0x3C, "LINKED.TXT"), 0x10005u, "3Ch over it");
  a.expect_eq(a.on(0x43, "LINKED.TXT", 1, 0x01), 0x10005u, "4301h");
  a.expect_eq(a.rename("OTHER.TXT", "LINKED.TXT"), 0x10005u, "56h onto it");
  a.expect_eq(a.fcb(0x16, "LINKED  TXT"), 0xFF, "16h over it");
  a.expect_eq(a.fcb(0x0F, "LINKED  TXT"), 0x00, "0Fh opens it for reading");
  a.expect_eq(a.fcb(0x14), 0x03, "14h reads it");
  a.put(kDta, std::string(128, 'w'));
  a.expect_eq(a.fcb(0x15), 0x01, "15h");
  a.expect_eq(a.fcb(0x28, "", 0), 0x01, "28h truncation");
  a.fcb(0x10);
  a.put(kFcb, std::string("\0OTHER   TXT", 12) + std::string(5, '\0') + "LINKED  TXT" +
                  std::string(9, '\0'));
  a.expect_eq(a.fcb(0x17), 0xFF, "17h onto it");
  EXPECT_TRUE(a.failures.empty()) << joined(a.failures);
  EXPECT_TRUE(same(state(tmp.path / "SECRET.TXT"), before));
  // Deleting the drive's name leaves the file outside.
  EXPECT_LT(a.on(0x41, "LINKED.TXT"), 0x10000u);
  EXPECT_TRUE(same(state(tmp.path / "SECRET.TXT"), before));
}

// Find first and next (attribute 10h) and an extended FCB's search (attribute 10h) list "."
// and ".." first in a subdirectory, as DOS does, and not in a drive's root; without the
// directory attribute neither lists directories at all.
TEST(DosAccess, SearchesListDotEntriesOutsideTheRoot) {
  TempDir tmp;
  fs::create_directories(tmp.path / "SUB" / "INNER");
  spit(tmp.path / "R.TXT", "r");
  spit(tmp.path / "SUB" / "A.TXT", "a");
  Access a(tmp.path);
  // Names find first and next give for a pattern, with the attribute byte of each.
  auto find = [&a](const std::string& pattern, uint16_t attr) {
    std::vector<std::string> out;
    for (uint32_t r = a.on(0x4E, pattern, 0, attr); r < 0x10000u;
         r = Access::result(a.call(0x4F, 0, 0, 0, 0)))
      out.push_back(std::string(a.get(kDta + 30, 13).c_str()) +
                    (a.get(kDta + 21, 1)[0] & 0x10 ? "/" : ""));
    return out;
  };
  // The same through FCB search, the FCB extended with attribute `attr` when it is not 0.
  auto search = [&a](const std::string& name11, uint8_t attr) {
    std::vector<std::string> out;
    const std::string ext = attr ? std::string("\xFF\0\0\0\0\0", 6) + char(attr) : "";
    a.put(kFcb, ext + std::string(1, '\0') + name11 + std::string(25, '\0'));
    for (uint8_t fn = 0x11; a.fcb(fn) == 0; fn = 0x12) {
      const std::string e = a.get(uint16_t(kDta + ext.size()), 13);
      pc::Name11 n;
      std::memcpy(n.data(), e.data() + 1, 11);
      out.push_back(pc::drive::host_text(n) + (e[12] & 0x10 ? "/" : ""));
    }
    return out;
  };
  using V = std::vector<std::string>;
  const std::string all(11, '?');
  EXPECT_EQ(find("*.*", 0x10), (V{"R.TXT", "SUB/"}));
  EXPECT_EQ(search(all, 0x10), (V{"R.TXT", "SUB/"}));
  EXPECT_EQ(find("SUB\\*.*", 0x10), (V{"./", "../", "A.TXT", "INNER/"}));
  EXPECT_EQ(find("SUB\\*.*", 0x00), (V{"A.TXT"}));
  EXPECT_EQ(find("SUB\\*.TXT", 0x10), (V{"A.TXT"}));
  EXPECT_EQ(find("SUB\\INNER\\*.*", 0x16), (V{"./", "../"}));
  EXPECT_EQ(find("SUB\\INNER\\*.*", 0x00), V{});
  // From inside the subdirectory, relative patterns and FCB searches alike.
  EXPECT_LT(a.on(0x3B, "SUB"), 0x10000u);
  EXPECT_EQ(find("*.*", 0x10), (V{"./", "../", "A.TXT", "INNER/"}));
  EXPECT_EQ(find("????????", 0x10), (V{"./", "../", "INNER/"}));
  EXPECT_EQ(search(all, 0x10), (V{"./", "../", "A.TXT", "INNER/"}));
  EXPECT_EQ(search(all, 0x00), (V{"A.TXT"}));
  EXPECT_EQ(search(all, 0x02), (V{"A.TXT"}));
  EXPECT_EQ(find("..\\*.*", 0x10), (V{"R.TXT", "SUB/"}));
  // The dot entries are found, never opened, made or removed by those names.
  EXPECT_EQ(a.on(0x3D, "."), 0x10002u);
  EXPECT_EQ(a.fcb(0x0F, ".          "), 0xFF);
  EXPECT_EQ(a.fcb(0x13, "..         "), 0xFF);
  EXPECT_TRUE(fs::is_directory(tmp.path / "SUB" / "INNER"));
}

}  // namespace
}  // namespace tav::test
