// DOS names, paths and directories on the host, kept inside the directory a drive maps to.
#include "platform/dos/dos_drive.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace pc::drive {

uint8_t upper(uint8_t c) { return c >= 'a' && c <= 'z' ? uint8_t(c - 0x20) : c; }

bool name_char(uint8_t c) {
  c = upper(c);
  if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  // strchr also finds the terminating zero of its string, so without the test for 0 a zero byte
  // would pass as a name character.
  return c != 0 && std::strchr("!#$%&'()-@^_`{}~", c) != nullptr;
}

bool is_device(const Name11& n) {
  static constexpr const char* kDevices[] = {"CON",  "PRN",  "AUX",  "NUL",  "COM1", "COM2",
                                             "COM3", "COM4", "LPT1", "LPT2", "LPT3", "CLOCK$"};
  std::string base(n.begin(), n.begin() + 8);
  while (!base.empty() && base.back() == ' ') base.pop_back();
  for (char& c : base) c = char(upper(uint8_t(c)));
  for (const char* dev : kDevices)
    if (base == dev) return true;
  return false;
}

namespace {

// One blank-padded field: its bytes (name bytes, '?' when wild) and then only blanks.
bool check_field(uint8_t* f, size_t len, bool wild, bool& empty) {
  // Blanks are trimmed from the end only, so one inside the field, as in "A B", reaches name_char
  // and is refused. An all-blank field passes with `empty` set, and the caller decides whether
  // that is allowed.
  size_t end = len;
  while (end > 0 && f[end - 1] == ' ') --end;
  empty = end == 0;
  for (size_t i = 0; i < end; ++i) {
    if (!name_char(f[i]) && !(wild && f[i] == '?')) return false;
    f[i] = upper(f[i]);
  }
  return true;
}

}  // namespace

bool check_name(Name11& n, bool wild) {
  bool base_empty, ext_empty;
  if (!check_field(n.data(), 8, wild, base_empty) || base_empty) return false;
  if (!check_field(n.data() + 8, 3, wild, ext_empty)) return false;
  return !is_device(n);
}

std::string host_text(const Name11& n) {
  std::string s;
  for (size_t i = 0; i < 8 && n[i] != ' '; ++i) s.push_back(char(n[i]));
  if (n[8] != ' ') {
    s.push_back('.');
    for (size_t i = 8; i < 11 && n[i] != ' '; ++i) s.push_back(char(n[i]));
  }
  return s;
}

bool component(const std::string& text, bool wild, Name11& n) {
  n.fill(' ');
  size_t i = 0, j = 0;
  auto field = [&](size_t at, size_t len) {
    size_t k = 0;
    for (; i < text.size() && text[i] != '.'; ++i) {
      const uint8_t c = upper(uint8_t(text[i]));
      // This test comes before the one for '*', so anything after a full field is refused, even a
      // star: "**" fails at its second star.
      if (k >= len) return false;  // an overlong field is refused, not cut short
      if (wild && c == '*') {
        while (k < len) n[at + k++] = '?';
        continue;
      }
      if (!name_char(c) && !(wild && c == '?')) return false;
      n[at + k++] = c;
    }
    j = k;
    return true;
  };
  if (!field(0, 8) || j == 0) return false;
  // A dot with nothing after it is accepted, so "NAME." gives the same result as "NAME". A second
  // dot stops the extension field early, leaves i short of the end and fails the last test.
  if (i < text.size()) {
    ++i;  // the dot
    if (!field(8, 3)) return false;
  }
  return i == text.size() && !is_device(n);
}

bool from_host(const char* host, Name11& n) {
  const std::string s = host;
  if (s == "." || s == ".." || s.empty() || s.size() > 12) return false;
  if (s.find('.') != std::string::npos && s.find('.') != s.rfind('.')) return false;
  // component would take "NAME." as NAME, a name that host_text never turns back into the one on
  // the host.
  if (s.front() == '.' || s.back() == '.') return false;
  if (s.find_first_of("?*") != std::string::npos) return false;
  return component(s, false, n);
}

bool matches(const Name11& pattern, const Name11& name) {
  for (size_t i = 0; i < 11; ++i)
    if (pattern[i] != '?' && pattern[i] != name[i]) return false;
  return true;
}

Dir& Dir::operator=(Dir&& o) noexcept {
  if (this != &o) {
    if (fd_ >= 0) ::close(fd_);
    // The source is left with -1, so its destructor does not close the descriptor that now belongs
    // here.
    fd_ = std::exchange(o.fd_, -1);
  }
  return *this;
}

Dir::~Dir() {
  if (fd_ >= 0) ::close(fd_);
}

std::vector<Entry> list(const Dos& d, int dirfd) {
  std::vector<Entry> out;
  // closedir closes the descriptor given to fdopendir, so a duplicate is used and dirfd stays open
  // for the caller. The duplicate shares its read position with dirfd, hence the rewind before
  // reading.
  const int fd = ::dup(dirfd);
  if (fd < 0) return out;
  DIR* dir = ::fdopendir(fd);
  if (!dir) {
    ::close(fd);
    return out;
  }
  ::rewinddir(dir);
  uint64_t read = 0;
  while (const dirent* e = ::readdir(dir)) {
    ++read;
    Entry en;
    if (!from_host(e->d_name, en.name)) continue;
    struct stat st;
    // The link itself is examined, not its target, so the type test below drops it.
    if (::fstatat(dirfd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) continue;
    en.host = e->d_name;
    en.is_dir = S_ISDIR(st.st_mode);
    en.read_only = (st.st_mode & S_IWUSR) == 0;
    en.size = en.is_dir ? 0 : uint64_t(st.st_size);
    en.mtime = st.st_mtime;
    out.push_back(std::move(en));
  }
  ::closedir(dir);
  d.console->work(read);
  // By DOS name; among equal DOS names the one to keep comes first.
  std::sort(out.begin(), out.end(), [](const Entry& a, const Entry& b) {
    // unique removes only neighbours and keeps the first of them, so equal names must be sorted
    // together with the preferred one in front. Of "foo", "Foo" and "FOO", "FOO" stays; without it
    // "Foo" does, as 'F' sorts before 'f'.
    if (a.name != b.name) return a.name < b.name;
    const bool au = host_text(a.name) == a.host, bu = host_text(b.name) == b.host;
    if (au != bu) return au;
    return a.host < b.host;
  });
  out.erase(std::unique(out.begin(), out.end(),
                        [](const Entry& a, const Entry& b) { return a.name == b.name; }),
            out.end());
  return out;
}

bool find(const Dos& d, int dirfd, const Name11& n, Entry& e) {
  // Searching the list rather than asking the host for the name finds files spelled in lower case,
  // and settles duplicates as a directory listing does.
  for (Entry& x : list(d, dirfd))
    if (x.name == n) {
      e = std::move(x);
      return true;
    }
  return false;
}

bool open_dir(const Dos& d, uint8_t drive, const std::vector<Name11>& dirs, Dir& out) {
  const std::string root = d.drive_root(drive);
  if (root.empty()) return false;
  // The mapped root may itself be a link; O_NOFOLLOW applies only to the levels below it.
  Dir cur(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (cur.fd() < 0) return false;
  for (const Name11& n : dirs) {
    Entry e;
    if (!find(d, cur.fd(), n, e) || !e.is_dir) return false;
    // list has already left out links, but the entry could have been replaced since, so the open
    // refuses a link again.
    Dir next(::openat(cur.fd(), e.host.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (next.fd() < 0) return false;
    cur = std::move(next);
  }
  out = std::move(cur);
  return true;
}

uint16_t parse_path(const Dos& d, const std::string& text, bool wild, Path& p) {
  size_t i = 0;
  p = Path{};
  p.drive = d.current_drive;
  if (text.size() >= 2 && text[1] == ':') {
    const uint8_t letter = upper(uint8_t(text[0]));
    if (letter < 'A' || letter > 'Z' || !d.drive_mapped(uint8_t(letter - 'A'))) return kBadDrive;
    p.drive = uint8_t(letter - 'A');
    i = 2;
  }
  auto sep = [](char c) { return c == '\\' || c == '/'; };
  if (i < text.size() && sep(text[i])) {
    ++i;
  } else {
    // Each drive has its own current directory, so "D:X.C" starts from that of D: even while C: is
    // current.
    p.dirs = d.cwd[p.drive];
  }
  if (i == text.size()) return kOk;  // the drive's root or current directory itself
  for (;;) {
    size_t j = i;
    while (j < text.size() && !sep(text[j])) ++j;
    // Two separators in a row give an empty part, which component refuses, so the result is
    // kNoPath.
    const std::string part = text.substr(i, j - i);
    const bool last = j == text.size();
    if (part == ".") {
    } else if (part == "..") {
      if (p.dirs.empty()) return kNoPath;  // never above the root
      // ".." is resolved on the text alone: from A\B, "..\X.C" gives directory A and name X.C.
      // Whether the directories exist shows only in open_dir.
      p.dirs.pop_back();
    } else {
      Name11 n;
      if (!component(part, wild && last, n)) return kNoPath;
      if (last) {
        p.name = n;
        p.has_name = true;
        return kOk;
      }
      p.dirs.push_back(n);
    }
    if (last) return kOk;
    i = j + 1;
    if (i == text.size()) return kNoPath;  // a path that ends in a separator
  }
}

bool read_asciiz(const Memory& m, uint16_t seg, uint16_t off, size_t max, std::string& out) {
  out.clear();
  // The bound is inclusive so that a text of exactly `max` bytes still has its zero read. The
  // offset wraps within the segment.
  for (size_t k = 0; k <= max; ++k) {
    const uint8_t c = m.read8(seg, uint16_t(off + k));
    if (c == 0) return true;
    out.push_back(char(c));
  }
  return false;
}

void date_time(time_t t, uint16_t& date, uint16_t& time) {
  struct tm tm {};
  if (!::localtime_r(&t, &tm) || tm.tm_year < 80 || tm.tm_year > 80 + 127) {
    date = (0 << 9) | (1 << 5) | 1;  // 1 January 1980
    time = 0;
    return;
  }
  date = uint16_t(((tm.tm_year - 80) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
  // Seconds are kept in steps of two, so an odd second is lost: 13:45:31 becomes 6DAFh, which
  // reads back as 13:45:30.
  time = uint16_t((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2));
}

time_t host_time(uint16_t date, uint16_t time) {
  struct tm tm {};
  tm.tm_year = 80 + (date >> 9);
  tm.tm_mon = ((date >> 5) & 15) - 1;
  tm.tm_mday = date & 31;
  tm.tm_hour = time >> 11;
  tm.tm_min = (time >> 5) & 63;
  tm.tm_sec = (time & 31) * 2;
  // A negative value lets mktime work out whether daylight saving time applies. Fields out of
  // range are carried over rather than refused: a date word of 0 means month 0, day 0, which
  // becomes 30 November 1979.
  tm.tm_isdst = -1;
  return ::mktime(&tm);
}

}  // namespace pc::drive
