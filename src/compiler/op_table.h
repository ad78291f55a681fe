// The operator table: for each character its compile class and run-time routine, per program.
#pragma once

#include <array>
#include <cstdint>

#include "machine/layout.h"
#include "machine/routines.h"

namespace tav {

struct OpEntry {
  Rt compile_class;
  Rt routine;
  const char* effect = "";  // what the operator does, for the operator reference
};

struct PairEntry {
  char first, second;
  Rt routine;
  bool predicate;
};

// The fused pairs, in the order the compiler searches them.
inline constexpr std::array<PairEntry, kPairCount> kPairs{{
    {'E', 'z', Rt::op_Ez, true},      {'J', 'Z', Rt::op_JZ, false},
    {'z', '<', Rt::op_zlt, false},    {'Z', '>', Rt::op_Zgt, false},
    {'J', 'j', Rt::op_Jj, false},     {'Z', '<', Rt::op_Zlt, false},
    {'p', 'G', Rt::op_pG, false},     {'E', 'D', Rt::op_ED, true},
    {'J', '>', Rt::op_Jgt, false},    {'I', 'z', Rt::op_Iz, false},
    {'j', 'J', Rt::op_jJ, false},     {'>', '<', Rt::op_gtlt, false},
    {'^', '^', Rt::op_inc2, false},   {'Q', 'D', Rt::op_QD, false},
    {'F', 'D', Rt::op_FD, true},      {'n', 'L', Rt::op_nL, false},
    {'&', 'S', Rt::op_xchg_S, false}, {'L', 'L', Rt::op_LL, false},
    {'$', 'r', Rt::op_def_r, false},  {'$', 'S', Rt::op_def_S, false},
    {'&', 'L', Rt::op_xchgL, false},  {'q', 'L', Rt::op_qL, false},
    {'J', '<', Rt::op_Jlt, false},    {'I', '<', Rt::op_Ilt, false},
    {'T', 'L', Rt::op_TL, false},     {'Q', 'm', Rt::op_Qm, false},
}};

// The routine of a fused pair in program v: the real programs count with their own ^^.
constexpr Rt pair_routine(Variant v, const PairEntry& p) {
  return has_reals(v) && p.routine == Rt::op_inc2 ? Rt::real_inc2 : p.routine;
}

// The entry of character c (0x20 to 0x7F) in program v's initial operator table.
constexpr OpEntry op_entry(Variant v, char c) {
  const bool reals = has_reals(v);
  switch (c) {
    // plain operators
    case '!':
      return {Rt::cc_plain, Rt::op_hex,
              "… v → … hex text of v, two digits per byte, most significant first"};
    case '#': return {Rt::cc_plain, reals ? Rt::real_num : Rt::op_num, "… v → … decimal text of v"};
    case '%':
      return {Rt::cc_plain, reals ? Rt::real_narrow : Rt::op_narrow, "… a → … a one kind shorter"};
    case '*':
      return {Rt::cc_plain, reals ? Rt::real_mul : Rt::op_mul,
              "… a b → … a AND b (1 byte) or a × b"};
    case '+':
      return {Rt::cc_plain, reals ? Rt::real_add : Rt::op_add,
              "… a b → … a OR b (1 byte) or a + b"};
    case '.':
      return reals ? OpEntry{Rt::cc_real, Rt::real_lit,
                             "tav86: nothing; tav86f/tav87: starts a real literal"}
                   : OpEntry{Rt::cc_plain, Rt::no_op,
                             "tav86: nothing; tav86f/tav87: starts a real literal"};
    case '/':
      return {Rt::cc_plain, reals ? Rt::real_div : Rt::op_div,
              "… a b → … remainder quotient (integers) or a / b (reals)"};
    case '<': return {Rt::cc_plain, Rt::op_lt, "narrows the text to the window"};
    case 'C':
      return {Rt::cc_plain, Rt::op_C, "… source code-address → … end start: compiles one program"};
    case 'D': return {Rt::cc_plain, Rt::op_D, "deletes the window's text"};
    case 'G': return {Rt::cc_plain, Rt::op_G, "… A n → … the n bytes at A"};
    case 'K': return {Rt::cc_plain, Rt::op_K, "… A f → … A al: DOS function f with DS:DX from A"};
    case 'P':
      return {Rt::cc_plain, Rt::op_P, "… d A → …: stores d's length and bytes in the buffer at A"};
    case 'R': return {Rt::cc_plain, Rt::op_R, "… → … key: reads a key through input_char"};
    case 'S': return {Rt::cc_plain, Rt::op_S, "… d A → …: stores d's bytes at A"};
    case 'W': return {Rt::cc_plain, Rt::op_W, "… A n → …: prints the n bytes at A"};
    case '\\':
      return {Rt::cc_plain, reals ? Rt::real_widen : Rt::op_widen, "… a → … a one kind longer"};
    case ']': return {Rt::cc_plain, Rt::no_op, "nothing (the end of a comment)"};
    case '_': return {Rt::cc_plain, Rt::exit_program, "ends the program"};
    case 'c': return {Rt::cc_plain, Rt::op_c, "… n → … buffer A: makes an n-byte buffer item"};
    case 'g': return {Rt::cc_plain, Rt::op_g, "… A → … A b: the byte at A"};
    case 'h':
      return {Rt::cc_plain, Rt::op_h,
              "saves (empty item) or restores (state item) the machine state"};
    case 'i': return {Rt::cc_plain, Rt::op_i, "… p → … p b: the byte read from port p"};
    case 'k': return {Rt::cc_plain, Rt::op_k, "… A f → …: DOS function f with DS:DX from A"};
    case 'l': return {Rt::cc_plain, Rt::op_l, "… → … pdl_limit"};
    case 'm': return {Rt::cc_plain, Rt::op_m, "… x → …: moves x to the upper stack"};
    case 'o': return {Rt::cc_plain, Rt::op_o, "… p v → … p: writes v to port p"};
    case 'r': return {Rt::cc_plain, Rt::op_r, "… A → … the word at A"};
    case 's': return {Rt::cc_plain, Rt::op_s, "… d A → …: stores d's bytes in the buffer at A"};
    case 't':
      return {Rt::cc_plain, Rt::op_t, "… A n → …: types the n bytes at A through output_char"};
    case 'u':
      return {Rt::cc_plain, Rt::op_u, "… A → … A+1 b: the byte at A, then the next address"};
    case 'v':
      return {Rt::cc_plain, Rt::op_v, "… A d → … A+n: stores d's bytes at A and advances A"};
    case 'w':
      return {Rt::cc_plain, Rt::op_w, "saves, restores or switches the workspace descriptor"};
    case 'y':
      return {Rt::cc_plain, Rt::op_y, "… A → … A+2 w: the word at A, then the next address"};
    case '|': return {Rt::cc_plain, Rt::op_cat, "… a b → … ab: joins the top two items"};
    case '}': return {Rt::cc_plain, Rt::no_op, "nothing (the end of a block)"};
    case '~':
      return {Rt::cc_plain, reals ? Rt::real_neg : Rt::op_neg, "… a → … NOT a (1 byte) or −a"};
    case 0x7F: return {Rt::cc_plain, Rt::no_op, "nothing"};
    // predicates
    case '=': return {Rt::cc_pred, Rt::op_eq, "predicate: … a b → … (equal) or … a"};
    case '?':
      return {Rt::cc_pred, Rt::op_err, "predicate: … → … e when an error place is recorded"};
    case 'A': return {Rt::cc_pred, Rt::op_A, "predicate: window start one byte right"};
    case 'B': return {Rt::cc_pred, Rt::op_B, "predicate: window start one byte left"};
    case 'H': return {Rt::cc_pred, Rt::op_unhex, "predicate: … hex text → … its bytes"};
    case 'M':
      return {Rt::cc_pred, Rt::op_M,
              "predicate: … lo hi → …: the text at the window lies between lo and hi"};
    case 'N':
      return {Rt::cc_pred, reals ? Rt::real_N : Rt::op_N,
              "predicate: … a b → …: a ≤ b; on bytes, a AND b is not 0"};
    case 'O':
      return {Rt::cc_pred, reals ? Rt::real_parse : Rt::op_parse,
              "predicate: … decimal text → … number"};
    case 'U':
      return {Rt::cc_pred, Rt::op_U, "predicate: … s → …: window from its end up to the next s"};
    case 'V':
      return {Rt::cc_pred, Rt::op_V, "predicate: … s → …: window extended through the next s"};
    case 'Y':
      return {Rt::cc_pred, Rt::op_Y, "predicate: … A or window item → …: moves the window there"};
    case '`': return {Rt::cc_pred, Rt::op_keytest, "predicate: a key is waiting"};
    case 'a':
      return {Rt::cc_pred, Rt::op_a, "predicate: … n → …: window end n bytes past its start"};
    case 'b':
      return {Rt::cc_pred, Rt::op_b, "predicate: … n → …: window start n bytes before its end"};
    case 'd':
      return {Rt::cc_pred, reals ? Rt::real_dec : Rt::op_dec,
              "predicate: … a → … a−1, false (lifted) when a is zero"};
    case 'e':
      return {Rt::cc_pred, Rt::op_e,
              "predicate: … n → …: n bytes added at the text end as the window"};
    case 'f':
      return {Rt::cc_pred, Rt::op_f,
              "predicate: … s → … s: overwrites the window's first bytes with s"};
    // first characters of fused pairs
    case '$': return {Rt::cc_pair, Rt::op_def, "… c → … the address of def_table entry c"};
    case '&': return {Rt::cc_pair, Rt::op_xchg, "… a b → … b a"};
    case '>': return {Rt::cc_pair, Rt::op_gt, "widens back to the enclosing level"};
    case 'I': return {Rt::cc_pair, Rt::op_I, "… s → …: inserts s after the window"};
    case 'J': return {Rt::cc_pair, Rt::op_J, "window start to the text start"};
    case 'L': return {Rt::cc_pair, Rt::op_L, "… a → …: lifts the top item"};
    case 'Q': return {Rt::cc_pair, Rt::op_Q, "… → … copy of the window"};
    case 'T': return {Rt::cc_pair, Rt::op_T, "… a → … a: types the item through output_char"};
    case 'Z': return {Rt::cc_pair, Rt::op_Z, "window end to the text end"};
    case '^':
      return {Rt::cc_pair, reals ? Rt::real_inc : Rt::op_inc,
              "… a → … a + 1 (the real programs: a OR 1 on a byte)"};
    case 'j': return {Rt::cc_pair, Rt::op_j, "window end to the window start"};
    case 'n': return {Rt::cc_pair, Rt::op_n, "… → … x: takes the newest upper-stack entry back"};
    case 'p': return {Rt::cc_pair, Rt::op_p, "… x → … x A n: the item's address and length"};
    case 'q': return {Rt::cc_pair, Rt::op_q, "… → … A n: the window's address and length"};
    case 'z': return {Rt::cc_pair, Rt::op_z, "window start to the window end"};
    case 'E':
      return {Rt::cc_pair_pred, Rt::op_E, "predicate: … s → …: the text at the window start is s"};
    case 'F':
      return {Rt::cc_pair_pred, Rt::op_F, "predicate: … s → …: window to the next occurrence of s"};
    // groups and blocks
    case '(': return {Rt::cc_open, Rt::no_op, "opens a group"};
    case ':': return {Rt::cc_repeat, Rt::no_op, "repeats the group"};
    case ';': return {Rt::cc_exit, Rt::no_op, "leaves the group with outcome true"};
    case ')': return {Rt::cc_close, Rt::no_op, "closes a group"};
    case '{': return {Rt::cc_block, Rt::no_op, "opens a definition block"};
    // operators with operands in the source
    case '@': return {Rt::cc_name, Rt::op_at, "predicate: calls the name that follows"};
    case 'x':
      return {Rt::cc_name, Rt::op_x, "predicate: calls the name that follows through x_table"};
    case 'X': return {Rt::cc_byte, Rt::op_X, "lays the next source byte as machine code"};
    case '\'': return {Rt::cc_quote, Rt::str_lit, "a string literal: … → … text"};
    case '"': return {Rt::cc_quote, Rt::str_lit, "a string literal: … → … text"};
    case '[': return {Rt::cc_comment, Rt::no_op, "a comment, nested"};
    case '-':
      return {Rt::cc_minus, reals ? Rt::real_sub : Rt::op_sub,
              "a negative literal, or … a b → … a XOR b (1 byte) or a − b"};
    case ',': return {Rt::cc_ignore, Rt::no_op, "nothing: separates operators that would fuse"};
    case ' ': return {Rt::cc_ignore, Rt::no_op, "nothing"};
    default:
      if (c >= '0' && c <= '9')
        return reals ? OpEntry{Rt::cc_real, Rt::real_lit, "a number literal"}
                     : OpEntry{Rt::cc_number, Rt::int_lit, "a number literal: … → … value"};
      return {Rt::cc_ignore, Rt::no_op};
  }
}

}  // namespace tav
