// The shared routines every run-time routine and compiled program relies on.
#include "machine/machine.h"

namespace tav {

namespace {

// true_exit: entered with the finishing routine's return address on top; continue 3 past it.
uint16_t true_exit(Machine&, uint16_t ret) { return yes(ret); }

uint16_t no_op(Machine&, uint16_t ret) { return ret; }

// Reached as routines only when a program's own machine code calls them. The error place is
// the address right after the call (so each check of that code has its own place); a call
// laid at FFFDh has the return address 0, which cannot be a place, and keeps a fixed one.
void record_at(Machine& m, uint16_t ret, Rt where) {
  if (m.word(m.lay.error_site) != 0) return;
  m.set_word(m.lay.error_site, ret != 0 ? ret : error_place(where, 0));
}

// record_error: record, then return to the return address of the routine that failed.
uint16_t record_error(Machine& m, uint16_t ret) {
  record_at(m, ret, Rt::record_error);
  return m.pop();
}

// record_error_outer: record, then leave the checking subroutine and the routine that called it.
uint16_t record_error_outer(Machine& m, uint16_t ret) {
  record_at(m, ret, Rt::record_error_outer);
  m.pop();
  return m.pop();
}

// exit_program run directly (the executor reaches it as a continuation point instead).
uint16_t exit_program(Machine& m, uint16_t) { m.exit_program(); }

// A program's own machine code that calls the recording routines: these places serve only a
// call laid at FFFDh, whose return address 0 cannot be a place.
constexpr CheckWords kWords[] = {
    {Rt::record_error, 0, "the program's own code recorded an error"},
    {Rt::record_error_outer, 0, "the program's own code recorded an error"},
};

}  // namespace

void install_conventions(HandlerTable& t) {
  t[unsigned(Rt::exit_program)] = &exit_program;
  t[unsigned(Rt::true_exit)] = &true_exit;
  t[unsigned(Rt::no_op)] = &no_op;
  t[unsigned(Rt::record_error)] = &record_error;
  t[unsigned(Rt::record_error_outer)] = &record_error_outer;
  t.add_checks(kWords);
}

}  // namespace tav
