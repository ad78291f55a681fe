// The DOS functions the layer provides, one per function number, defined across dos_*.cpp.
#pragma once

#include "platform/dos/dos.h"

namespace pc::dosfn {

// Console and program end (dos.cpp).
void terminate_program(Dos&, Cpu&);  // 00h
void display_char(Dos&, Cpu&);       // 02h
void direct_console(Dos&, Cpu&);     // 06h
void print_string(Dos&, Cpu&);       // 09h
void get_version(Dos&, Cpu&);        // 30h
void terminate(Dos&, Cpu&);          // 4Ch
// Keyboard, line input and printer (dos_console.cpp).
void read_char_echo(Dos&, Cpu&);  // 01h
void printer_out(Dos&, Cpu&);     // 05h
void read_char_raw(Dos&, Cpu&);   // 07h
void read_char(Dos&, Cpu&);       // 08h
void buffered_input(Dos&, Cpu&);  // 0Ah
void input_status(Dos&, Cpu&);    // 0Bh
// FCB files (dos_files.cpp).
void fcb_open(Dos&, Cpu&);          // 0Fh
void fcb_close(Dos&, Cpu&);         // 10h
void fcb_search_first(Dos&, Cpu&);  // 11h
void fcb_search_next(Dos&, Cpu&);   // 12h
void fcb_delete(Dos&, Cpu&);        // 13h
void fcb_read_seq(Dos&, Cpu&);      // 14h
void fcb_write_seq(Dos&, Cpu&);     // 15h
void fcb_create(Dos&, Cpu&);        // 16h
void fcb_rename(Dos&, Cpu&);        // 17h
void set_dta(Dos&, Cpu&);           // 1Ah
void fcb_read_random(Dos&, Cpu&);   // 21h
void fcb_write_random(Dos&, Cpu&);  // 22h
void fcb_file_size(Dos&, Cpu&);     // 23h
void fcb_set_random(Dos&, Cpu&);    // 24h
void fcb_read_block(Dos&, Cpu&);    // 27h
void fcb_write_block(Dos&, Cpu&);   // 28h
void parse_filename(Dos&, Cpu&);    // 29h
void get_dta(Dos&, Cpu&);           // 2Fh
// Handles, directories and drives (dos_handles.cpp).
void select_drive(Dos&, Cpu&);      // 0Eh
void current_drive(Dos&, Cpu&);     // 19h
void free_space(Dos&, Cpu&);        // 36h
void make_dir(Dos&, Cpu&);          // 39h
void remove_dir(Dos&, Cpu&);        // 3Ah
void change_dir(Dos&, Cpu&);        // 3Bh
void handle_create(Dos&, Cpu&);     // 3Ch
void handle_open(Dos&, Cpu&);       // 3Dh
void handle_close(Dos&, Cpu&);      // 3Eh
void handle_read(Dos&, Cpu&);       // 3Fh
void handle_write(Dos&, Cpu&);      // 40h
void handle_delete(Dos&, Cpu&);     // 41h
void handle_seek(Dos&, Cpu&);       // 42h
void file_attributes(Dos&, Cpu&);   // 43h
void ioctl(Dos&, Cpu&);             // 44h
void handle_dup(Dos&, Cpu&);        // 45h
void handle_force_dup(Dos&, Cpu&);  // 46h
void current_dir(Dos&, Cpu&);       // 47h
void find_first(Dos&, Cpu&);        // 4Eh
void find_next(Dos&, Cpu&);         // 4Fh
void handle_rename(Dos&, Cpu&);     // 56h
void file_date_time(Dos&, Cpu&);    // 57h
// Keyboard flush, disk reset, vectors, date and time (dos_system.cpp).
void flush_and_read(Dos&, Cpu&);  // 0Ch
void disk_reset(Dos&, Cpu&);      // 0Dh
void set_vector(Dos&, Cpu&);      // 25h
void get_date(Dos&, Cpu&);        // 2Ah
void set_date(Dos&, Cpu&);        // 2Bh
void get_time(Dos&, Cpu&);        // 2Ch
void set_time(Dos&, Cpu&);        // 2Dh
void get_vector(Dos&, Cpu&);      // 35h

}  // namespace pc::dosfn
