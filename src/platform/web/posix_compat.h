// What the browser build's C library lacks of the host calls the platform layer makes.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

#ifndef RENAME_NOREPLACE
#define RENAME_NOREPLACE 1
#endif
// renameat, refusing (EEXIST) when `flags` has RENAME_NOREPLACE and the new name exists.
int renameat2(int olddirfd, const char* oldpath, int newdirfd, const char* newpath,
              unsigned int flags);

// An anonymous read-write file (the browser's C library declares it but has none).
int memfd_create(const char* name, unsigned int flags);

#ifdef __cplusplus
}
#endif
