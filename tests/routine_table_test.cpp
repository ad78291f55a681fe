// The routine table checks itself: every called routine has a handler.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "startup/system.h"

namespace tav {
namespace {

// Routines that have an address only for the error places of their checks: the system's own
// code runs them in C++, never through their address.
constexpr Rt kPlacesOnly[] = {
    Rt::overflow_stop, Rt::stack_check, Rt::compile_program, Rt::open_item,       Rt::reserve_top,
    Rt::push_word,     Rt::lift,        Rt::take_word,       Rt::address_segment, Rt::take_address};

TEST(RoutineTable, EveryCalledRoutineHasAHandler) {
  const HandlerTable& t = system_handlers();
  std::vector<std::string> missing;
  for (unsigned i = kFirstCalledRoutine; i < kCalledEnd; ++i) {
    const bool places_only =
        std::find(std::begin(kPlacesOnly), std::end(kPlacesOnly), Rt(i)) != std::end(kPlacesOnly);
    if ((t[i] == &unhandled_routine) != places_only) missing.push_back(routine_name(Rt(i)));
  }
  EXPECT_TRUE(missing.empty()) << "handler missing (or unexpected) for "
                               << ::testing::PrintToString(missing);
}

// Programs see routine addresses and error places as numbers (op_table, def_table, ?): a routine
// added to the list must not move the ones they may already know.
TEST(RoutineTable, KnownAddressesStayPut) {
  EXPECT_EQ(routine_address(Rt::exit_program), 0x0050);
  EXPECT_EQ(routine_address(Rt::true_exit), 0x0060);
  EXPECT_EQ(error_place(Rt::lift, 0), 0x0111);
  EXPECT_EQ(routine_address(Rt::cc_ignore), 0x09D0);
}

}  // namespace
}  // namespace tav
