// DOS calls made by the system's own routines: the caller's registers survive the call.
#include "machine/dos_call.h"

#include "machine/machine.h"

namespace tav {

uint8_t call_dos(Machine& m, uint8_t ah, uint16_t ds, uint16_t dx, uint8_t al) {
  const pc::Cpu saved = m.cpu;
  m.cpu.set_ah(ah);
  m.cpu.set_al(al);
  m.cpu.ds() = ds;
  m.cpu.dx() = dx;
  m.int21();
  const uint8_t result = m.cpu.al();
  m.cpu = saved;
  return result;
}

uint8_t call_dos(Machine& m, uint8_t ah, uint16_t dx) { return call_dos(m, ah, m.data_seg, dx); }

}  // namespace tav
