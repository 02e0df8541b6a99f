/* The floor for any leaf-folder walk on this kernel: openat on the parent,
 * getdents64, d_type, and nothing else. It keeps no names and builds no paths;
 * it only counts folders and leaves. Links and DT_UNKNOWN are not looked at.
 *
 *     lower_bound [-t THREADS] FOLDER  (prints "folders leaves")
 *
 * On one thread (the default) it walks depth first, recursively. With more,
 * the threads share one stack of open folders, newest first: the least a
 * walk on many threads can do, with as many listings in flight as threads. */
#define _GNU_SOURCE
#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <unistd.h>

static long folders, leaves;

/* Lists the folder open as fd and closes it. Each subfolder is opened and
 * handed to `visit`, or counted as a leaf where it cannot be opened. Returns
 * the number of subfolders. */
static long list(int fd, void (*visit)(int child)) {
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
      int child = openat(fd, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
      if (child < 0) {
        __atomic_add_fetch(&leaves, 1, __ATOMIC_RELAXED);
      } else {
        visit(child);
      }
    }
  }
  close(fd);
  __atomic_add_fetch(&folders, subfolders, __ATOMIC_RELAXED);
  return subfolders;
}

/* One thread: depth first. */
static void walk(int fd) {
  if (list(fd, walk) == 0) ++leaves;
}

/* Many threads: a shared stack of open folders. A thread goes on with the
 * last subfolder it found and shares the rest in one go. */
static pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t wake = PTHREAD_COND_INITIALIZER;
static int* stack;
static size_t stack_size, stack_capacity;
static long busy; /* threads listing now */

static __thread int* found;
static __thread size_t found_size, found_capacity;

static void keep(int fd) {
  if (found_size == found_capacity) {
    found_capacity = found_capacity ? 2 * found_capacity : 64;
    found = realloc(found, found_capacity * sizeof *found);
    if (!found) abort();
  }
  found[found_size++] = fd;
}

/* Shares all but the last of the folders found; the caller holds the lock. */
static void share(void) {
  if (stack_size + found_size > stack_capacity) {
    while (stack_size + found_size > stack_capacity) {
      stack_capacity = stack_capacity ? 2 * stack_capacity : 1024;
    }
    stack = realloc(stack, stack_capacity * sizeof *stack);
    if (!stack) abort();
  }
  for (size_t i = 0; i + 1 < found_size; ++i) stack[stack_size++] = found[i];
  if (found_size > 2) {
    pthread_cond_broadcast(&wake);
  } else if (found_size == 2) {
    pthread_cond_signal(&wake);
  }
}

static void* work(void* unused) {
  (void)unused;
  pthread_mutex_lock(&mutex);
  for (;;) {
    while (stack_size == 0 && busy > 0) pthread_cond_wait(&wake, &mutex);
    if (stack_size == 0) break;
    int fd = stack[--stack_size];
    ++busy;
    pthread_mutex_unlock(&mutex);
    for (;;) {
      found_size = 0;
      if (list(fd, keep) == 0) __atomic_add_fetch(&leaves, 1, __ATOMIC_RELAXED);
      if (found_size == 0) break;
      if (found_size > 1) {
        pthread_mutex_lock(&mutex);
        share();
        pthread_mutex_unlock(&mutex);
      }
      fd = found[found_size - 1];
    }
    pthread_mutex_lock(&mutex);
    if (--busy == 0 && stack_size == 0) pthread_cond_broadcast(&wake);
  }
  pthread_mutex_unlock(&mutex);
  return NULL;
}

int main(int argc, char** argv) {
  long threads = 1;
  if (argc == 4 && strcmp(argv[1], "-t") == 0) {
    threads = atol(argv[2]);
    argv += 2;
    argc -= 2;
  }
  if (argc != 2 || threads < 1) {
    fprintf(stderr, "usage: lower_bound [-t THREADS] FOLDER\n");
    return 1;
  }
  int fd = open(argv[1], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    perror(argv[1]);
    return 1;
  }
  if (threads == 1) {
    list(fd, walk); /* the given folder is never a leaf */
  } else {
    /* Open folders wait on the stack: allow as many as the system lets. */
    struct rlimit limit;
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0) {
      limit.rlim_cur = limit.rlim_max;
      setrlimit(RLIMIT_NOFILE, &limit);
    }
    stack_capacity = 1024;
    stack = malloc(stack_capacity * sizeof *stack);
    if (!stack) abort();
    stack[stack_size++] = fd;
    pthread_t* ids = calloc((size_t)threads, sizeof *ids);
    for (long i = 0; i < threads; ++i) pthread_create(&ids[i], NULL, work, NULL);
    for (long i = 0; i < threads; ++i) pthread_join(ids[i], NULL);
    if (folders == 0) leaves = 0; /* the given folder is never a leaf */
  }
  printf("%ld %ld\n", folders, leaves);
  return 0;
}
