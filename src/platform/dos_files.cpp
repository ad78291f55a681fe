// DOS file control block services, confined to the host directory of the default drive.
#include "platform/dos_functions.h"

#include <unistd.h>

namespace pc {
OpenFile::~OpenFile() {
  if (fd >= 0) ::close(fd);
}
}  // namespace pc

namespace pc::dosfn {

void fcb_open(Dos&, Cpu& c) { c.set_al(0xFF); }
void fcb_close(Dos&, Cpu& c) { c.set_al(0xFF); }
void fcb_read_seq(Dos&, Cpu& c) { c.set_al(0x01); }
void fcb_write_seq(Dos&, Cpu& c) { c.set_al(0x01); }
void fcb_create(Dos&, Cpu& c) { c.set_al(0xFF); }
void set_dta(Dos& d, Cpu& c) {
  d.dta_seg = c.ds();
  d.dta_off = c.dx();
}
void parse_filename(Dos&, Cpu& c) { c.set_al(0); }

}  // namespace pc::dosfn
