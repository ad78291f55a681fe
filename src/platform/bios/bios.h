// The PC BIOS services a program reaches by interrupt: video 10h, keyboard 16h, clock 1Ah.
#pragma once

#include <cstdint>

#include "platform/cpu/cpu.h"
#include "platform/dos/dos.h"

namespace pc {

// Each takes the function in AH and the caller's registers, and leaves the results there.
// A function not provided changes nothing and is reported through Dos::not_provided.
void bios_int10(Dos& d, Cpu& c);
void bios_int16(Dos& d, Cpu& c);
void bios_int1a(Dos& d, Cpu& c);
// Name of function ah of BIOS interrupt `intr` (10h, 16h or 1Ah), "" when not provided.
const char* bios_function_name(uint8_t intr, uint8_t ah);
// The scan code a PC keyboard gives with the ASCII code `ascii` (0 when it has none).
uint8_t scan_code(uint8_t ascii);

}  // namespace pc
