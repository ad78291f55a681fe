// Start-up: the memory split, the data area's load image, def_table, and the choice of mode.
#include <cstring>

#include "compiler/op_table.h"
#include "machine/machine.h"
#include "platform/cpu/fpu87.h"
#include "startup/modes.h"
#include "startup/system.h"

namespace tav {

namespace {

// The banner, printed once before the first prompt; it lies where the first items will go.
constexpr char kBanner[] =
    "\r\n       TAV(8086)/OSKAV\r\nQuornel\r\n       February 2, 1986\r\n\n$";

// The bytes of the data area as the program's load image has them, before start-up runs.
void write_load_image(Machine& m) {
  const Layout& l = m.lay;
  m.set_word(l.source_reader, routine_address(Rt::raw_key_reader));
  m.set_word(l.input_char, routine_address(Rt::raw_key_reader));
  m.set_word(l.output_char, routine_address(Rt::console_writer));
  static const uint8_t kOvfl[10] = {0x0D, 0x0A, ' ', ' ', ' ', 'o', 'v', 'f', 'l', '$'};
  m.mem.write_block(m.data_seg, l.ovfl_msg, kOvfl, sizeof kOvfl);
  m.mem.write_block(m.data_seg, l.prompt, reinterpret_cast<const uint8_t*>(l.prompt_text),
                    std::strlen(l.prompt_text));
  m.mem.write_block(m.data_seg, l.line_end, reinterpret_cast<const uint8_t*>("\r\n$"), 3);
  m.set_word(l.op_table_addr, l.op_table);
  m.set_word(l.def_table_addr, l.def_table);
  m.set_word(l.x_table, uint16_t(l.def_table + 2 * 0x21));
  m.set_word(l.pair_table_addr, l.pair_table);
  m.set_word(l.code_begin_var, l.code_begin);
  m.set_word(l.code_ptr, l.code_begin);
  m.set_word(l.top_begin, l.first_item);
  m.set_word(l.top_end, l.first_item);
  for (unsigned c = 0x20; c < 0x80; ++c) {
    OpEntry e = op_entry(l.variant, char(c));
    uint16_t at = uint16_t(l.op_table + 4 * (c - 0x20));
    m.set_word(at, routine_address(e.compile_class));
    m.set_word(uint16_t(at + 2), routine_address(e.routine));
  }
  for (size_t i = 0; i < kPairs.size(); ++i) {
    uint16_t at = uint16_t(l.pair_table + 4 * i);
    m.set_byte(at, uint8_t(kPairs[i].first));
    m.set_byte(uint16_t(at + 1), uint8_t(kPairs[i].second));
    m.set_word(uint16_t(at + 2), routine_address(pair_routine(l.variant, kPairs[i])));
  }
  m.set_word(uint16_t(l.pair_table + 4 * kPairs.size()), 0);
  m.set_word(l.bottom_link, 0);
  m.mem.write_block(m.data_seg, l.first_item, reinterpret_cast<const uint8_t*>(kBanner),
                    sizeof kBanner);  // the "$" and then a zero byte
}

// The interrupt vectors: 21h leads to the DOS layer, 10h, 16h and 1Ah to the BIOS services,
// 20h ends the program, every other vector to a bare interrupt return.
void write_vectors(Machine& m) {
  for (unsigned v = 0; v < 256; ++v) {
    Rt r = v == 0x21   ? Rt::dos_int21
           : v == 0x10 ? Rt::bios_int10
           : v == 0x16 ? Rt::bios_int16
           : v == 0x1A ? Rt::bios_int1a
           : v == 0x20 ? Rt::exit_program
                       : Rt::int_return;
    m.mem.write16(0, uint16_t(4 * v), routine_address(r));
    m.mem.write16(0, uint16_t(4 * v + 2), m.code_seg);
  }
}

}  // namespace

void start(Machine& m) {
  // tav87: the coprocessor is initialised first (FWAIT, then FNINIT).
  if (m.fpu) m.fpu->init();
  build_prefix(m);
  write_vectors(m);
  const Layout& l = m.lay;

  // The memory split, each area at most 64 KB; the stack takes what is left without halving.
  uint16_t a = uint16_t(m.mem.read16(kPrefixSeg, 2) - m.code_seg);
  auto halve = [&a](unsigned cap) {
    uint16_t p = uint16_t(std::min<unsigned>(a / 2u, cap));
    a = uint16_t(a - p);
    return p;
  };
  uint16_t c = halve(0x1000);
  uint16_t d = halve(0x1000);
  uint16_t w = halve(0x1000);
  uint16_t s = uint16_t(std::min<unsigned>(a, 0x1000));
  m.data_seg = uint16_t(m.code_seg + c);
  m.set_data_segment(m.data_seg);
  m.ws_seg = uint16_t(m.data_seg + d);
  m.stack_seg = uint16_t(m.ws_seg + w);
  const uint32_t code_limit = c * 16u - 1, pdl_limit = d * 16u - 2, ws_limit = w * 16u - 2;
  if (c * 16u <= l.code_begin + 16u || d * 16u < l.first_item + sizeof kBanner + 64u || w < 1 ||
      s < 0x20)
    m.host_error("not enough memory: the areas do not fit in the memory given");

  write_load_image(m);
  // The prefix copy: the first 256 bytes of the data area. The running A ends up at offset 2.
  m.mem.copy_move(m.data_seg, 0, kPrefixSeg, 0, 256);
  m.set_word(0x02, a);
  // def_table: names 00h to 20h have no entry; 21h to 7Fh end the program until bound.
  for (unsigned ch = 0; ch < 128; ++ch)
    m.set_word(uint16_t(l.def_table + 2 * ch), ch <= 0x20 ? 0 : routine_address(Rt::exit_program));
  m.set_word(l.code_limit, uint16_t(code_limit));
  m.set_word(l.pdl_limit, uint16_t(pdl_limit));
  m.set_word(uint16_t(pdl_limit), 0xFFFF);  // sentinel of the upper stack
  m.set_word(l.ws_limit, uint16_t(ws_limit));
  m.set_word(l.ws_seg, m.ws_seg);
  m.mem.fill(m.ws_seg, 0, 0, w * 16u);  // the room starts cleared; the zero word at ws_limit too

  m.cpu.ds() = m.data_seg;
  m.cpu.es() = m.data_seg;
  m.cpu.cs() = m.code_seg;
  m.cpu.ss() = m.stack_seg;
  m.cpu.sp() = uint16_t(s * 16u);
  m.gate.guard_ss = m.stack_seg;
  m.gate.guard_floor = Machine::kStackReserve;
  m.push(routine_address(Rt::exit_program));
}

[[noreturn]] void enter_mode(Machine& m) {
  // FCB 1 names no file when the command line has no first word.
  if (m.byte(kPrefixFcb1 + 1) == ' ') interactive_mode(m);
  file_mode(m);
}

}  // namespace tav
