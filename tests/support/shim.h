// SPDX-License-Identifier: GPL-3.0-or-later
/*
 * What the preloaded test shims (modem_lines.c, cm108_hid.c, gpio_lines.c)
 * share: the real function behind one they stand in for, and their log
 * lines. Each line is appended with one write() in append mode, so lines
 * from several threads or processes never interleave.
 */
#ifndef ZARVO_SHIM_H
#define ZARVO_SHIM_H

#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

typedef ssize_t (*ShimWriteFunction)(int, const void*, size_t);
typedef int (*ShimCloseFunction)(int);

/* Stores the next definition of the function `name` (the one the shim stands
 * in for) in the function pointer at `function`, of `size` bytes. memcpy:
 * ISO C has no conversion from an object pointer to a function pointer, but
 * POSIX guarantees dlsym's result can be used this way. */
static inline void shim_real_function(const char* name, void* function, size_t size)
{
    void* symbol = dlsym(RTLD_NEXT, name);
    memcpy(function, &symbol, size);
}

/* The wall clock (CLOCK_REALTIME) as a line's prefix: seconds since the
 * epoch with microseconds and a space, "1700000000.123456 ". */
static inline void shim_time_stamp(char* stamp, size_t size)
{
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    snprintf(stamp, size, "%lld.%06ld ", (long long)now.tv_sec, now.tv_nsec / 1000);
}

/* The stamp above when the environment variable `name` is set and not
 * empty, else an empty prefix. */
static inline void shim_time_stamp_if(const char* name, char* stamp, size_t size)
{
    const char* wanted = getenv(name);
    if (wanted != NULL && wanted[0] != '\0')
        shim_time_stamp(stamp, size);
    else if (size > 0)
        stamp[0] = '\0';
}

/* The path of the file open as `fd`, as /proc/self/fd names it; 0 when
 * found, -1 when not. */
static inline int shim_fd_path(int fd, char* path, size_t size)
{
    char link[64];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t length = readlink(link, path, size - 1);
    if (length < 0)
        return -1;
    path[length] = '\0';
    return 0;
}

/* Appends the `size` bytes of `line` to the file at `path`, created if
 * missing. `write_file` and `close_file` are the real calls: a shim that
 * intercepts write() or close() passes what they stand in for. */
static inline void shim_append(const char* path, const char* line, size_t size,
                               ShimWriteFunction write_file, ShimCloseFunction close_file)
{
    const int log_fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (log_fd < 0)
        return;
    const ssize_t written = write_file(log_fd, line, size);
    (void)written; /* a test that reads the log sees a missing line */
    close_file(log_fd);
}

#endif
