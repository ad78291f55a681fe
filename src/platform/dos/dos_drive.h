// The sandbox of the DOS file services: DOS names checked and turned into host names, and a
// drive's directories opened one level at a time, never through a link nor above its root.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "platform/dos/dos.h"

namespace pc::drive {

// The error codes DOS returns in AX (with the carry flag set).
enum Error : uint16_t {
  kOk = 0,
  kBadFunction = 0x01,
  kNoFile = 0x02,
  kNoPath = 0x03,
  kTooMany = 0x04,
  kDenied = 0x05,
  kBadHandle = 0x06,
  kBadAccess = 0x0C,
  kBadDrive = 0x0F,
  kCurrentDir = 0x10,
  kNotSame = 0x11,
  kNoMore = 0x12,
};

uint8_t upper(uint8_t c);
// A byte DOS takes into a file name: letters, digits and a few marks. Blanks, separators, path
// characters, dots, wildcards, control and non-ASCII bytes are not.
bool name_char(uint8_t c);
// CON, PRN, NUL and the other device names, whatever the extension.
bool is_device(const Name11& n);
// Checks a name in FCB form and upper-cases it: a non-empty name field, each field its name
// bytes and then blanks only ('?' counts as a name byte when `wild`), no device name.
bool check_name(Name11& n, bool wild);
// "NAME.EXT", or "NAME" for a blank extension.
std::string host_text(const Name11& n);
// The FCB form of a host directory entry's name when it is a DOS name (at most 8 name and 3
// extension characters of DOS's, one dot at most), upper-cased.
bool from_host(const char* host, Name11& n);
// Whether `name` fits `pattern`, in which '?' stands for any byte.
bool matches(const Name11& pattern, const Name11& name);
// One path component ("NAME.EXT") in FCB form; with `wild`, '*' fills its field with '?'.
// False for a component that is empty, overlong or holds a byte no DOS name may hold.
bool component(const std::string& text, bool wild, Name11& n);

// An open host directory, closed when it goes.
class Dir {
 public:
  Dir() = default;
  explicit Dir(int fd) : fd_(fd) {}
  Dir(Dir&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
  Dir& operator=(Dir&& o) noexcept;
  ~Dir();
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
};

struct Entry {
  Name11 name;
  std::string host;  // the name on the host
  bool is_dir = false;
  bool read_only = false;
  uint64_t size = 0;
  time_t mtime = 0;
};
// The entries of a directory that have DOS names: regular files and directories (never a
// link), in the order of their DOS names. Of host names that differ only in case, the
// upper-case spelling stands for the file, else the first in byte order. Each host entry read
// counts as work of the program (so Ctrl-C and the instruction limit see a program that
// fills a directory and searches it over and over).
std::vector<Entry> list(const Dos& d, int dirfd);
// The entry named n (no wildcards) of the directory; false when there is none.
bool find(const Dos& d, int dirfd, const Name11& n, Entry& e);
// The directory of `drive` that `dirs` leads to from the drive's root; false when the drive
// is not mapped or a directory on the way is missing.
bool open_dir(const Dos& d, uint8_t drive, const std::vector<Name11>& dirs, Dir& out);

// A path as a handle function names it: the drive, the directories from its root, and the
// last component (absent for "C:", "\" or a path ending in ".." or ".").
struct Path {
  uint8_t drive = 0;
  std::vector<Name11> dirs;
  Name11 name{};
  bool has_name = false;
};
// Parses a path (drive letter, "\" or "/" separators, "." and "..") relative to the current
// drive and directory. The last component may hold wildcards when `wild`. Returns kOk,
// kBadDrive or kNoPath; ".." never climbs above the root.
uint16_t parse_path(const Dos& d, const std::string& text, bool wild, Path& p);
// The zero-terminated text at seg:off, at most `max` bytes before the zero; false when longer.
bool read_asciiz(const Memory& m, uint16_t seg, uint16_t off, size_t max, std::string& out);

// DOS date and time words for a host time, and back (1 January 1980 for earlier times).
void date_time(time_t t, uint16_t& date, uint16_t& time);
time_t host_time(uint16_t date, uint16_t time);

}  // namespace pc::drive
