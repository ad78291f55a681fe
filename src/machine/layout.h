// Where each system variable and table lies in the data area of each of the three programs.
#pragma once

#include <cstdint>

namespace tav {

enum class Variant : uint8_t { Tav86, Tav86f, Tav87 };

// The program segment prefix copied to the start of the data area: DOS's two file control
// blocks and the command tail (a count byte, the characters, a carriage return). The tail's
// place is also the DOS line buffer of the console reader and the source file's record buffer.
constexpr uint16_t kPrefixFcb1 = 0x5C;
constexpr uint16_t kPrefixFcb2 = 0x6C;
constexpr uint16_t kPrefixTail = 0x80;
// The operator pairs the compiler fuses into one routine (the entries of pair_table).
constexpr unsigned kPairCount = 26;

constexpr bool has_reals(Variant v) { return v != Variant::Tav86; }

// Offsets in the data segment. Programs read and write these places through the memory
// operators, so they are fixed per program. tav86f's longer prompt moves every field from the
// line end up to ws_seg one byte higher; both real programs add a 24-byte work area after ws_seg.
struct Layout {
  Variant variant;
  const char* prompt_text;  // "\r\nTAV86> $" and its siblings, "$" included
  uint16_t code_begin;      // first address for compiled code (above every routine address)

  uint16_t source_reader, input_char, output_char, ovfl_msg, prompt;
  uint16_t line_end, loop_target, false_chain, exit_chain;
  uint16_t op_table_addr, def_table_addr, x_table, pair_table_addr;
  uint16_t code_begin_var, code_ptr, code_limit;
  uint16_t top_begin, top_end, pdl_limit;
  uint16_t text_begin, win_begin, win_end, text_end, ws_limit, ws_seg;
  uint16_t real_work;  // 0 in tav86
  uint16_t rd_ptr, rd_end, rd_seg, error_site, h_return;
  uint16_t op_table, pair_table, def_table, bottom_link, first_item;
};

constexpr Layout make_layout(Variant v) {
  const uint16_t s = v == Variant::Tav86f ? 1 : 0;  // shift from the longer prompt
  const uint16_t w = has_reals(v) ? 24 : 0;         // real-number work area
  Layout l{};
  l.variant = v;
  l.prompt_text = v == Variant::Tav86    ? "\r\nTAV86> $"
                  : v == Variant::Tav86f ? "\r\nTAV86F> $"
                                         : "\r\nTAV87> $";
  // Larger programs have more system code below code_begin.
  l.code_begin = v == Variant::Tav86 ? 0x1400 : v == Variant::Tav86f ? 0x1C00 : 0x1800;
  l.source_reader = 0x100;
  l.input_char = 0x102;
  l.output_char = 0x104;
  l.ovfl_msg = 0x106;
  l.prompt = 0x110;
  l.line_end = uint16_t(0x11A + s);
  l.loop_target = uint16_t(0x11D + s);
  l.false_chain = uint16_t(0x11F + s);
  l.exit_chain = uint16_t(0x121 + s);
  l.op_table_addr = uint16_t(0x123 + s);
  l.def_table_addr = uint16_t(0x125 + s);
  l.x_table = uint16_t(0x127 + s);
  l.pair_table_addr = uint16_t(0x129 + s);
  l.code_begin_var = uint16_t(0x12B + s);
  l.code_ptr = uint16_t(0x12D + s);
  l.code_limit = uint16_t(0x12F + s);
  l.top_begin = uint16_t(0x131 + s);
  l.top_end = uint16_t(0x133 + s);
  l.pdl_limit = uint16_t(0x135 + s);
  l.text_begin = uint16_t(0x137 + s);
  l.win_begin = uint16_t(0x139 + s);
  l.win_end = uint16_t(0x13B + s);
  l.text_end = uint16_t(0x13D + s);
  l.ws_limit = uint16_t(0x13F + s);
  l.ws_seg = uint16_t(0x141 + s);
  l.real_work = has_reals(v) ? uint16_t(0x143 + s) : 0;
  const uint16_t after = uint16_t(0x143 + s + w);
  l.rd_ptr = after;
  l.rd_end = uint16_t(after + 2);
  l.rd_seg = uint16_t(after + 4);
  l.error_site = uint16_t(after + 6);
  l.h_return = uint16_t(after + 8);
  l.op_table = uint16_t(after + 10);
  l.pair_table = uint16_t(l.op_table + 96 * 4);
  l.def_table = uint16_t(l.pair_table + kPairCount * 4 + 2);
  l.bottom_link = uint16_t(l.def_table + 256);
  l.first_item = uint16_t(l.bottom_link + 2);
  return l;
}

static_assert(make_layout(Variant::Tav86).first_item == 0x439);
static_assert(make_layout(Variant::Tav87).first_item == 0x451);
static_assert(make_layout(Variant::Tav86f).first_item == 0x452);
static_assert(make_layout(Variant::Tav86f).ws_seg == 0x142);
static_assert(make_layout(Variant::Tav87).def_table == 0x34F);
static_assert(make_layout(Variant::Tav86f).pair_table == 0x2E6);

// The memory the start-up split works on: DOS puts the prefix at paragraph 0F00h and the
// program's code segment 16 paragraphs above it; top of memory is A000h (640 KB).
constexpr uint16_t kPrefixSeg = 0x0F00;
constexpr uint16_t kCodeSeg = 0x0F10;
constexpr uint16_t kDefaultTopOfMemory = 0xA000;

}  // namespace tav
