// The 8086 disassembler: Intel syntax from the opcode table, for messages, traces and listings.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/cpu/executor.h"
#include "platform/cpu/opcodes.h"

namespace pc {

namespace {

// Turns the instruction at cs:ip into one line of Intel-syntax text and its byte length, without
// executing it or changing memory. Control starts in disassemble, which gathers prefixes, looks up
// the opcode's form in the op tables, and then fetches and prints the operands that form calls
// for. Reader is the single cursor over the code bytes, so operands must be fetched in encoding
// order: ModR/M, displacement, immediate. Out is the matching cursor over the text buffer in the
// result.
constexpr const char* kReg8[8] = {"al", "cl", "dl", "bl", "ah", "ch", "dh", "bh"};
constexpr const char* kReg16[8] = {"ax", "cx", "dx", "bx", "sp", "bp", "si", "di"};
constexpr const char* kSeg[4] = {"es", "cs", "ss", "ds"};
constexpr const char* kBase[8] = {"bx+si", "bx+di", "bp+si", "bp+di", "si", "di", "bp", "bx"};

// Text built into a fixed buffer; output past its end is dropped.
struct Out {
  char* p;
  size_t left;
  // vsnprintf returns the length the text would have needed, so the advance is capped at left - 1.
  // This keeps p on the terminating zero, where the next put continues. With left = 5, "word "
  // needs 5 characters: 4 are kept, left becomes 1, and later calls do nothing.
  void put(const char* fmt, ...) __attribute__((format(printf, 2, 3))) {
    if (left <= 1) return;
    va_list ap;
    va_start(ap, fmt);
    int n = std::vsnprintf(p, left, fmt, ap);
    va_end(ap);
    if (n < 0) return;
    size_t k = size_t(n) < left - 1 ? size_t(n) : left - 1;
    p += k;
    left -= k;
  }
};

struct Reader {
  const Memory& mem;
  uint16_t cs, ip;
  // Counted apart from ip, which wraps from FFFFh to 0 in the middle of an instruction.
  unsigned len = 0;
  uint8_t u8() {
    ++len;
    return mem.read8(cs, ip++);
  }
  uint16_t u16() {
    // The low byte gets its own statement because C++ does not fix which operand of | is evaluated
    // first.
    uint16_t lo = u8();
    return uint16_t(lo | (u8() << 8));
  }
};

struct ModRM {
  uint8_t mod, reg, rm;
  uint16_t disp;
};

ModRM read_modrm(Reader& r) {
  uint8_t b = r.u8();
  // For example, 46h gives mod 1, reg 0, rm 6; a following FEh is sign-extended to FFFEh and
  // printed as bp-2h.
  ModRM m{uint8_t(b >> 6), uint8_t((b >> 3) & 7), uint8_t(b & 7), 0};
  if (m.mod == 1)
    m.disp = uint16_t(int8_t(r.u8()));
  else if (m.mod == 2 || (m.mod == 0 && m.rm == 6))
    m.disp = r.u16();
  return m;
}

// r/m operand: a register, or "[seg:base+disp]" with an optional size word.
void put_rm(Out& o, const ModRM& m, int seg_ovr, bool w, const char* size) {
  if (m.mod == 3) {
    o.put("%s", w ? kReg16[m.rm] : kReg8[m.rm]);
    return;
  }
  if (size) o.put("%s ", size);
  bool direct = m.mod == 0 && m.rm == 6;
  // An override wins; otherwise the forms based on BP default to SS. With mod 0, rm 6 is a plain
  // address instead of BP, so it stays with DS.
  int seg = seg_ovr >= 0 ? seg_ovr : (!direct && (m.rm == 2 || m.rm == 3 || m.rm == 6)) ? SS : DS;
  if (direct) {
    o.put("[%s:%Xh]", kSeg[seg], m.disp);
    return;
  }
  o.put("[%s:%s", kSeg[seg], kBase[m.rm]);
  if (m.mod != 0) {
    // Shown as a signed offset. Negating in 32 bits keeps 8000h correct, as -8000h.
    int16_t d = int16_t(m.disp);
    if (d < 0)
      o.put("-%Xh", unsigned(-int32_t(d)));
    else
      o.put("+%Xh", unsigned(d));
  }
  o.put("]");
}

}  // namespace

Decoded disassemble(const Memory& mem, uint16_t cs, uint16_t ip) {
  Decoded d{};
  Out o{d.text, sizeof d.text};
  Reader r{mem, cs, ip};
  int seg_ovr = -1;
  uint8_t rep = 0;
  bool lock = false;
  uint8_t opc = 0;
  // Prefixes; a run of more than a few is printed one at a time.
  for (unsigned i = 0;; ++i) {
    opc = r.u8();
    const op::Info& in = op::info(opc);
    // The limit ends the scan at the fifteenth byte even in memory full of prefixes; if that byte
    // is a prefix too, it is printed as db.
    if (in.form != op::kPrefix || i == 14) break;
    // The mask matches 26h, 2Eh, 36h and 3Eh, whose bits 3 and 4 index kSeg: 2Eh gives 1, cs.
    if ((opc & 0xE7) == 0x26)
      seg_ovr = (opc >> 3) & 3;
    else if (opc == 0xF2 || opc == 0xF3)
      rep = opc;
    else
      lock = true;
  }
  const op::Info& in = op::info(opc);
  const bool w = in.width;
  const char* sz = w ? "word" : "byte";
  auto target8 = [&] {
    // The displacement must be read before r.ip is used, since it counts from the next
    // instruction: EB FE at 0100h gives 0102h - 2 = 0100h.
    int8_t rel = int8_t(r.u8());
    return uint16_t(r.ip + rel);
  };
  if (lock) o.put("lock ");
  switch (in.form) {
    case op::kBad:
    case op::kPrefix: o.put("db %02Xh", opc); break;
    case op::kNone: o.put("%s", in.name); break;
    case op::kEG:
    case op::kGE: {
      ModRM m = read_modrm(r);
      const char* g = w ? kReg16[m.reg] : kReg8[m.reg];
      o.put("%s ", in.name);
      if (in.form == op::kEG) {
        put_rm(o, m, seg_ovr, w, sz);
        o.put(", %s", g);
      } else {
        o.put("%s, ", g);
        put_rm(o, m, seg_ovr, w, sz);
      }
      break;
    }
    case op::kAccImm:
      if (w)
        o.put("%s ax, %Xh", in.name, r.u16());
      else
        o.put("%s al, %Xh", in.name, r.u8());
      break;
    case op::kReg: o.put("%s %s", in.name, kReg16[opc & 7]); break;
    case op::kXchgAx: o.put("xchg %s, ax", kReg16[opc & 7]); break;
    case op::kRegImm:
      if (w)
        o.put("mov %s, %Xh", kReg16[opc & 7], r.u16());
      else
        o.put("mov %s, %Xh", kReg8[opc & 7], r.u8());
      break;
    case op::kRel8: {
      uint16_t t = target8();
      o.put("%s %04Xh", in.name, t);
      break;
    }
    case op::kRel16: {
      uint16_t rel = r.u16();
      o.put("%s %04Xh", in.name, uint16_t(r.ip + rel));
      break;
    }
    case op::kFar: {
      // The offset comes first in the code but second in the text, so both are read before
      // printing.
      uint16_t off = r.u16();
      uint16_t sg = r.u16();
      o.put("%s %04Xh:%04Xh", in.name, sg, off);
      break;
    }
    case op::kImm16: o.put("%s %Xh", in.name, r.u16()); break;
    case op::kImm8: o.put("%s %Xh", in.name, r.u8()); break;
    case op::kGroup: {
      ModRM m = read_modrm(r);
      const op::GroupInfo& g = op::group(opc, m.reg);
      if (!g.name) {
        o.put("db %02Xh", opc);
        break;
      }
      o.put("%s ", g.name);
      switch (g.form) {
        case op::kGEImm:
          put_rm(o, m, seg_ovr, w, sz);
          // For example, an immediate byte of FFh prints as FFFFh, the word the operation uses.
          if (opc == 0x83)  // a byte immediate sign-extended to a word
            o.put(", %Xh", unsigned(uint16_t(int8_t(r.u8()))));
          else
            o.put(", %Xh", w ? r.u16() : r.u8());
          break;
        case op::kGECl:
          put_rm(o, m, seg_ovr, w, sz);
          o.put(", cl");
          break;
        case op::kGEFar: put_rm(o, m, seg_ovr, true, "word"); break;
        default: put_rm(o, m, seg_ovr, w, sz); break;
      }
      break;
    }
    case op::kESreg: {
      ModRM m = read_modrm(r);
      o.put("mov ");
      put_rm(o, m, seg_ovr, true, "word");
      o.put(", %s", kSeg[m.reg & 3]);
      break;
    }
    case op::kSregE: {
      ModRM m = read_modrm(r);
      o.put("mov %s, ", kSeg[m.reg & 3]);
      put_rm(o, m, seg_ovr, true, "word");
      break;
    }
    case op::kLea: {
      ModRM m = read_modrm(r);
      o.put("lea %s, ", kReg16[m.reg]);
      // No size word, because lea computes the address without accessing memory.
      put_rm(o, m, seg_ovr, true, nullptr);
      break;
    }
    case op::kFarPtr: {
      ModRM m = read_modrm(r);
      o.put("%s %s, ", in.name, kReg16[m.reg]);
      put_rm(o, m, seg_ovr, true, "dword");
      break;
    }
    case op::kAccMem:
      o.put("mov %s, %s [%s:%Xh]", w ? "ax" : "al", sz, kSeg[seg_ovr >= 0 ? seg_ovr : DS], r.u16());
      break;
    case op::kMemAcc: {
      uint16_t a = r.u16();
      o.put("mov %s [%s:%Xh], %s", sz, kSeg[seg_ovr >= 0 ? seg_ovr : DS], a, w ? "ax" : "al");
      break;
    }
    case op::kInImm: o.put("in %s, %Xh", w ? "ax" : "al", r.u8()); break;
    case op::kOutImm: o.put("out %Xh, %s", r.u8(), w ? "ax" : "al"); break;
    case op::kInDx: o.put("in %s, dx", w ? "ax" : "al"); break;
    case op::kOutDx: o.put("out dx, %s", w ? "ax" : "al"); break;
    case op::kString: {
      if (seg_ovr >= 0) o.put("%s ", kSeg[seg_ovr]);
      // Only the compares and scans test ZF, so only they distinguish F2h (repne) from F3h (repe).
      bool cond = opc == 0xA6 || opc == 0xA7 || opc == 0xAE || opc == 0xAF;
      if (rep) o.put("%s ", !cond ? "rep" : rep == 0xF2 ? "repne" : "repe");
      o.put("%s", in.name);
      break;
    }
    case op::kEsc: {
      // Decoding the operand also makes the length cover its displacement.
      ModRM m = read_modrm(r);
      o.put("esc ");
      put_rm(o, m, seg_ovr, true, "word");
      break;
    }
  }
  d.length = uint8_t(r.len);
  return d;
}

}  // namespace pc
