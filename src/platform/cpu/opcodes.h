// The 8086 opcode table: mnemonic, operand form, width and flags written for every opcode byte.
#pragma once

#include <cstdint>

#include "platform/cpu/cpu.h"

namespace pc::op {

// How an instruction's operands are encoded, and so how it is decoded and printed.
enum Form : uint8_t {
  kBad,     // not an instruction the executor runs
  kPrefix,  // segment override, LOCK, REP
  kNone,    // no operands ("cbw"); the mnemonic may name fixed operands ("push es")
  kEG,      // ModR/M: r/m, reg
  kGE,      // ModR/M: reg, r/m
  kAccImm,  // al/ax, immediate
  kReg,     // register in the low three bits ("inc cx")
  kXchgAx,  // "xchg cx, ax"
  kRegImm,  // register in the low three bits, immediate ("mov cl, 45h")
  kRel8,    // 8-bit relative target
  kRel16,   // 16-bit relative target
  kFar,     // immediate segment:offset
  kImm16,   // one 16-bit immediate ("retn 10h")
  kImm8,    // one 8-bit immediate ("int 21h")
  kGroup,   // the ModR/M reg field picks the operation from a group table
  kESreg,   // ModR/M: r/m, segment register
  kSregE,   // ModR/M: segment register, r/m
  kLea,     // ModR/M: reg, address without size
  kFarPtr,  // ModR/M: reg, dword pointer (LDS, LES)
  kAccMem,  // al/ax, [address16]
  kMemAcc,  // [address16], al/ax
  kInImm,   // in al/ax, imm8
  kOutImm,  // out imm8, al/ax
  kInDx,    // in al/ax, dx
  kOutDx,   // out dx, al/ax
  kString,  // string instruction (REP prefixes apply)
  kEsc,     // coprocessor escape: ModR/M decoded, no effect here
};

// Operand forms of group members.
enum GroupForm : uint8_t {
  kGBad,   // undefined in the group
  kGE_,    // r/m only
  kGEImm,  // r/m, immediate of the opcode's width (83: a byte, sign-extended)
  kGE1,    // shift by one
  kGECl,   // shift by CL
  kGEFar,  // far pointer in memory (callf/jmpf)
};

struct Info {
  const char* name;
  Form form;
  uint8_t width;   // 0 byte, 1 word
  uint8_t group;   // for kGroup: index into kGroups
  uint16_t flags;  // FLAGS bits the instruction may write
};

struct GroupInfo {
  const char* name;
  GroupForm form;
  uint16_t flags;
};

constexpr uint16_t kArith = kArithFlags;
constexpr uint16_t kNoC = OF | SF | ZF | AF | PF;
constexpr uint16_t kAll = kDefinedFlags;

// The tables keep one line per group of eight and per opcode row, as laid out by hand.
// clang-format off
enum GroupId : uint8_t { kGrpAlu, kGrpShift, kGrpShiftCl, kGrpUnary, kGrpIncDec, kGrpMisc, kGrpPop, kGrpMov };

// One line per group member, in reg-field order.
inline constexpr GroupInfo kGroups[8][8] = {
    // 80-83: immediate ALU
    {{"add", kGEImm, kArith}, {"or", kGEImm, kArith}, {"adc", kGEImm, kArith}, {"sbb", kGEImm, kArith},
     {"and", kGEImm, kArith}, {"sub", kGEImm, kArith}, {"xor", kGEImm, kArith}, {"cmp", kGEImm, kArith}},
    // D0/D1: shifts by one (reg 6 is the 8086's undocumented "set to minus one")
    {{"rol", kGE1, OF | CF}, {"ror", kGE1, OF | CF}, {"rcl", kGE1, OF | CF}, {"rcr", kGE1, OF | CF},
     {"shl", kGE1, kArith}, {"shr", kGE1, kArith}, {"setmo", kGE1, kArith}, {"sar", kGE1, kArith}},
    // D2/D3: shifts by CL (the 8086 does not mask the count)
    {{"rol", kGECl, OF | CF}, {"ror", kGECl, OF | CF}, {"rcl", kGECl, OF | CF}, {"rcr", kGECl, OF | CF},
     {"shl", kGECl, kArith}, {"shr", kGECl, kArith}, {"setmoc", kGECl, kArith}, {"sar", kGECl, kArith}},
    // F6/F7: reg 1 is an alias of TEST; a divide error clears IF and TF
    {{"test", kGEImm, kArith}, {"test", kGEImm, kArith}, {"not", kGE_, 0}, {"neg", kGE_, kArith},
     {"mul", kGE_, kArith}, {"imul", kGE_, kArith}, {"div", kGE_, kArith | IF | TF}, {"idiv", kGE_, kArith | IF | TF}},
    // FE: only INC and DEC are defined
    {{"inc", kGE_, kNoC}, {"dec", kGE_, kNoC}, {nullptr, kGBad, 0}, {nullptr, kGBad, 0},
     {nullptr, kGBad, 0}, {nullptr, kGBad, 0}, {nullptr, kGBad, 0}, {nullptr, kGBad, 0}},
    // FF: reg 7 is an alias of PUSH
    {{"inc", kGE_, kNoC}, {"dec", kGE_, kNoC}, {"call", kGE_, 0}, {"callf", kGEFar, 0},
     {"jmp", kGE_, 0}, {"jmpf", kGEFar, 0}, {"push", kGE_, 0}, {"push", kGE_, 0}},
    // 8F: the 8086 ignores the reg field
    {{"pop", kGE_, 0}, {"pop", kGE_, 0}, {"pop", kGE_, 0}, {"pop", kGE_, 0},
     {"pop", kGE_, 0}, {"pop", kGE_, 0}, {"pop", kGE_, 0}, {"pop", kGE_, 0}},
    // C6/C7: the 8086 ignores the reg field
    {{"mov", kGEImm, 0}, {"mov", kGEImm, 0}, {"mov", kGEImm, 0}, {"mov", kGEImm, 0},
     {"mov", kGEImm, 0}, {"mov", kGEImm, 0}, {"mov", kGEImm, 0}, {"mov", kGEImm, 0}},
};

namespace detail {

constexpr Info I(const char* n, Form f, uint8_t w = 0, uint16_t fl = 0) { return Info{n, f, w, 0, fl}; }
constexpr Info G(uint8_t g, uint8_t w) { return Info{nullptr, kGroup, w, g, 0}; }

constexpr const char* kJcc[16] = {"jo", "jno", "jb", "jnb", "jz", "jnz", "jbe", "jnbe",
                                  "js", "jns", "jp", "jnp", "jl", "jnl", "jle", "jnle"};
constexpr const char* kAlu[8] = {"add", "or", "adc", "sbb", "and", "sub", "xor", "cmp"};
constexpr const char* kSegPush[4] = {"push es", "push cs", "push ss", "push ds"};
constexpr const char* kSegPop[4] = {"pop es", "pop cs", "pop ss", "pop ds"};
constexpr const char* kSegPrefix[4] = {"es", "cs", "ss", "ds"};

struct Table {
  Info e[256];
};

constexpr Table build() {
  Table t{};
  for (auto& x : t.e) x = I(nullptr, kBad);
  // 00-3F: eight ALU operations in six forms each, with segment pushes/pops, prefixes, BCD.
  for (unsigned op = 0; op < 8; ++op) {
    for (unsigned f = 0; f < 6; ++f) {
      Form form = f < 2 ? kEG : f < 4 ? kGE : kAccImm;
      uint16_t fl = kArith;
      t.e[op * 8 + f] = I(kAlu[op], form, uint8_t(f & 1), fl);
    }
  }
  for (unsigned s = 0; s < 4; ++s) {
    t.e[s * 8 + 6] = I(kSegPush[s], kNone, 1);
    t.e[s * 8 + 7] = I(kSegPop[s], kNone, 1);
    t.e[0x26 + s * 8] = I(kSegPrefix[s], kPrefix);
  }
  t.e[0x27] = I("daa", kNone, 0, kArith);
  t.e[0x2F] = I("das", kNone, 0, kArith);
  t.e[0x37] = I("aaa", kNone, 0, kArith);
  t.e[0x3F] = I("aas", kNone, 0, kArith);
  for (unsigned r = 0; r < 8; ++r) {
    t.e[0x40 + r] = I("inc", kReg, 1, kNoC);
    t.e[0x48 + r] = I("dec", kReg, 1, kNoC);
    t.e[0x50 + r] = I("push", kReg, 1);
    t.e[0x58 + r] = I("pop", kReg, 1);
    t.e[0x90 + r] = r == 0 ? I("nop", kNone) : I("xchg", kXchgAx, 1);
    t.e[0xB0 + r] = I("mov", kRegImm, 0);
    t.e[0xB8 + r] = I("mov", kRegImm, 1);
  }
  // The 8086 decodes 60-6F as 70-7F.
  for (unsigned c = 0; c < 16; ++c) {
    t.e[0x60 + c] = I(kJcc[c], kRel8);
    t.e[0x70 + c] = I(kJcc[c], kRel8);
  }
  t.e[0x80] = G(kGrpAlu, 0);
  t.e[0x81] = G(kGrpAlu, 1);
  t.e[0x82] = G(kGrpAlu, 0);
  t.e[0x83] = G(kGrpAlu, 1);
  t.e[0x84] = I("test", kEG, 0, kArith);
  t.e[0x85] = I("test", kEG, 1, kArith);
  t.e[0x86] = I("xchg", kGE, 0);
  t.e[0x87] = I("xchg", kGE, 1);
  t.e[0x88] = I("mov", kEG, 0);
  t.e[0x89] = I("mov", kEG, 1);
  t.e[0x8A] = I("mov", kGE, 0);
  t.e[0x8B] = I("mov", kGE, 1);
  t.e[0x8C] = I("mov", kESreg, 1);
  t.e[0x8D] = I("lea", kLea, 1);
  t.e[0x8E] = I("mov", kSregE, 1);
  t.e[0x8F] = G(kGrpPop, 1);
  t.e[0x98] = I("cbw", kNone);
  t.e[0x99] = I("cwd", kNone);
  t.e[0x9A] = I("callf", kFar);
  t.e[0x9B] = I("wait", kNone);
  t.e[0x9C] = I("pushf", kNone);
  t.e[0x9D] = I("popf", kNone, 0, kAll);
  t.e[0x9E] = I("sahf", kNone, 0, SF | ZF | AF | PF | CF);
  t.e[0x9F] = I("lahf", kNone);
  t.e[0xA0] = I("mov", kAccMem, 0);
  t.e[0xA1] = I("mov", kAccMem, 1);
  t.e[0xA2] = I("mov", kMemAcc, 0);
  t.e[0xA3] = I("mov", kMemAcc, 1);
  t.e[0xA4] = I("movsb", kString, 0);
  t.e[0xA5] = I("movsw", kString, 1);
  t.e[0xA6] = I("cmpsb", kString, 0, kArith);
  t.e[0xA7] = I("cmpsw", kString, 1, kArith);
  t.e[0xA8] = I("test", kAccImm, 0, kArith);
  t.e[0xA9] = I("test", kAccImm, 1, kArith);
  t.e[0xAA] = I("stosb", kString, 0);
  t.e[0xAB] = I("stosw", kString, 1);
  t.e[0xAC] = I("lodsb", kString, 0);
  t.e[0xAD] = I("lodsw", kString, 1);
  t.e[0xAE] = I("scasb", kString, 0, kArith);
  t.e[0xAF] = I("scasw", kString, 1, kArith);
  // The 8086 decodes C0/C1 as C2/C3 and C8/C9 as CA/CB.
  t.e[0xC0] = I("retn", kImm16);
  t.e[0xC1] = I("retn", kNone);
  t.e[0xC2] = I("retn", kImm16);
  t.e[0xC3] = I("retn", kNone);
  t.e[0xC4] = I("les", kFarPtr, 1);
  t.e[0xC5] = I("lds", kFarPtr, 1);
  t.e[0xC6] = G(kGrpMov, 0);
  t.e[0xC7] = G(kGrpMov, 1);
  t.e[0xC8] = I("retf", kImm16);
  t.e[0xC9] = I("retf", kNone);
  t.e[0xCA] = I("retf", kImm16);
  t.e[0xCB] = I("retf", kNone);
  t.e[0xCC] = I("int3", kNone, 0, IF | TF);
  t.e[0xCD] = I("int", kImm8, 0, IF | TF);
  t.e[0xCE] = I("into", kNone, 0, IF | TF);
  t.e[0xCF] = I("iret", kNone, 0, kAll);
  t.e[0xD0] = G(kGrpShift, 0);
  t.e[0xD1] = G(kGrpShift, 1);
  t.e[0xD2] = G(kGrpShiftCl, 0);
  t.e[0xD3] = G(kGrpShiftCl, 1);
  t.e[0xD4] = I("aam", kImm8, 0, kArith | IF | TF);  // IF and TF: a divide error by 0
  t.e[0xD5] = I("aad", kImm8, 0, kArith);
  t.e[0xD6] = I("salc", kNone);
  t.e[0xD7] = I("xlat", kNone);
  for (unsigned e = 0; e < 8; ++e) t.e[0xD8 + e] = I("esc", kEsc, 1);
  t.e[0xE0] = I("loopne", kRel8);
  t.e[0xE1] = I("loope", kRel8);
  t.e[0xE2] = I("loop", kRel8);
  t.e[0xE3] = I("jcxz", kRel8);
  t.e[0xE4] = I("in", kInImm, 0);
  t.e[0xE5] = I("in", kInImm, 1);
  t.e[0xE6] = I("out", kOutImm, 0);
  t.e[0xE7] = I("out", kOutImm, 1);
  t.e[0xE8] = I("call", kRel16);
  t.e[0xE9] = I("jmp", kRel16);
  t.e[0xEA] = I("jmpf", kFar);
  t.e[0xEB] = I("jmp", kRel8);
  t.e[0xEC] = I("in", kInDx, 0);
  t.e[0xED] = I("in", kInDx, 1);
  t.e[0xEE] = I("out", kOutDx, 0);
  t.e[0xEF] = I("out", kOutDx, 1);
  t.e[0xF0] = I("lock", kPrefix);
  t.e[0xF1] = I("lock", kPrefix);  // the 8086 treats F1 as LOCK
  t.e[0xF2] = I("repne", kPrefix);
  t.e[0xF3] = I("repe", kPrefix);
  t.e[0xF4] = I("hlt", kNone);
  t.e[0xF5] = I("cmc", kNone, 0, CF);
  t.e[0xF6] = G(kGrpUnary, 0);
  t.e[0xF7] = G(kGrpUnary, 1);
  t.e[0xF8] = I("clc", kNone, 0, CF);
  t.e[0xF9] = I("stc", kNone, 0, CF);
  t.e[0xFA] = I("cli", kNone, 0, IF);
  t.e[0xFB] = I("sti", kNone, 0, IF);
  t.e[0xFC] = I("cld", kNone, 0, DF);
  t.e[0xFD] = I("std", kNone, 0, DF);
  t.e[0xFE] = G(kGrpIncDec, 0);
  t.e[0xFF] = G(kGrpMisc, 1);
  return t;
}

// clang-format on
}  // namespace detail

// The table itself, indexed by the opcode byte.
inline constexpr detail::Table kTable = detail::build();

constexpr const Info& info(uint8_t opcode) { return kTable.e[opcode]; }

// The group member an opcode and ModR/M reg field select (only for kGroup opcodes).
constexpr const GroupInfo& group(uint8_t opcode, unsigned reg) {
  return kGroups[kTable.e[opcode].group][reg & 7];
}

// Flags an instruction may write, from the table (group members by their reg field).
constexpr uint16_t flags_written(uint8_t opcode, unsigned reg) {
  const Info& i = info(opcode);
  return i.form == kGroup ? group(opcode, reg).flags : i.flags;
}

}  // namespace pc::op
