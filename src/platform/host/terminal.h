// The host terminal: raw mode for the run, and the decoding of its key sequences into DOS keys.
#pragma once

#include <termios.h>

#include <cstddef>
#include <cstdint>

namespace pc {

// Turns the bytes a terminal sends into the key codes DOS delivers: Enter is 0Dh, Backspace
// (7Fh or 08h) is 08h, and the cursor, editing and function keys, which a terminal sends as
// escape sequences, become a zero byte followed by the key's scan code. A sequence the decoder
// does not know is dropped whole; an Escape that nothing follows in time is the Escape key.
class KeyDecoder {
 public:
  // Feeds one byte from the terminal.
  void feed(uint8_t b);
  // The terminal paused inside an escape sequence: the bytes so far stand for themselves.
  void timeout();
  // True while an escape sequence is incomplete (the caller waits a little for the rest).
  bool in_sequence() const { return seq_len_ != 0 || discarding_; }
  bool has_key() const { return head_ != tail_; }
  uint8_t pop() { return out_[head_++ % kOut]; }

 private:
  void emit(uint8_t b) { out_[tail_++ % kOut] = b; }
  void emit_extended(uint8_t scan) {
    emit(0);
    emit(scan);
  }
  void finish_sequence();

  static constexpr size_t kSeq = 16, kOut = 32;
  uint8_t seq_[kSeq] = {};
  size_t seq_len_ = 0;
  bool discarding_ = false;  // inside a sequence too long for a key, up to its final byte
  uint8_t out_[kOut] = {};
  unsigned head_ = 0, tail_ = 0;
};

// The keys of a console's input, one at a time: through a KeyDecoder when the input is a
// terminal; from a pipe or file, each byte a key, with a line feed (or CR LF) as Enter.
// `next_byte(timeout_ms)` gives the next input byte, or a negative value when none came in time
// (-1: wait for ever).
class KeyReader {
 public:
  static constexpr int kNone = -2;
  // How long the rest of an escape sequence may take to arrive.
  static constexpr int kSequenceWaitMs = 40;

  // Makes the next key ready; false when none is (with `wait`, only at the end of input).
  template <class NextByte>
  bool next(bool terminal, bool wait, NextByte&& next_byte) {
    if (ready_ != kNone) return true;
    if (terminal) {
      while (!decoder_.has_key()) {
        const int b = next_byte(decoder_.in_sequence() ? kSequenceWaitMs : wait ? -1 : 0);
        if (b >= 0) {
          decoder_.feed(uint8_t(b));
        } else if (decoder_.in_sequence()) {
          decoder_.timeout();
        } else {
          return false;
        }
      }
      ready_ = decoder_.pop();
      return true;
    }
    for (;;) {
      const int b = next_byte(wait ? -1 : 0);
      if (b < 0) return false;
      const bool after_cr = after_cr_;
      after_cr_ = b == '\r';
      if (b == '\n' && after_cr) continue;  // CR LF is one Enter
      ready_ = b == '\n' ? 0x0D : b;
      return true;
    }
  }
  // The key made ready by next(), taken.
  int take() {
    const int k = ready_;
    ready_ = kNone;
    return k;
  }
  // True when no key is ready or half decoded.
  bool empty() const { return ready_ == kNone && !decoder_.has_key() && !decoder_.in_sequence(); }

 private:
  KeyDecoder decoder_;
  bool after_cr_ = false;  // the last byte from a pipe was a carriage return
  int ready_ = kNone;      // a decoded key not yet taken
};

// Raw mode for the terminal on `fd` while the object lives: no echo and no line editing (DOS
// echoes), every byte as typed, no output processing. Ctrl-C still raises SIGINT so that it
// stops any run; the quit and suspend characters are switched off and arrive as keys. Nothing
// happens when `fd` is not a terminal.
class Terminal {
 public:
  explicit Terminal(int fd = 0);
  ~Terminal();
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  bool active() const { return active_; }
  // Puts the saved settings back. Safe in a signal handler; may be called more than once.
  void restore() noexcept;
  // Raw mode again (after the program was stopped and continued).
  void reapply() noexcept;

 private:
  int fd_;
  bool active_ = false;
  termios saved_{}, raw_{};
};

}  // namespace pc
