// The operator table: for each character its compile class and run-time routine, per program.
#pragma once

#include <array>
#include <cstdint>

#include "machine/layout.h"
#include "machine/routines.h"

namespace tav {

// One character's row of the initial table. In machine memory dispatch finds the row at
// op_table_addr + 4 * (c - 0x20): the compile-class word first, the routine word 2 bytes after it.
// "!" (0x21) is thus at offset 4 and "A" (0x41) at offset 132. The effect text has no place in
// those 4 bytes.
struct OpEntry {
  // Decides how dispatch compiles the character: what else it reads from the source and what it
  // lays. It has to lie from cc_plain to cc_ignore, because class_at treats any other address as
  // cc_plain; it does the same with cc_real in a program without reals.
  Rt compile_class;
  // The target of the call laid for the character. Classes that lay no such call (groups, blocks,
  // comments, ignored characters) carry no_op here, and dispatch does not pass the word on to
  // them.
  Rt routine;
  // Points to a string literal, so there is nothing to free. The empty default lets an entry be
  // written with its two routines alone.
  const char* effect = "";  // what the operator does, for the operator reference
};

// One fused pair. pair_class compares both characters and takes the first match, and no pair
// stands twice in kPairs, so the order there changes the length of the search but not its result.
// A pair is looked for just when its first character has class cc_pair or cc_pair_pred in
// op_entry; a new pair whose first character has another class would not fuse.
struct PairEntry {
  // Case counts: "z<" and "Z<" are different pairs with different routines.
  char first, second;
  Rt routine;
  // Must agree with the class of the first character. pair_class does not find this flag in the
  // 4-byte entry it searches; it lays the false exit according to the class alone, cc_pair_pred
  // for E and F. A true here under a cc_pair character would give a predicate without its jump,
  // and its two outcomes would continue at the wrong places.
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
  // kPairs holds op_inc2 for both kinds of program and the exchange happens here; op_entry makes
  // the matching choice for a single "^". In a real program "^^^" therefore compiles to real_inc2
  // followed by real_inc, and a change to one way of counting has to be made in both functions.
  return has_reals(v) && p.routine == Rt::op_inc2 ? Rt::real_inc2 : p.routine;
}

// What operator c does when it fails, for the operator reference: a predicate's false outcome,
// an error it records, or the overflow stop it may meet. "—" when it cannot fail. Operands
// taken by a lift at the bottom item record an error there and the operator goes on.
constexpr const char* op_failure(char c) {
  // The texts do not depend on the program, as no variant is passed in, so one text has to serve
  // an operator whose routine differs between the integer and the real programs. Pairs have no
  // text of their own here.
  switch (c) {
    case '!': return "PD stop when the text does not fit";
    // This is the failure when the literal runs, as str_lit copies the inline text to a new item.
    // Compiling the same literal can stop earlier with "Cp", since each byte of its text goes
    // through lay().
    case '"': return "PD stop when the text does not fit";
    case '#': return "PD stop when the text does not fit";
    case '$': return "PD stop when the address does not fit";
    case '%': return "never fails (an empty item stays as it is)";
    case '&': return "b is the bottom item, or a is the empty bottom item: error, nothing changes";
    case '*':
      return "an operand missing or unequal lengths: error, nothing changes; equal lengths other "
             "than 1 and 2: error, b lifted, a unchanged";
    case '+':
      return "an operand missing or unequal lengths: error, nothing changes; equal lengths other "
             "than 1 and 2: error, b lifted, a unchanged";
    case '-': return "as for + (a literal never fails but for a PD stop)";
    case '/':
      return "an operand missing, unequal lengths, items shorter than 2 bytes, or b = 0: error, "
             "nothing changes";
    case '<': return "less than 4 bytes of room for the level record: WS stop";
    // Because a stays after a false outcome, the next clause of a group can compare the same a
    // with another b. After a true outcome both are gone, so the two paths leave different numbers
    // of items.
    case '=': return "false: the lengths or the bytes differ; b lifted, a stays";
    case '>': return "at the outermost level: error, nothing changes";
    case '?': return "false when no error place is recorded; nothing is pushed";
    case '@':
      return "false with an error when the entry is 0, the name is 80h or above, or @@ finds an "
             "empty item; a name still bound to exit_program ends the program";
    case 'A': return "false when win_begin = text_end; nothing changes";
    case 'B': return "false when win_begin = text_begin; nothing changes";
    case 'C':
      return "a bad code address or source item: error, nothing compiled; a file that cannot be "
             "opened ends the run; the source ends early: Rd stop; no room: Cp stop";
    case 'E': return "false: s lifted, window unchanged";
    case 'F': return "false: s lifted, window unchanged";
    case 'G': return "A neither 2 nor 4 bytes long: error";
    case 'H': return "false when a character is no hexadecimal digit; the item stays";
    case 'I': return "less room than s needs: WS stop";
    case 'K': return "A neither 2 nor 4 bytes long: error";
    case 'L': return "a is the bottom item: error, nothing changes";
    case 'M': return "false: both bounds lifted, window unchanged";
    case 'N':
      return "false when the test fails (both lifted); an operand missing or unequal lengths: "
             "error, false, nothing changes; other lengths: error, false, b lifted";
    case 'O': return "false when the text is no number; the item stays";
    case 'P': return "the buffer is too small: error, A lifted, d stays";
    case 'Q': return "PD stop when the copy does not fit";
    case 'R': return "PD stop, before any key is read";
    case 'S': return "A neither 2 nor 4 bytes long: error";
    case 'U': return "false: s lifted, window unchanged";
    case 'V': return "false: s lifted, window unchanged";
    case 'W': return "A neither 2 nor 4 bytes long: error, n lifted, A stays, nothing printed";
    case 'Y':
      return "false when the item is neither 4 nor 6 bytes long or lies outside the workspace; it "
             "is lifted in every case";
    // This one happens during compilation: skip_comment goes on reading until its depth is back at
    // 0, and nothing has been laid for the comment. In "[a[b]" the depth goes 1, 2, 1, so the
    // reader is asked for more.
    case '[': return "the source ends inside the comment: Rd stop";
    case '\\': return "never fails";
    case '^': return "never fails";
    case '`': return "false when no key is waiting; nothing is read";
    // The false path leaves one item more than the true path, the excess, and so does "e" below;
    // "b" pushes nothing when it fails. The clause that handles the failure has to take the excess
    // away.
    case 'a':
      return "false when the window would pass text_end: the excess is pushed, window unchanged";
    case 'b': return "false when n > win_end − text_begin; nothing pushed, window unchanged";
    case 'c': return "PD stop when the buffer does not fit";
    case 'd': return "false when a is 0: a lifted";
    case 'e': return "false when n exceeds the room: the excess is pushed, nothing else changes";
    case 'f': return "false when the window is shorter than s: s lifted, nothing else changes";
    case 'g': return "A neither 2 nor 4 bytes long: error, nothing changes";
    case 'h': return "nothing to take, or no live state item: error, nothing changes";
    case 'k': return "A neither 2 nor 4 bytes long: error";
    case 'l': return "PD stop";
    case 'm': return "x is the bottom item: error, nothing changes";
    case 'n': return "upper stack empty: an empty item is pushed and an error recorded; PD stop";
    case 'p': return "PD stop";
    case 'q': return "PD stop";
    case 'r': return "A neither 2 nor 4 bytes long: error, A unchanged";
    case 's': return "the buffer is too small: error, both lifted";
    case 't': return "A neither 2 nor 4 bytes long: error, n lifted, A stays, nothing written";
    case 'u': return "A neither 2 nor 4 bytes long: error, nothing changes";
    case 'v': return "A neither 2 nor 4 bytes long: error";
    case 'w': return "an address item of a bad length: error; PD stop";
    case 'x': return "false with an error when the slot is 0 or x@ finds an empty item";
    case 'y': return "A neither 2 nor 4 bytes long: error, nothing changes";
    case '|': return "PD stop when the joined item does not fit";
    case '~': return "a length other than 1 or 2: error, a unchanged";
    case '\'': return "PD stop when the text does not fit";
    default:
      // The ten digits are handled here instead of by ten case labels; op_entry does the same.
      if (c >= '0' && c <= '9') return "PD stop when the number does not fit";
      return "—";
  }
}

// What a fused pair does, for the operator reference.
constexpr const char* pair_effect(char first, char second) {
  // Both characters must match in order, so "Jj" and "jJ" get different texts.
  const auto is = [&](char a, char b) { return first == a && second == b; };
  if (is('E', 'z')) return "predicate: E, then z: a matched text is stepped over";
  if (is('J', 'Z')) return "J, Z: the window is the whole text";
  if (is('z', '<')) return "z, <: narrows to an empty text at the window end";
  if (is('Z', '>')) return "Z, >: window end to the text end, then widens";
  if (is('J', 'j')) return "J, j: an empty window at the text start";
  if (is('Z', '<')) return "Z, <: narrows to the text from the window start to the end";
  if (is('p', 'G')) return "… a → … a a: copies the top item";
  if (is('E', 'D')) return "predicate: E, then D: a matched text is deleted";
  if (is('J', '>')) return "J, >: window start to the text start, then widens";
  if (is('I', 'z')) return "… s → …: inserts s and leaves an empty window after it";
  if (is('j', 'J')) return "j, J: the window is the text before the old window";
  if (is('>', '<')) return ">, <: widens, then narrows to the window";
  if (is('^', '^')) return "… a → … a + 2";
  if (is('Q', 'D')) return "… → … copy: cuts the window to the PDL";
  if (is('F', 'D')) return "predicate: … s → …: F, then D: deletes the next occurrence";
  if (is('n', 'L')) return "drops the newest upper-stack entry (empty: error)";
  if (is('&', 'S')) return "… A d → …: & then S, the store with the operands swapped";
  if (is('L', 'L')) return "… a b → …: two lifts";
  if (is('$', 'r')) return "… c → … w: the current definition word of name c";
  if (is('$', 'S')) return "… d c → …: stores d into the definition entry of name c";
  if (is('&', 'L')) return "… a b → … b: removes the item below the top";
  if (is('q', 'L')) return "… → … A: the window's address alone";
  if (is('J', '<')) return "J, <: narrows to the text from its start to the window end";
  if (is('I', '<')) return "… s → …: inserts s, then narrows the text to it";
  if (is('T', 'L')) return "… a → …: types the top item and lifts it";
  if (is('Q', 'm')) return "the window's text becomes the newest upper-stack entry";
  // Reached for two characters that are no fused pair. Each pair in kPairs has its line above; a
  // pair added there shows an empty effect until it gets one too.
  return "";
}

// The entry of character c (0x20 to 0x7F) in program v's initial operator table.
constexpr OpEntry op_entry(Variant v, char c) {
  // Chooses between the integer and real routines for the arithmetic and number-text operators.
  // The compile class itself changes with it in two places, "." and the digits, which become
  // cc_real so that the real scanner reads the literal.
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
    // In an integer program "." is a plain operator, so it still lays a 3-byte call, of no_op. In
    // a real program it begins a number: real_class reads the next character and gives both to
    // lay_number, which lays the call, a length byte and the number's bytes.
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
    // The "]" that ends a comment is consumed by skip_comment and does not get to dispatch. One
    // met outside a comment or literal is compiled as a call of no_op and takes 3 bytes of code.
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
    // For class cc_pred dispatch lays a 3-byte call and then a 3-byte E9 jump linked into
    // false_chain. A routine that returns normally lands on the jump, which is the false outcome;
    // true continues 3 bytes further on, past the jump, as true_exit does. A routine that does not
    // follow this convention must not be given this class.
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
    // Suits a counted loop. Starting from 3 it is true three times, leaving 2, 1 and 0; the fourth
    // time it finds zero, lifts it and is false, so the loop ends with the counter gone.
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
    // Fusing is greedy from the left. In "J><" the J has already taken the ">" as "J>", so "<" is
    // compiled alone and "><" does not come about. A second character that makes no pair is handed
    // back in k.look and dispatched next.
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
    // The false exit is laid after the call whether or not a pair was found. "Ez" takes 6 bytes,
    // one call and one jump, where E and z compiled apart take 9.
    case 'E':
      return {Rt::cc_pair_pred, Rt::op_E, "predicate: … s → …: the text at the window start is s"};
    case 'F':
      return {Rt::cc_pair_pred, Rt::op_F, "predicate: … s → …: window to the next occurrence of s"};
    // groups and blocks
    case '(': return {Rt::cc_open, Rt::no_op, "opens a group"};
    // The jump back is laid first and the clause's false chain is then pointed just behind it. A
    // predicate that fails thus skips the repetition and goes on with the next clause, while a
    // clause that succeeds runs into the jump.
    case ':': return {Rt::cc_repeat, Rt::no_op, "repeats the group"};
    case ';': return {Rt::cc_exit, Rt::no_op, "leaves the group with outcome true"};
    // The loop_target saved by "(" tells the two cases apart. If it is not zero, the group is a
    // predicate of an outer clause, and its false outcome joins that clause's chain; if it is
    // zero, a return (C3) is laid and both chains lead to true_exit.
    case ')': return {Rt::cc_close, Rt::no_op, "closes a group"};
    case '{': return {Rt::cc_block, Rt::no_op, "opens a definition block"};
    // operators with operands in the source
    case '@': return {Rt::cc_name, Rt::op_at, "predicate: calls the name that follows"};
    // As for "@", the name byte lies between the call and the false exit, 7 bytes in all, so the
    // routine finds it at its return address and has to step over it. The byte is taken just as
    // read: in "x A" the name is the blank, and A is compiled as an operator.
    case 'x':
      return {Rt::cc_name, Rt::op_x, "predicate: calls the name that follows through x_table"};
    // Laid like a name, a call followed by the raw next byte, but without a false exit: this is no
    // predicate, and code continues directly after the byte.
    case 'X': return {Rt::cc_byte, Rt::op_X, "lays the next source byte as machine code"};
    // The call is followed by a length word, laid as 0 and patched when the closing quote is
    // found, and then the text. Quotes of the other kind nest and stay in the text: 'a"b"c' gives
    // length 5, both inner quotes included.
    case '\'': return {Rt::cc_quote, Rt::str_lit, "a string literal: … → … text"};
    case '"': return {Rt::cc_quote, Rt::str_lit, "a string literal: … → … text"};
    case '[': return {Rt::cc_comment, Rt::no_op, "a comment, nested"};
    // What follows decides, and it is read without skipping blanks. In an integer program "-3"
    // lays a call of int_lit with the word FFFDh, while "-" before any non-digit lays the routine
    // given here and hands that character back. A real program also accepts "." as the start of a
    // literal.
    case '-':
      return {Rt::cc_minus, reals ? Rt::real_sub : Rt::op_sub,
              "a negative literal, or … a b → … a XOR b (1 byte) or a − b"};
    // A blank cannot do this job. pair_class looks for the second character with read_visible,
    // which drops blanks, so "J Z" still fuses to JZ. In "J,Z" it finds the comma, which makes no
    // pair, so J is laid alone, the comma is ignored and Z follows.
    case ',': return {Rt::cc_ignore, Rt::no_op, "nothing: separates operators that would fuse"};
    case ' ': return {Rt::cc_ignore, Rt::no_op, "nothing"};
    default:
      // number_class reads digits up to the first other character, hands that one back and lays
      // the value modulo 65,536: 70000 becomes 4464. The real programs send the same digits to the
      // real scanner instead.
      if (c >= '0' && c <= '9')
        return reals ? OpEntry{Rt::cc_real, Rt::real_lit, "a number literal"}
                     : OpEntry{Rt::cc_number, Rt::int_lit, "a number literal: … → … value"};
      // Every character from 0x20 to 0x7F has a case above or is a digit, so this answers for
      // values outside the table's range.
      return {Rt::cc_ignore, Rt::no_op};
  }
}

}  // namespace tav
