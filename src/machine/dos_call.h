// DOS calls made by the system's own routines, and the names of the DOS functions they use.
#pragma once

#include <cstdint>

namespace tav {

class Machine;

// The interrupt 21h functions the system calls for itself, by number.
namespace dosfn {
constexpr uint8_t kPrinterOut = 0x05;
constexpr uint8_t kDirectConsole = 0x06;
constexpr uint8_t kPrintString = 0x09;
constexpr uint8_t kLineInput = 0x0A;
constexpr uint8_t kInputStatus = 0x0B;
constexpr uint8_t kFcbOpen = 0x0F;
constexpr uint8_t kFcbClose = 0x10;
constexpr uint8_t kFcbReadSeq = 0x14;
constexpr uint8_t kSetDta = 0x1A;
constexpr uint8_t kParseName = 0x29;
constexpr uint8_t kTerminate = 0x4C;
}  // namespace dosfn

// Calls DOS function `ah` with DS:DX and AL as given, as interrupt 21h would, and gives the AL
// it returns; every other register of the running program is left as it was.
uint8_t call_dos(Machine& m, uint8_t ah, uint16_t ds, uint16_t dx, uint8_t al = 0);
// The same with DS = the data segment.
uint8_t call_dos(Machine& m, uint8_t ah, uint16_t dx);

}  // namespace tav
