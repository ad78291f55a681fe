// The console readers and the console writer that the character vectors name.
#include "startup/readers.h"

#include <cstring>
#include <string>

#include "machine/diagnostics.h"
#include "machine/dos_call.h"
#include "machine/machine.h"
#include "startup/modes.h"

namespace tav {

// The DOS line buffer: maximum length, count typed, then the characters and a carriage return.
constexpr uint16_t kLineBuffer = kPrefixTail;
constexpr uint16_t kLineChars = kLineBuffer + 2;
// DOS accepts this many bytes including the carriage return, so 125 characters.
constexpr uint8_t kLineMax = 126;

void reset_line_reader(Machine& m) {
  const Layout& l = m.lay;
  m.set_byte(kLineBuffer, kLineMax);
  m.set_word(l.source_reader, routine_address(Rt::console_line_reader));
  m.set_word(l.rd_ptr, kLineBuffer);
  m.set_word(l.rd_end, kLineBuffer);
}

namespace {

// raw_key_reader: what repeating DOS function 06h with DL = FFh until it gives a non-zero byte
// yields, without spinning: the next key that is not 0 (the 0 before an extended key's code is
// skipped). No echo.
uint16_t raw_key_reader(Machine& m, uint16_t ret) {
  uint8_t k;
  do k = m.dos.wait_key();
  while (k == 0);
  m.cpu.set_al(k);
  return ret;
}

// Whether the compile under way has begun its program: a line read now continues it.
bool continues_program(const Machine& m) {
  const Diagnostics* d = m.state_if_made<Diagnostics>();
  return d && d->places && d->places->program_begun();
}

// The prompt for a line, through DOS function 09h. At a terminal a line that continues an open
// program has a prompt of its own, as wide as the first ("   ...> " under "TAV86> ").
void prompt(Machine& m) {
  const Layout& l = m.lay;
  if (!m.console.is_terminal() || !continues_program(m)) {
    call_dos(m, dosfn::kPrintString, l.prompt);
    return;
  }
  const size_t width = std::strlen(l.prompt_text) - 3;  // without "\r\n" and "$"
  const std::string text = "\r\n" + std::string(width - 5, ' ') + "...> ";
  m.dos.out(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

// The longest line the buffer takes.
constexpr uint8_t kLineRoom = kLineMax - 1;

// console_line_reader: the next character of the line typed last; when it is used up, the
// prompt and a new line from DOS (empty lines are prompted for again). rd_ptr always ends past
// the byte returned, so no byte is delivered twice; the closing carriage return never is.
uint16_t console_line_reader(Machine& m, uint16_t ret) {
  const Layout& l = m.lay;
  uint16_t p = m.word(l.rd_ptr);
  if (p == m.word(l.rd_end)) {
    uint8_t n;
    do {
      prompt(m);
      m.dos.at_prompt = true;  // Ctrl-D on an empty line at a terminal ends the input
      const uint64_t keys_before = m.console.keys_taken();
      call_dos(m, dosfn::kLineInput, kLineBuffer);
      m.dos.at_prompt = false;
      call_dos(m, dosfn::kPrintString, l.line_end);
      n = m.byte(kLineBuffer + 1);
      // From a pipe, a full buffer after more keys than it holds: DOS dropped the rest.
      if (m.opts.diagnose && n == kLineRoom && !m.console.is_terminal() &&
          m.console.keys_taken() - keys_before > uint64_t(kLineRoom) + 1)
        say(m, SourcePlace{},
            "a line of the input is longer than " + std::to_string(kLineRoom) +
                " characters: the characters after the " + std::to_string(kLineRoom) +
                "th were dropped");
    } while (n == 0);
    p = kLineChars;
    m.set_word(l.rd_end, uint16_t(kLineChars + n));
  }
  m.cpu.set_al(m.byte(p));
  m.set_word(l.rd_ptr, uint16_t(p + 1));
  return ret;
}

// console_writer: the byte in AL to the console. Every byte is written, FFh too: DOS function
// 06h would take DL = FFh as a request for input and lose a waiting key along with the byte.
uint16_t console_writer(Machine& m, uint16_t ret) {
  m.console.write(m.cpu.al());
  return ret;
}

// The report as a routine a program may call by its address.
uint16_t memory_report_routine(Machine& m, uint16_t ret) {
  memory_report(m);
  return ret;
}

}  // namespace

void install_startup(HandlerTable& t) {
  t[unsigned(Rt::raw_key_reader)] = &raw_key_reader;
  t[unsigned(Rt::console_line_reader)] = &console_line_reader;
  t[unsigned(Rt::console_writer)] = &console_writer;
  t[unsigned(Rt::memory_report)] = &memory_report_routine;
}

}  // namespace tav
