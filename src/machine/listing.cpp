// Listings of laid code: addresses, bytes and instructions, with routine names for call targets.
#include "machine/listing.h"

#include <cstdio>

#include "machine/machine.h"

namespace tav {

namespace {

// How many inline operand bytes follow a call of routine r at `after` (the return address).
unsigned inline_operand(const Machine& m, Rt r, uint16_t after) {
  switch (r) {
    case Rt::str_lit: return 2u + m.mem.read16(m.code_seg, after);
    case Rt::int_lit: return 2;
    case Rt::real_lit: return 1u + m.mem.read8(m.code_seg, after);
    case Rt::op_at:
    case Rt::op_x: return 1;
    default: return 0;
  }
}

}  // namespace

std::string listing(const Machine& m, uint16_t from, uint16_t to) {
  std::string out;
  char line[128];
  uint16_t ip = from;
  unsigned guard = 0;
  while (ip != to && guard++ < 0x10000) {
    pc::Decoded d = pc::disassemble(m.mem, m.code_seg, ip);
    int n = std::snprintf(line, sizeof line, "%04X  ", ip);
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
        if (op == 0xE8) extra = inline_operand(m, r, uint16_t(ip + 3));
      }
    }
    out += line;
    out += '\n';
    ip = uint16_t(ip + d.length);
    if (extra) {
      std::snprintf(line, sizeof line, "%04X  (%u bytes of inline operand)\n", ip, extra);
      out += line;
      ip = uint16_t(ip + extra);
    }
  }
  return out;
}

}  // namespace tav
