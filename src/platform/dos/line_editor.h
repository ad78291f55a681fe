// The line editor of DOS function 0Ah at a terminal: cursor keys, insert, history, templates.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>

namespace pc {

class Dos;
struct Cpu;

// The lines entered in this session, newest last; the newest is also the template of F1 and F3.
struct LineHistory {
  static constexpr size_t kMaxLines = 200;
  std::deque<std::string> lines;
  void add(const std::string& line);
};

// Reads one line into the buffer at DS:DX as function 0Ah does (byte 0: room including the
// carriage return; byte 1: count typed; then the characters and a carriage return), with
// editing: Left, Right, Home, End, Del, Ins (insert or overwrite), Backspace, Up and Down
// through the history, F1 (one character of the template) and F3 (the rest of it), Escape
// (DOS's "\" and a fresh line). The bell rings when the buffer is full. Ctrl-D on an empty
// line while the prompt reads (Dos::at_prompt) ends the input. When Enter is pressed the
// screen shows the whole line, as DOS leaves it.
void edit_line(Dos& d, Cpu& c);

}  // namespace pc
