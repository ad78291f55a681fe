// The literal grammar of tav86f and tav87: digits, one point, exponents E and D, a sign.
#include "reals/scan.h"

#include "startup/machine.h"

namespace tav {

ScannedNumber scan_number(Machine& m, uint8_t, uint8_t) {
  m.unimplemented("real literals are not built yet");
}

}  // namespace tav
