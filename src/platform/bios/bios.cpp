// BIOS video teletype and cursor, keyboard read and status, and the clock tick count.
#include "platform/bios/bios.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/cpu/halt.h"

namespace pc {

namespace {

// The cursor is followed over an 80 by 25 screen.
constexpr uint8_t kColumns = 80, kRows = 25;

void not_provided(Dos& d, uint8_t intr, uint8_t ah) {
  char what[48];
  std::snprintf(what, sizeof what, "BIOS interrupt %02Xh function %02Xh", intr, ah);
  d.not_provided(what);
}

uint8_t bcd(int v) { return uint8_t((v / 10) << 4 | (v % 10)); }
int from_bcd(uint8_t b) { return (b >> 4) * 10 + (b & 15); }

// The clock ticks 1193180 / 65536 times a second (about 18.2), counted from midnight.
constexpr int64_t kTickNum = 1193180, kTickDen = int64_t(65536) * 1000000;

}  // namespace

const char* bios_function_name(uint8_t intr, uint8_t ah) {
  switch (intr) {
    case 0x10:
      switch (ah) {
        case 0x00: return "set video mode (accepted, nothing changes)";
        case 0x02: return "set cursor position";
        case 0x03: return "get cursor position";
        case 0x0E: return "teletype output";
        case 0x0F: return "get video mode";
      }
      break;
    case 0x16:
      switch (ah) {
        case 0x00: return "read key";
        case 0x01: return "key status";
        case 0x02: return "shift flags";
        case 0x10: return "read key (extended keyboard)";
        case 0x11: return "key status (extended keyboard)";
      }
      break;
    case 0x1A:
      switch (ah) {
        case 0x00: return "get clock ticks";
        case 0x01: return "set clock ticks";
        case 0x02: return "get clock time";
        case 0x03: return "set clock time";
        case 0x04: return "get clock date";
        case 0x05: return "set clock date";
      }
      break;
  }
  return "";
}

uint8_t scan_code(uint8_t a) {
  static constexpr const char* kRows[] = {
      "\x01\x1B",
      "\x02"
      "1!",
      "\x03"
      "2@",
      "\x04"
      "3#",
      "\x05"
      "4$",
      "\x06"
      "5%",
      "\x07"
      "6^",
      "\x08"
      "7&",
      "\x09"
      "8*",
      "\x0A"
      "9(",
      "\x0B"
      "0)",
      "\x0C-_",
      "\x0D=+",
      "\x0E\x08\x7F",
      "\x0F\x09",
      "\x10qQ",
      "\x11wW",
      "\x12"
      "eE",
      "\x13rR",
      "\x14tT",
      "\x15yY",
      "\x16uU",
      "\x17iI",
      "\x18oO",
      "\x19pP",
      "\x1A[{",
      "\x1B]}",
      "\x1C\x0D\x0A",
      "\x1E"
      "aA",
      "\x1FsS",
      "\x20"
      "dD",
      "\x21"
      "fF",
      "\x22gG",
      "\x23hH",
      "\x24jJ",
      "\x25kK",
      "\x26lL",
      "\x27;:",
      "\x28'\"",
      "\x29`~",
      "\x2B\\|",
      "\x2CzZ",
      "\x2DxX",
      "\x2E"
      "cC",
      "\x2FvV",
      "\x30"
      "bB",
      "\x31nN",
      "\x32mM",
      "\x33,<",
      "\x34.>",
      "\x35/?",
      "\x39 ",
  };
  if (a >= 1 && a <= 26 && a != 8 && a != 9 && a != 10 && a != 13 && a != 27)
    a = uint8_t('a' + a - 1);  // a control letter comes from its letter's key
  for (const char* row : kRows)
    if (std::strchr(row + 1, char(a)) && a != 0) return uint8_t(row[0]);
  return 0;
}

// 10h: 0Eh writes AL as a teletype does (no tab expansion; the cursor follows), 02h and 03h
// set and get the cursor (DH row, DL column; at a terminal the cursor moves there), 0Fh
// reports 80-column text mode 3, and 00h (set mode) is accepted.
void bios_int10(Dos& d, Cpu& c) {
  switch (c.ah()) {
    case 0x00: return;
    case 0x02: {
      d.cursor_row = std::min<uint8_t>(uint8_t(c.dx() >> 8), kRows - 1);
      d.cursor_col = std::min<uint8_t>(c.dl(), kColumns - 1);
      if (d.console->is_terminal()) {
        char esc[16];
        const int n =
            std::snprintf(esc, sizeof esc, "\x1B[%u;%uH", d.cursor_row + 1u, d.cursor_col + 1u);
        d.console->write(reinterpret_cast<const uint8_t*>(esc), size_t(n));
      }
      return;
    }
    case 0x03:
      c.dx() = uint16_t(d.cursor_row << 8 | d.cursor_col);
      c.cx() = 0x0607;
      return;
    case 0x0E: {
      const uint8_t b = c.al();
      d.console->write(b);
      if (b == '\r') {
        d.cursor_col = 0;
      } else if (b == '\n') {
        if (d.cursor_row < kRows - 1) ++d.cursor_row;
      } else if (b == '\b') {
        if (d.cursor_col) --d.cursor_col;
      } else if (b != 7 && ++d.cursor_col == kColumns) {
        d.cursor_col = 0;
        if (d.cursor_row < kRows - 1) ++d.cursor_row;
      }
      return;
    }
    case 0x0F:
      c.ax() = 0x5003;
      c.bx() = uint16_t(c.bx() & 0x00FF);
      return;
    default: not_provided(d, 0x10, c.ah());
  }
}

// 16h: 00h and 10h wait for a key (AL the ASCII code, AH the scan code; an extended key gives
// AL 0 and its code in AH); 01h and 11h report one waiting (ZF clear, AX as 00h would give it,
// the key left waiting) or none (ZF set); 02h: no shift key is down.
void bios_int16(Dos& d, Cpu& c) {
  switch (c.ah()) {
    case 0x00:
    case 0x10: {
      const uint8_t k = d.wait_key();
      c.ax() = k == 0 ? uint16_t(d.wait_key() << 8) : uint16_t(scan_code(k) << 8 | k);
      return;
    }
    case 0x01:
    case 0x11: {
      const int k = d.keys().peek(0);
      if (k < 0) {
        // As with DOS function 06h: after the end of input, polling ends the run.
        if (d.console->input_ended()) {
          d.input_ended = true;
          throw Halt{kExitNormal};
        }
        c.flags |= ZF;
        return;
      }
      if (k == 0) {
        const int s = d.keys().peek(1);
        c.ax() = s < 0 ? 0 : uint16_t(s << 8);
      } else {
        c.ax() = uint16_t(scan_code(uint8_t(k)) << 8 | k);
      }
      c.flags &= uint16_t(~ZF);
      return;
    }
    case 0x02: c.set_al(0); return;
    default: not_provided(d, 0x16, c.ah());
  }
}

// 1Ah: 00h CX:DX = ticks since midnight (AL = 0: no midnight passed), 01h sets them; 02h and
// 04h the time (CH hour, CL minutes, DH seconds) and date (CH century, CL year, DH month, DL
// day) in BCD with the carry clear; 03h and 05h set them. Settings last for the run.
void bios_int1a(Dos& d, Cpu& c) {
  switch (c.ah()) {
    case 0x00: {
      const uint32_t ticks = uint32_t(dos_day_us(d) * kTickNum / kTickDen);
      c.cx() = uint16_t(ticks >> 16);
      c.dx() = uint16_t(ticks);
      c.set_al(0);
      return;
    }
    case 0x01: {
      // A count past a day's ticks stands for the end of the day: the clock stays within the
      // date (and the arithmetic within its range) however it is set.
      const int64_t ticks = std::min<int64_t>(int64_t(uint32_t(c.cx()) << 16 | c.dx()),
                                              int64_t(86400) * 1000000 * kTickNum / kTickDen);
      d.clock_offset_us += ticks * kTickDen / kTickNum - dos_day_us(d);
      return;
    }
    case 0x02: {
      const DosTime t = dos_now(d);
      c.cx() = uint16_t(bcd(t.hour) << 8 | bcd(t.minute));
      c.dx() = uint16_t(bcd(t.second) << 8);
      c.flags &= uint16_t(~CF);
      return;
    }
    case 0x03:
      set_dos_time(d, from_bcd(uint8_t(c.cx() >> 8)), from_bcd(uint8_t(c.cx())),
                   from_bcd(uint8_t(c.dx() >> 8)), 0);
      c.flags &= uint16_t(~CF);
      return;
    case 0x04: {
      const DosTime t = dos_now(d);
      c.cx() = uint16_t(bcd(t.year / 100) << 8 | bcd(t.year % 100));
      c.dx() = uint16_t(bcd(t.month) << 8 | bcd(t.day));
      c.flags &= uint16_t(~CF);
      return;
    }
    case 0x05:
      set_dos_date(d, from_bcd(uint8_t(c.cx() >> 8)) * 100 + from_bcd(uint8_t(c.cx())),
                   from_bcd(uint8_t(c.dx() >> 8)), from_bcd(uint8_t(c.dx())));
      c.flags &= uint16_t(~CF);
      return;
    default: not_provided(d, 0x1A, c.ah());
  }
}

}  // namespace pc
