/* The floor for any leaf-folder walk on this kernel: openat on the parent,
 * getdents64, d_type, and nothing else. It keeps no names and builds no paths;
 * it only counts folders and leaves. Links and DT_UNKNOWN are not looked at.
 * Usage: lower_bound FOLDER  (prints "folders leaves") */
#define _GNU_SOURCE
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

static long folders, leaves;

/* Returns the number of subfolders of the folder open as fd, after walking
 * each; closes fd. */
static long walk(int fd) {
  char buffer[32768];
  long subfolders = 0;
  for (;;) {
    ssize_t size = getdents64(fd, buffer, sizeof buffer);
    if (size <= 0) break;
    for (ssize_t at = 0; at < size;) {
      struct dirent64* entry = (struct dirent64*)(buffer + at);
      at += entry->d_reclen;
      const char* name = entry->d_name;
      if (entry->d_type != DT_DIR) continue;
      if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
      ++subfolders;
      ++folders;
      int child = openat(fd, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
      if (child < 0 || walk(child) == 0) ++leaves;
    }
  }
  close(fd);
  return subfolders;
}

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: lower_bound FOLDER\n");
    return 1;
  }
  int fd = open(argv[1], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    perror(argv[1]);
    return 1;
  }
  walk(fd);
  printf("%ld %ld\n", folders, leaves);
  return 0;
}
