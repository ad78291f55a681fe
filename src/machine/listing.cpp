// Listings of laid code: addresses, bytes and instructions, with routine names for call targets.
#include "machine/listing.h"

#include <cstdio>

#include "machine/diagnostics.h"
#include "machine/machine.h"

namespace tav {

namespace {

// How many inline operand bytes follow a call of routine r at `after` (the return address).
unsigned inline_operand(const Machine& m, Rt r, uint16_t after) {
  // The count must cover the whole operand, as listing skips this many bytes to find the next
  // instruction. A string has a length word before its characters, so 5 characters make 7 bytes; a
  // real has a length byte, so 8 bytes of number make 9.
  switch (r) {
    case Rt::str_lit: return 2u + m.mem.read16(m.code_seg, after);
    case Rt::int_lit: return 2;
    case Rt::real_lit: return 1u + m.mem.read8(m.code_seg, after);
    case Rt::op_at:
    case Rt::op_x: return 1;
    default: return 0;
  }
}

// What an inline operand holds, in words: the literal's text, the number, the name.
std::string operand_text(const Machine& m, Rt r, uint16_t at, unsigned n) {
  std::string t;
  char hex[16];
  switch (r) {
    case Rt::str_lit: {
      // Takes off the length word that inline_operand counted in n.
      const unsigned len = n - 2;
      t = " \"";
      // Shows at most 48 characters, with dots after the closing quote when there are more. Quotes
      // and backslashes are written as \x22 and \x5C, so they cannot be mistaken for the end of
      // the text or for an escape.
      for (unsigned i = 0; i < len && i < 48; ++i) {
        const uint8_t c = m.mem.read8(m.code_seg, uint16_t(at + 2 + i));
        if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
          t.push_back(char(c));
        } else {
          std::snprintf(hex, sizeof hex, "\\x%02X", c);
          t += hex;
        }
      }
      t += len > 48 ? "\"..." : "\"";
      return t;
    }
    case Rt::int_lit: return " " + std::to_string(m.mem.read16(m.code_seg, at));
    case Rt::op_at:
    case Rt::op_x: {
      const uint8_t c = m.mem.read8(m.code_seg, at);
      if (c > 0x20 && c < 0x7F) return std::string(" name ") + char(c);
      std::snprintf(hex, sizeof hex, " name %02Xh", c);
      return hex;
    }
    default:
      // Real literals come here, so the first byte shown is their length byte.
      for (unsigned i = 0; i < n && i < 12; ++i) {
        std::snprintf(hex, sizeof hex, " %02X", m.mem.read8(m.code_seg, uint16_t(at + i)));
        t += hex;
      }
      return t;
  }
}

}  // namespace

std::string listing(const Machine& m, uint16_t from, uint16_t to) {
  std::string out;
  char line[128];
  uint16_t ip = from;
  unsigned guard = 0;
  std::string last_place;
  // Compares for equality because ip wraps at 64K. If an instruction or operand steps over `to`,
  // the guard ends the loop after 65536 rounds.
  while (ip != to && guard++ < 0x10000) {
    pc::Decoded d = pc::disassemble(m.mem, m.code_seg, ip);
    int n = std::snprintf(line, sizeof line, "%04X  ", ip);
    // Six columns are filled whatever the length, which keeps the instruction texts aligned; a
    // longer instruction shows its first six bytes.
    for (unsigned i = 0; i < 6; ++i)
      n += i < d.length ? std::snprintf(line + n, sizeof line - n, "%02X ",
                                        m.mem.read8(m.code_seg, uint16_t(ip + i)))
                        : std::snprintf(line + n, sizeof line - n, "   ");
    n += std::snprintf(line + n, sizeof line - n, " %s", d.text);
    const uint8_t op = m.mem.read8(m.code_seg, ip);
    unsigned extra = 0;
    if ((op == 0xE8 || op == 0xE9) && d.length == 3) {
      uint16_t target = uint16_t(ip + 3 + m.mem.read16(m.code_seg, uint16_t(ip + 1)));
      Rt r{};
      if (Machine::routine_at(target, r)) {
        std::snprintf(line + n, sizeof line - n, "  ; %s", routine_name(r));
        // Only a call pushes the address of the bytes after it, where the routine finds its
        // operand; a jump to the same routine has none there.
        if (op == 0xE8) extra = inline_operand(m, r, uint16_t(ip + 3));
      }
    }
    out += line;
    // The source place of the operator that laid this code, on its first instruction.
    const SourcePlace at = place_of_code(m, ip);
    // Several instructions can come from one operator, so the place is printed only when it
    // differs from the last one printed.
    if (at.known() && at.text() != last_place) {
      last_place = at.text();
      out += "  <- " + last_place;
      if (at.op > 0x20 && at.op < 0x7F) out += std::string(" `") + char(at.op) + "`";
    }
    out += '\n';
    ip = uint16_t(ip + d.length);
    if (extra) {
      std::snprintf(line, sizeof line, "%04X  (%u bytes of inline operand)", ip, extra);
      out += line;
      Rt r{};
      // ip has already moved past the 3-byte call, so its field is at ip - 2 and counts from ip
      // itself.
      const uint16_t target = uint16_t(ip - 3 + 3 + m.mem.read16(m.code_seg, uint16_t(ip - 2)));
      if (Machine::routine_at(target, r)) out += operand_text(m, r, ip, extra);
      out += '\n';
      // Without this step the operand's bytes would be decoded as instructions, and the lines
      // after it could be out of step.
      ip = uint16_t(ip + extra);
    }
  }
  return out;
}

}  // namespace tav
