// Every run-time routine of the system, and the one place that assigns its routine address.
#pragma once

#include <cstdint>

namespace tav {

// ROUTINE(id, name) lists each routine once. A routine's address in the code segment is
// kRoutineBase + index * kRoutineStride. The addresses between two routines are the error
// places of the first one's checks (routine address + 1 + check number), so every check has a
// place of its own, and a jump to any of them stops the machine as a jump into system code.
// clang-format off
#define TAV_ROUTINES(ROUTINE)                                   \
  /* continuation points: reached by a jump or return, they take no return address */ \
  ROUTINE(host_return, "run_program return")                    \
  ROUTINE(mode_return, "return into the main loop")             \
  ROUTINE(dos_int21, "DOS interrupt 21h")                       \
  ROUTINE(int_return, "unused interrupt")                       \
  ROUTINE(exit_program, "exit_program")                         \
  /* shared routines */                                         \
  ROUTINE(true_exit, "true_exit")                               \
  ROUTINE(no_op, "no_op")                                       \
  ROUTINE(record_error, "record_error")                         \
  ROUTINE(record_error_outer, "record_error_outer")             \
  ROUTINE(overflow_stop, "overflow_stop")                       \
  ROUTINE(stack_check, "machine stack check")                   \
  ROUTINE(memory_report, "memory_report")                       \
  ROUTINE(compile_program, "compile_program")                   \
  /* pushdown list */                                           \
  ROUTINE(open_item, "open_item")                               \
  ROUTINE(reserve_top, "reserve_top")                           \
  ROUTINE(push_word, "push_word")                               \
  ROUTINE(lift, "lift")                                         \
  ROUTINE(take_word, "take_word")                               \
  ROUTINE(address_segment, "address_segment")                   \
  ROUTINE(take_address, "take_address")                         \
  ROUTINE(lift_true_exit, "lift_true_exit")                     \
  ROUTINE(op_L, "L")                                            \
  ROUTINE(op_LL, "LL")                                          \
  ROUTINE(op_xchg, "&")                                         \
  ROUTINE(op_xchgL, "&L")                                       \
  ROUTINE(op_cat, "|")                                          \
  ROUTINE(op_pG, "pG")                                          \
  ROUTINE(op_eq, "=")                                           \
  ROUTINE(op_err, "?")                                          \
  /* literals */                                                \
  ROUTINE(str_lit, "string literal")                            \
  ROUTINE(int_lit, "integer literal")                           \
  ROUTINE(real_lit, "real literal")                             \
  /* integer and logical arithmetic */                          \
  ROUTINE(op_add, "+")                                          \
  ROUTINE(op_sub, "-")                                          \
  ROUTINE(op_mul, "*")                                          \
  ROUTINE(op_div, "/")                                          \
  ROUTINE(op_neg, "~")                                          \
  ROUTINE(op_N, "N")                                            \
  ROUTINE(op_inc, "^")                                          \
  ROUTINE(op_inc2, "^^")                                        \
  ROUTINE(op_dec, "d")                                          \
  ROUTINE(op_narrow, "%")                                       \
  ROUTINE(op_widen, "\\")                                       \
  /* number and text conversion */                              \
  ROUTINE(op_hex, "!")                                          \
  ROUTINE(op_unhex, "H")                                        \
  ROUTINE(op_num, "#")                                          \
  ROUTINE(op_parse, "O")                                        \
  /* memory access */                                           \
  ROUTINE(op_p, "p")                                            \
  ROUTINE(op_c, "c")                                            \
  ROUTINE(op_def, "$")                                          \
  ROUTINE(op_g, "g")                                            \
  ROUTINE(op_u, "u")                                            \
  ROUTINE(op_y, "y")                                            \
  ROUTINE(op_r, "r")                                            \
  ROUTINE(op_G, "G")                                            \
  ROUTINE(op_S, "S")                                            \
  ROUTINE(op_s, "s")                                            \
  ROUTINE(op_P, "P")                                            \
  ROUTINE(op_v, "v")                                            \
  ROUTINE(op_def_r, "$r")                                       \
  ROUTINE(op_def_S, "$S")                                       \
  ROUTINE(op_xchg_S, "&S")                                      \
  /* upper stack and saved machine state */                     \
  ROUTINE(op_m, "m")                                            \
  ROUTINE(op_n, "n")                                            \
  ROUTINE(op_l, "l")                                            \
  ROUTINE(op_h, "h")                                            \
  ROUTINE(op_nL, "nL")                                          \
  ROUTINE(op_Qm, "Qm")                                          \
  /* workspace window, levels and descriptor */                 \
  ROUTINE(op_A, "A")                                            \
  ROUTINE(op_B, "B")                                            \
  ROUTINE(op_a, "a")                                            \
  ROUTINE(op_b, "b")                                            \
  ROUTINE(op_J, "J")                                            \
  ROUTINE(op_j, "j")                                            \
  ROUTINE(op_z, "z")                                            \
  ROUTINE(op_Z, "Z")                                            \
  ROUTINE(op_q, "q")                                            \
  ROUTINE(op_Y, "Y")                                            \
  ROUTINE(op_lt, "<")                                           \
  ROUTINE(op_gt, ">")                                           \
  ROUTINE(op_w, "w")                                            \
  ROUTINE(op_JZ, "JZ")                                          \
  ROUTINE(op_Jj, "Jj")                                          \
  ROUTINE(op_jJ, "jJ")                                          \
  ROUTINE(op_qL, "qL")                                          \
  ROUTINE(op_Zlt, "Z<")                                         \
  ROUTINE(op_Jlt, "J<")                                         \
  ROUTINE(op_zlt, "z<")                                         \
  ROUTINE(op_gtlt, "><")                                        \
  ROUTINE(op_Jgt, "J>")                                         \
  ROUTINE(op_Zgt, "Z>")                                         \
  /* workspace search and edit */                               \
  ROUTINE(op_E, "E")                                            \
  ROUTINE(op_F, "F")                                            \
  ROUTINE(op_U, "U")                                            \
  ROUTINE(op_V, "V")                                            \
  ROUTINE(op_M, "M")                                            \
  ROUTINE(op_f, "f")                                            \
  ROUTINE(op_e, "e")                                            \
  ROUTINE(op_I, "I")                                            \
  ROUTINE(op_D, "D")                                            \
  ROUTINE(op_Q, "Q")                                            \
  ROUTINE(op_Ez, "Ez")                                          \
  ROUTINE(op_ED, "ED")                                          \
  ROUTINE(op_FD, "FD")                                          \
  ROUTINE(op_Iz, "Iz")                                          \
  ROUTINE(op_Ilt, "I<")                                         \
  ROUTINE(op_QD, "QD")                                          \
  /* console, keyboard and printer */                           \
  ROUTINE(op_keytest, "`")                                      \
  ROUTINE(op_R, "R")                                            \
  ROUTINE(op_T, "T")                                            \
  ROUTINE(op_t, "t")                                            \
  ROUTINE(op_W, "W")                                            \
  ROUTINE(op_TL, "TL")                                          \
  /* DOS calls and ports */                                     \
  ROUTINE(op_K, "K")                                            \
  ROUTINE(op_k, "k")                                            \
  ROUTINE(op_i, "i")                                            \
  ROUTINE(op_o, "o")                                            \
  /* names, run-time compile and execute */                     \
  ROUTINE(op_at, "@")                                           \
  ROUTINE(op_x, "x")                                            \
  ROUTINE(op_C, "C")                                            \
  ROUTINE(op_X, "X")                                            \
  /* real numbers */                                            \
  ROUTINE(check_number, "check_number")                         \
  ROUTINE(real_add, "+ (reals)")                                \
  ROUTINE(real_sub, "- (reals)")                                \
  ROUTINE(real_mul, "* (reals)")                                \
  ROUTINE(real_div, "/ (reals)")                                \
  ROUTINE(real_neg, "~ (reals)")                                \
  ROUTINE(real_N, "N (reals)")                                  \
  ROUTINE(real_inc, "^ (reals)")                                \
  ROUTINE(real_inc2, "^^ (reals)")                              \
  ROUTINE(real_dec, "d (reals)")                                \
  ROUTINE(real_narrow, "% (reals)")                             \
  ROUTINE(real_widen, "\\ (reals)")                             \
  ROUTINE(real_num, "# (reals)")                                \
  ROUTINE(real_parse, "O (reals)")                              \
  /* source readers and console writer */                       \
  ROUTINE(raw_key_reader, "raw_key_reader")                     \
  ROUTINE(console_line_reader, "console_line_reader")           \
  ROUTINE(file_reader, "file_reader")                           \
  ROUTINE(memory_reader, "memory_reader")                       \
  ROUTINE(console_writer, "console_writer")                     \
  /* compile classes */                                         \
  ROUTINE(cc_plain, "plain class")                              \
  ROUTINE(cc_pred, "predicate class")                           \
  ROUTINE(cc_pair, "pair class")                                \
  ROUTINE(cc_pair_pred, "pair predicate class")                 \
  ROUTINE(cc_open, "( class")                                   \
  ROUTINE(cc_repeat, ": class")                                 \
  ROUTINE(cc_exit, "; class")                                   \
  ROUTINE(cc_close, ") class")                                  \
  ROUTINE(cc_block, "block class")                              \
  ROUTINE(cc_name, "name operand class")                        \
  ROUTINE(cc_byte, "byte operand class")                        \
  ROUTINE(cc_quote, "quote class")                              \
  ROUTINE(cc_comment, "comment class")                          \
  ROUTINE(cc_minus, "minus class")                              \
  ROUTINE(cc_number, "number class")                            \
  ROUTINE(cc_real, "real literal class")                        \
  ROUTINE(cc_ignore, "ignored")                               \
  /* interrupt services: continuation points again, placed last so that\
     adding them moved no routine address a program may know */\
  ROUTINE(bios_int10, "BIOS interrupt 10h")                     \
  ROUTINE(bios_int16, "BIOS interrupt 16h")                     \
  ROUTINE(bios_int1a, "BIOS interrupt 1Ah")
// clang-format on

enum class Rt : uint16_t {
#define TAV_ENUM(id, name) id,
  TAV_ROUTINES(TAV_ENUM)
#undef TAV_ENUM
      count
};

constexpr unsigned kRoutineCount = unsigned(Rt::count);
// Routines before this one are continuation points; the rest are called and get their return
// address popped for them.
constexpr unsigned kFirstCalledRoutine = unsigned(Rt::true_exit);
// The called routines end with the compile classes; the interrupt services after them are
// continuation points again.
constexpr unsigned kCalledEnd = unsigned(Rt::cc_ignore) + 1;
constexpr bool is_called(Rt r) {
  return unsigned(r) >= kFirstCalledRoutine && unsigned(r) < kCalledEnd;
}
constexpr uint16_t kRoutineBase = 0x0010;
constexpr uint16_t kRoutineStride = 16;

constexpr uint16_t routine_address(Rt r) {
  return uint16_t(kRoutineBase + unsigned(r) * kRoutineStride);
}
// The error place of check number k (0 to 14) of routine r.
constexpr uint16_t error_place(Rt r, unsigned k) { return uint16_t(routine_address(r) + 1 + k); }

// run_program, and every other call of laid code from the host, returns through host_return:
// a return to its address means the called code's outcome is false, a return 3 bytes further
// (through the true exit) means true.
constexpr uint16_t kTrueOffset = 3;
// Where a predicate returns to report true (its true exit) or its outcome.
constexpr uint16_t yes(uint16_t ret) { return uint16_t(ret + kTrueOffset); }
constexpr uint16_t outcome(uint16_t ret, bool ok) { return ok ? yes(ret) : ret; }

const char* routine_name(Rt r);

// The order rules of the list, checked here so that a routine added in the wrong place fails to
// build: the continuation points come first and end right before true_exit (on_trap tells a
// called routine from a continuation point by one compare), the compile classes are exactly the
// routines from cc_plain to cc_ignore (the compiler takes an op_table entry for a class by that
// range), and only the interrupt services follow them.
namespace routine_order {
constexpr bool starts_with(const char* s, const char* p) {
  while (*p)
    if (*s++ != *p++) return false;
  return true;
}
constexpr const char* kIds[] = {
#define TAV_ID(id, name) #id,
    TAV_ROUTINES(TAV_ID)
#undef TAV_ID
};
constexpr bool classes_in_range() {
  for (unsigned i = 0; i < kRoutineCount; ++i)
    if (starts_with(kIds[i], "cc_") !=
        (i >= unsigned(Rt::cc_plain) && i <= unsigned(Rt::cc_ignore)))
      return false;
  return true;
}
}  // namespace routine_order
static_assert(unsigned(Rt::host_return) == 0 &&
                  kFirstCalledRoutine == unsigned(Rt::exit_program) + 1,
              "the continuation points are the first routines, exit_program the last of them");
static_assert(unsigned(Rt::bios_int1a) == kRoutineCount - 1 &&
                  unsigned(Rt::bios_int10) == kCalledEnd,
              "the compile classes end the called routines; only the interrupt services follow");
static_assert(routine_order::classes_in_range(),
              "every compile class (cc_*) lies between cc_plain and cc_ignore, and only they do");

static_assert(kRoutineBase + kRoutineCount * kRoutineStride <= 0x1000,
              "the routine addresses must stay below the lowest code_begin");

}  // namespace tav
