/* Loaded with LD_PRELOAD, makes every drive look like a card or share whose
 * file system has only plain renames: renameat2 with a flag, link and linkat
 * fail with EINVAL or EPERM as ntfs-3g and exFAT drivers answer them. A
 * writer that leans on those calls without a fallback fails under it. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/syscall.h>
#include <unistd.h>

int renameat2(int olddirfd, const char* oldpath, int newdirfd, const char* newpath, unsigned int flags) {
  if (flags != 0) {
    errno = EINVAL;
    return -1;
  }
  return renameat(olddirfd, oldpath, newdirfd, newpath);
}

int link(const char* oldpath, const char* newpath) {
  (void)oldpath;
  (void)newpath;
  errno = EPERM;
  return -1;
}

int linkat(int olddirfd, const char* oldpath, int newdirfd, const char* newpath, int flags) {
  (void)olddirfd;
  (void)oldpath;
  (void)newdirfd;
  (void)newpath;
  (void)flags;
  errno = EPERM;
  return -1;
}
