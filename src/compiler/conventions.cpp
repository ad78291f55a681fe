// The shared routines every run-time routine and compiled program relies on.
#include "startup/machine.h"

namespace tav {

namespace {

// true_exit: entered with the finishing routine's return address on top; continue 3 past it.
uint16_t true_exit(Machine&, uint16_t ret) { return uint16_t(ret + kTrueOffset); }

uint16_t no_op(Machine&, uint16_t ret) { return ret; }

// Reached as routines only when a program calls them itself: record, then leave the caller.
uint16_t record_error(Machine& m, uint16_t) {
  m.record(Rt::record_error);
  return m.pop();
}

uint16_t record_error_outer(Machine& m, uint16_t) {
  m.record(Rt::record_error_outer);
  m.pop();
  return m.pop();
}

}  // namespace

void install_conventions(HandlerTable& t) {
  t[unsigned(Rt::true_exit)] = &true_exit;
  t[unsigned(Rt::no_op)] = &no_op;
  t[unsigned(Rt::record_error)] = &record_error;
  t[unsigned(Rt::record_error_outer)] = &record_error_outer;
}

}  // namespace tav
