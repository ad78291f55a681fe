// The DOS functions the layer provides, one per function number, defined across dos_*.cpp.
#pragma once

#include "platform/dos.h"

namespace pc::dosfn {

// Console and program end (dos.cpp).
void display_char(Dos&, Cpu&);       // 02h
void direct_console(Dos&, Cpu&);     // 06h
void print_string(Dos&, Cpu&);       // 09h
void get_version(Dos&, Cpu&);        // 30h
void terminate(Dos&, Cpu&);          // 4Ch
// Keyboard, line input and printer (dos_console.cpp).
void read_char_echo(Dos&, Cpu&);     // 01h
void printer_out(Dos&, Cpu&);        // 05h
void read_char_raw(Dos&, Cpu&);      // 07h
void read_char(Dos&, Cpu&);          // 08h
void buffered_input(Dos&, Cpu&);     // 0Ah
void input_status(Dos&, Cpu&);       // 0Bh
// FCB files (dos_files.cpp).
void fcb_open(Dos&, Cpu&);           // 0Fh
void fcb_close(Dos&, Cpu&);          // 10h
void fcb_read_seq(Dos&, Cpu&);       // 14h
void fcb_write_seq(Dos&, Cpu&);      // 15h
void fcb_create(Dos&, Cpu&);         // 16h
void set_dta(Dos&, Cpu&);            // 1Ah
void parse_filename(Dos&, Cpu&);     // 29h

}  // namespace pc::dosfn
