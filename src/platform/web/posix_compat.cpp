// renameat2 and memfd_create for the browser build. Its in-memory files belong to one worker, so
// nothing can come between the look for the new name and the rename.
#include "platform/web/posix_compat.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

extern "C" int renameat2(int olddirfd, const char* oldpath, int newdirfd, const char* newpath,
                         unsigned int flags) {
  if (flags & ~unsigned(RENAME_NOREPLACE)) {
    errno = EINVAL;
    return -1;
  }
  struct stat st;
  if ((flags & RENAME_NOREPLACE) && ::fstatat(newdirfd, newpath, &st, AT_SYMLINK_NOFOLLOW) == 0) {
    errno = EEXIST;
    return -1;
  }
  return ::renameat(olddirfd, oldpath, newdirfd, newpath);
}

// An anonymous file: made in the in-memory /tmp, outside every drive. Its name stays: the
// browser's in-memory files cannot be read once their name is removed, and the whole file
// system goes with the run (each run has a module instance of its own).
extern "C" int memfd_create(const char* name, unsigned int flags) {
  (void)name;
  (void)flags;
  static unsigned serial = 0;
  ::mkdir("/tmp", 0700);
  for (int tries = 0; tries < 100; ++tries) {
    char path[64];
    snprintf(path, sizeof path, "/tmp/.memfd-%u", ++serial);
    const int fd = ::open(path, O_RDWR | O_CREAT | O_EXCL, 0600);
    if (fd >= 0) {
      return fd;
    }
    if (errno != EEXIST) return -1;
  }
  return -1;
}
