// The operator table: for each character its compile class and run-time routine, per program.
#pragma once

#include <array>
#include <cstdint>

#include "startup/layout.h"
#include "startup/routines.h"

namespace tav {

struct OpEntry {
  Rt compile_class;
  Rt routine;
};

struct PairEntry {
  char first, second;
  Rt routine;
  bool predicate;
};

// The fused pairs, in the order the compiler searches them.
inline constexpr std::array<PairEntry, 26> kPairs{{
    {'E', 'z', Rt::op_Ez, true},    {'J', 'Z', Rt::op_JZ, false},  {'z', '<', Rt::op_zlt, false},
    {'Z', '>', Rt::op_Zgt, false},  {'J', 'j', Rt::op_Jj, false},  {'Z', '<', Rt::op_Zlt, false},
    {'p', 'G', Rt::op_pG, false},   {'E', 'D', Rt::op_ED, true},   {'J', '>', Rt::op_Jgt, false},
    {'I', 'z', Rt::op_Iz, false},   {'j', 'J', Rt::op_jJ, false},  {'>', '<', Rt::op_gtlt, false},
    {'^', '^', Rt::op_inc2, false}, {'Q', 'D', Rt::op_QD, false},  {'F', 'D', Rt::op_FD, true},
    {'n', 'L', Rt::op_nL, false},   {'&', 'S', Rt::op_xchg_S, false}, {'L', 'L', Rt::op_LL, false},
    {'$', 'r', Rt::op_def_r, false}, {'$', 'S', Rt::op_def_S, false}, {'&', 'L', Rt::op_xchgL, false},
    {'q', 'L', Rt::op_qL, false},   {'J', '<', Rt::op_Jlt, false}, {'I', '<', Rt::op_Ilt, false},
    {'T', 'L', Rt::op_TL, false},   {'Q', 'm', Rt::op_Qm, false},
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
    case '!': return {Rt::cc_plain, Rt::op_hex};
    case '#': return {Rt::cc_plain, reals ? Rt::real_num : Rt::op_num};
    case '%': return {Rt::cc_plain, reals ? Rt::real_narrow : Rt::op_narrow};
    case '*': return {Rt::cc_plain, reals ? Rt::real_mul : Rt::op_mul};
    case '+': return {Rt::cc_plain, reals ? Rt::real_add : Rt::op_add};
    case '.': return reals ? OpEntry{Rt::cc_real, Rt::real_lit} : OpEntry{Rt::cc_plain, Rt::no_op};
    case '/': return {Rt::cc_plain, reals ? Rt::real_div : Rt::op_div};
    case '<': return {Rt::cc_plain, Rt::op_lt};
    case 'C': return {Rt::cc_plain, Rt::op_C};
    case 'D': return {Rt::cc_plain, Rt::op_D};
    case 'G': return {Rt::cc_plain, Rt::op_G};
    case 'K': return {Rt::cc_plain, Rt::op_K};
    case 'P': return {Rt::cc_plain, Rt::op_P};
    case 'R': return {Rt::cc_plain, Rt::op_R};
    case 'S': return {Rt::cc_plain, Rt::op_S};
    case 'W': return {Rt::cc_plain, Rt::op_W};
    case '\\': return {Rt::cc_plain, reals ? Rt::real_widen : Rt::op_widen};
    case ']': return {Rt::cc_plain, Rt::no_op};
    case '_': return {Rt::cc_plain, Rt::exit_program};
    case 'c': return {Rt::cc_plain, Rt::op_c};
    case 'g': return {Rt::cc_plain, Rt::op_g};
    case 'h': return {Rt::cc_plain, Rt::op_h};
    case 'i': return {Rt::cc_plain, Rt::op_i};
    case 'k': return {Rt::cc_plain, Rt::op_k};
    case 'l': return {Rt::cc_plain, Rt::op_l};
    case 'm': return {Rt::cc_plain, Rt::op_m};
    case 'o': return {Rt::cc_plain, Rt::op_o};
    case 'r': return {Rt::cc_plain, Rt::op_r};
    case 's': return {Rt::cc_plain, Rt::op_s};
    case 't': return {Rt::cc_plain, Rt::op_t};
    case 'u': return {Rt::cc_plain, Rt::op_u};
    case 'v': return {Rt::cc_plain, Rt::op_v};
    case 'w': return {Rt::cc_plain, Rt::op_w};
    case 'y': return {Rt::cc_plain, Rt::op_y};
    case '|': return {Rt::cc_plain, Rt::op_cat};
    case '}': return {Rt::cc_plain, Rt::no_op};
    case '~': return {Rt::cc_plain, reals ? Rt::real_neg : Rt::op_neg};
    case 0x7F: return {Rt::cc_plain, Rt::no_op};
    // predicates
    case '=': return {Rt::cc_pred, Rt::op_eq};
    case '?': return {Rt::cc_pred, Rt::op_err};
    case 'A': return {Rt::cc_pred, Rt::op_A};
    case 'B': return {Rt::cc_pred, Rt::op_B};
    case 'H': return {Rt::cc_pred, Rt::op_unhex};
    case 'M': return {Rt::cc_pred, Rt::op_M};
    case 'N': return {Rt::cc_pred, reals ? Rt::real_N : Rt::op_N};
    case 'O': return {Rt::cc_pred, reals ? Rt::real_parse : Rt::op_parse};
    case 'U': return {Rt::cc_pred, Rt::op_U};
    case 'V': return {Rt::cc_pred, Rt::op_V};
    case 'Y': return {Rt::cc_pred, Rt::op_Y};
    case '`': return {Rt::cc_pred, Rt::op_keytest};
    case 'a': return {Rt::cc_pred, Rt::op_a};
    case 'b': return {Rt::cc_pred, Rt::op_b};
    case 'd': return {Rt::cc_pred, reals ? Rt::real_dec : Rt::op_dec};
    case 'e': return {Rt::cc_pred, Rt::op_e};
    case 'f': return {Rt::cc_pred, Rt::op_f};
    // first characters of fused pairs
    case '$': return {Rt::cc_pair, Rt::op_def};
    case '&': return {Rt::cc_pair, Rt::op_xchg};
    case '>': return {Rt::cc_pair, Rt::op_gt};
    case 'I': return {Rt::cc_pair, Rt::op_I};
    case 'J': return {Rt::cc_pair, Rt::op_J};
    case 'L': return {Rt::cc_pair, Rt::op_L};
    case 'Q': return {Rt::cc_pair, Rt::op_Q};
    case 'T': return {Rt::cc_pair, Rt::op_T};
    case 'Z': return {Rt::cc_pair, Rt::op_Z};
    case '^': return {Rt::cc_pair, reals ? Rt::real_inc : Rt::op_inc};
    case 'j': return {Rt::cc_pair, Rt::op_j};
    case 'n': return {Rt::cc_pair, Rt::op_n};
    case 'p': return {Rt::cc_pair, Rt::op_p};
    case 'q': return {Rt::cc_pair, Rt::op_q};
    case 'z': return {Rt::cc_pair, Rt::op_z};
    case 'E': return {Rt::cc_pair_pred, Rt::op_E};
    case 'F': return {Rt::cc_pair_pred, Rt::op_F};
    // groups and blocks
    case '(': return {Rt::cc_open, Rt::no_op};
    case ':': return {Rt::cc_repeat, Rt::no_op};
    case ';': return {Rt::cc_exit, Rt::no_op};
    case ')': return {Rt::cc_close, Rt::no_op};
    case '{': return {Rt::cc_block, Rt::no_op};
    // operators with operands in the source
    case '@': return {Rt::cc_name, Rt::op_at};
    case 'x': return {Rt::cc_name, Rt::op_x};
    case 'X': return {Rt::cc_byte, Rt::op_X};
    case '\'': return {Rt::cc_quote, Rt::str_lit};
    case '"': return {Rt::cc_quote, Rt::str_lit};
    case '[': return {Rt::cc_comment, Rt::no_op};
    case '-': return {Rt::cc_minus, reals ? Rt::real_sub : Rt::op_sub};
    case ',': return {Rt::cc_ignore, Rt::no_op};
    case ' ': return {Rt::cc_ignore, Rt::no_op};
    default:
      if (c >= '0' && c <= '9')
        return reals ? OpEntry{Rt::cc_real, Rt::real_lit} : OpEntry{Rt::cc_number, Rt::int_lit};
      return {Rt::cc_ignore, Rt::no_op};
  }
}

}  // namespace tav
