// Raw mode for the host terminal, and the key decoder for the sequences a terminal sends.
#include "platform/host/terminal.h"

#include <unistd.h>

namespace pc {

namespace {

// The DOS scan codes of one key: alone, with Shift, with Ctrl, with Alt.
struct ScanCodes {
  uint8_t plain, shift, ctrl, alt;
};

enum Key : uint8_t {
  kUp,
  kDown,
  kRight,
  kLeft,
  kHome,
  kEnd,
  kIns,
  kDel,
  kPgUp,
  kPgDn,
  kF1,
  kF2,
  kF3,
  kF4,
  kF5,
  kF6,
  kF7,
  kF8,
  kF9,
  kF10,
  kF11,
  kF12,
  kNoKey,
};

constexpr ScanCodes kScan[] = {
    {0x48, 0x48, 0x8D, 0x98},                                                      // Up
    {0x50, 0x50, 0x91, 0xA0},                                                      // Down
    {0x4D, 0x4D, 0x74, 0x9D},                                                      // Right
    {0x4B, 0x4B, 0x73, 0x9B},                                                      // Left
    {0x47, 0x47, 0x77, 0x97},                                                      // Home
    {0x4F, 0x4F, 0x75, 0x9F},                                                      // End
    {0x52, 0x52, 0x92, 0xA2},                                                      // Insert
    {0x53, 0x53, 0x93, 0xA3},                                                      // Delete
    {0x49, 0x49, 0x84, 0x99},                                                      // Page Up
    {0x51, 0x51, 0x76, 0xA1},                                                      // Page Down
    {0x3B, 0x54, 0x5E, 0x68}, {0x3C, 0x55, 0x5F, 0x69}, {0x3D, 0x56, 0x60, 0x6A},  // F1-F3
    {0x3E, 0x57, 0x61, 0x6B}, {0x3F, 0x58, 0x62, 0x6C}, {0x40, 0x59, 0x63, 0x6D},  // F4-F6
    {0x41, 0x5A, 0x64, 0x6E}, {0x42, 0x5B, 0x65, 0x6F}, {0x43, 0x5C, 0x66, 0x70},  // F7-F9
    {0x44, 0x5D, 0x67, 0x71}, {0x85, 0x87, 0x89, 0x8B}, {0x86, 0x88, 0x8A, 0x8C},  // F10-F12
};

// The key of a final letter: cursor keys, Home and End, and F1 to F4 (after ESC O, or after
// ESC [ with a modifier).
Key letter_key(uint8_t f) {
  switch (f) {
    case 'A': return kUp;
    case 'B': return kDown;
    case 'C': return kRight;
    case 'D': return kLeft;
    case 'H': return kHome;
    case 'F': return kEnd;
    case 'P': return kF1;
    case 'Q': return kF2;
    case 'R': return kF3;
    case 'S': return kF4;
    default: return kNoKey;
  }
}

// The key of ESC [ n ~.
Key tilde_key(unsigned n) {
  switch (n) {
    case 1:
    case 7: return kHome;
    case 2: return kIns;
    case 3: return kDel;
    case 4:
    case 8: return kEnd;
    case 5: return kPgUp;
    case 6: return kPgDn;
    case 11: return kF1;
    case 12: return kF2;
    case 13: return kF3;
    case 14: return kF4;
    case 15: return kF5;
    case 17: return kF6;
    case 18: return kF7;
    case 19: return kF8;
    case 20: return kF9;
    case 21: return kF10;
    case 23: return kF11;
    case 24: return kF12;
    default: return kNoKey;
  }
}

// The scan code for a key and an xterm modifier parameter (1 + Shift 1, Alt 2, Ctrl 4).
uint8_t scan_code(Key k, unsigned modifier) {
  const ScanCodes& s = kScan[k];
  const unsigned bits = modifier > 1 ? modifier - 1 : 0;
  if (bits & 4) return s.ctrl;
  if (bits & 2) return s.alt;
  if (bits & 1) return s.shift;
  return s.plain;
}

}  // namespace

void KeyDecoder::feed(uint8_t b) {
  if (discarding_) {
    if (b >= 0x40 && b <= 0x7E) discarding_ = false;
    return;
  }
  if (seq_len_ == 0) {
    if (b == 0x1B) {
      seq_[seq_len_++] = b;
    } else {
      emit(b == 0x7F || b == 0x08 ? 0x08 : b);
    }
    return;
  }
  seq_[seq_len_++] = b;
  if (seq_len_ == 2) {
    if (b == '[' || b == 'O') return;
    // ESC and an ordinary key: the Escape key, then that key.
    seq_len_ = 0;
    emit(0x1B);
    feed(b);
    return;
  }
  if (seq_[1] == 'O') {
    finish_sequence();
    return;
  }
  // After ESC [: parameters and intermediates until a final byte (40h to 7Eh). The Linux
  // console sends F1 to F5 as ESC [ [ A to E.
  if (seq_len_ == 3 && b == '[') return;
  if (b >= 0x40 && b <= 0x7E) {
    finish_sequence();
    return;
  }
  if (seq_len_ == kSeq) {  // far too long for a key: dropped up to its final byte
    seq_len_ = 0;
    discarding_ = true;
  }
}

void KeyDecoder::finish_sequence() {
  const size_t n = seq_len_;
  seq_len_ = 0;
  const uint8_t final = seq_[n - 1];
  Key key = kNoKey;
  unsigned params[2] = {0, 0}, count = 0;
  if (seq_[1] == 'O') {
    key = letter_key(final);
  } else if (n == 4 && seq_[2] == '[') {
    if (final >= 'A' && final <= 'E') key = Key(kF1 + (final - 'A'));
  } else {
    for (size_t i = 2; i + 1 < n; ++i) {
      const uint8_t c = seq_[i];
      if (c >= '0' && c <= '9') {
        if (count == 0) count = 1;
        if (count <= 2) params[count - 1] = params[count - 1] * 10 + unsigned(c - '0');
        if (params[count - 1] > 1000) return;
      } else if (c == ';') {
        count = count == 0 ? 2 : count + 1;
      } else {
        return;  // private or intermediate bytes: not a key
      }
    }
    key = final == '~' ? tilde_key(params[0]) : letter_key(final);
  }
  if (key == kNoKey) return;
  emit_extended(scan_code(key, params[1]));
}

void KeyDecoder::timeout() {
  const size_t n = seq_len_;
  seq_len_ = 0;
  discarding_ = false;
  for (size_t i = 0; i < n; ++i) emit(seq_[i]);
}

Terminal::Terminal(int fd) : fd_(fd) {
  if (!::isatty(fd_) || ::tcgetattr(fd_, &saved_) != 0) return;
  raw_ = saved_;
  raw_.c_iflag &= tcflag_t(~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON));
  raw_.c_oflag &= tcflag_t(~OPOST);
  raw_.c_lflag &= tcflag_t(~(ECHO | ECHONL | ICANON | IEXTEN));
  raw_.c_lflag |= ISIG | NOFLSH;
  raw_.c_cflag &= tcflag_t(~(CSIZE | PARENB));
  raw_.c_cflag |= CS8;
  raw_.c_cc[VMIN] = 1;
  raw_.c_cc[VTIME] = 0;
  raw_.c_cc[VINTR] = 0x03;
  raw_.c_cc[VQUIT] = _POSIX_VDISABLE;
  raw_.c_cc[VSUSP] = _POSIX_VDISABLE;
  active_ = ::tcsetattr(fd_, TCSANOW, &raw_) == 0;
}

Terminal::~Terminal() { restore(); }

void Terminal::restore() noexcept {
  if (active_) ::tcsetattr(fd_, TCSANOW, &saved_);
}

void Terminal::reapply() noexcept {
  if (active_) ::tcsetattr(fd_, TCSANOW, &raw_);
}

}  // namespace pc
