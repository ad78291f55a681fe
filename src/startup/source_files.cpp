// The file and memory source readers, and the opening of source files through FCB 1.
#include "startup/source_files.h"

#include "startup/machine.h"

namespace tav {

namespace {

// memory_reader: the byte at rd_seg:rd_ptr, or the "Rd" stop once rd_ptr has reached rd_end.
uint16_t memory_reader(Machine& m, uint16_t ret) {
  const Layout& l = m.lay;
  uint16_t p = m.word(l.rd_ptr);
  if (p == m.word(l.rd_end)) m.overflow_stop("Rd");
  m.cpu.set_al(m.mem.read8(m.word(l.rd_seg), p));
  m.set_word(l.rd_ptr, uint16_t(p + 1));
  return ret;
}

}  // namespace

void open_source_file(Machine& m) { m.host_error("source files are not supported yet"); }

void name_to_fcb(Machine& m) { open_source_file(m); }

void install_source_files(HandlerTable& t) { t[unsigned(Rt::memory_reader)] = &memory_reader; }

}  // namespace tav
