// DOS keyboard flush, disk reset, interrupt vectors, and the date and time of the program.
#include <sys/time.h>

#include <ctime>

#include "platform/dos/dos_functions.h"

namespace pc {

namespace {

int64_t host_now_us() {
  struct timespec ts {};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  return int64_t(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

struct Local {
  struct tm tm;
  int64_t us;  // within the second
};

Local local_now(const Dos& d) {
  const int64_t t = (d.frozen_clock_us ? *d.frozen_clock_us : host_now_us()) + d.clock_offset_us;
  int64_t sec = t / 1000000, us = t % 1000000;
  if (us < 0) {
    us += 1000000;
    --sec;
  }
  Local l{};
  const time_t s = time_t(sec);
  ::localtime_r(&s, &l.tm);
  l.us = us;
  return l;
}

bool valid_date(int year, int month, int day) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (year < 1980 || year > 2099 || month < 1 || month > 12 || day < 1) return false;
  const bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
  return day <= kDays[month - 1] + (month == 2 && leap ? 1 : 0);
}

}  // namespace

DosTime dos_now(const Dos& d) {
  const Local l = local_now(d);
  return {l.tm.tm_year + 1900, l.tm.tm_mon + 1, l.tm.tm_mday, l.tm.tm_wday,
          l.tm.tm_hour,        l.tm.tm_min,     l.tm.tm_sec,  int(l.us / 10000)};
}

int64_t dos_day_us(const Dos& d) {
  const Local l = local_now(d);
  return ((int64_t(l.tm.tm_hour) * 60 + l.tm.tm_min) * 60 + l.tm.tm_sec) * 1000000 + l.us;
}

bool set_dos_date(Dos& d, int year, int month, int day) {
  if (!valid_date(year, month, day)) return false;
  Local l = local_now(d);
  struct tm now = l.tm, want = l.tm;
  want.tm_year = year - 1900;
  want.tm_mon = month - 1;
  want.tm_mday = day;
  now.tm_isdst = want.tm_isdst = -1;
  d.clock_offset_us += (int64_t(::mktime(&want)) - int64_t(::mktime(&now))) * 1000000;
  return true;
}

bool set_dos_time(Dos& d, int hour, int minute, int second, int centi) {
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 ||
      centi < 0 || centi > 99)
    return false;
  const int64_t want = ((int64_t(hour) * 60 + minute) * 60 + second) * 1000000 + centi * 10000;
  d.clock_offset_us += want - dos_day_us(d);
  return true;
}

namespace dosfn {

// 0Ch: the keys typed ahead at a terminal are dropped, then function AL (01h, 06h, 07h, 08h or
// 0Ah) runs; any other AL only drops them. Keys from a pipe or a file are input the program
// has not read yet, not typing ahead, and stay.
void flush_and_read(Dos& d, Cpu& c) {
  if (d.console->is_terminal())
    while (d.console->key_waiting() && d.console->read_key() >= 0) {
    }
  switch (c.al()) {
    case 0x01: return read_char_echo(d, c);
    case 0x06: return direct_console(d, c);
    case 0x07: return read_char_raw(d, c);
    case 0x08: return read_char(d, c);
    case 0x0A: return buffered_input(d, c);
    default: c.set_al(0);
  }
}

// 0Dh: nothing waits to be written: every write reaches the host file at once.
void disk_reset(Dos& d, Cpu&) { d.console->flush(); }

// 25h and 35h: the vector of interrupt AL in the emulated vector table at 0000:0000.
void set_vector(Dos& d, Cpu& c) {
  d.mem.write16(0, uint16_t(4 * c.al()), c.dx());
  d.mem.write16(0, uint16_t(4 * c.al() + 2), c.ds());
}
void get_vector(Dos& d, Cpu& c) {
  c.bx() = d.mem.read16(0, uint16_t(4 * c.al()));
  c.es() = d.mem.read16(0, uint16_t(4 * c.al() + 2));
}

// 2Ah: CX = year, DH = month, DL = day, AL = day of the week (0 for Sunday).
void get_date(Dos& d, Cpu& c) {
  const DosTime t = dos_now(d);
  c.cx() = uint16_t(t.year);
  c.dx() = uint16_t(t.month << 8 | t.day);
  c.set_al(uint8_t(t.weekday));
}

// 2Bh: the date from CX, DH, DL for the rest of the run; AL = 0, or FFh for no valid date.
void set_date(Dos& d, Cpu& c) {
  c.set_al(set_dos_date(d, c.cx(), c.dx() >> 8, c.dx() & 0xFF) ? 0x00 : 0xFF);
}

// 2Ch: CH = hour, CL = minutes, DH = seconds, DL = hundredths.
void get_time(Dos& d, Cpu& c) {
  const DosTime t = dos_now(d);
  c.cx() = uint16_t(t.hour << 8 | t.minute);
  c.dx() = uint16_t(t.second << 8 | t.centi);
}

// 2Dh: the time from CH, CL, DH, DL for the rest of the run; AL = 0, or FFh for no valid time.
void set_time(Dos& d, Cpu& c) {
  c.set_al(set_dos_time(d, c.cx() >> 8, c.cx() & 0xFF, c.dx() >> 8, c.dx() & 0xFF) ? 0x00 : 0xFF);
}

}  // namespace dosfn
}  // namespace pc
