/*
 * The log lines of the preloaded test shims (modem_lines.c, cm108_hid.c,
 * gpio_lines.c): each line is appended with one write() in append mode, so
 * lines from several threads or processes never interleave.
 */
#ifndef ZARVO_SHIM_LOG_H
#define ZARVO_SHIM_LOG_H

#include <fcntl.h>
#include <stdio.h>
#include <sys/types.h>
#include <time.h>

typedef ssize_t (*ShimWriteFunction)(int, const void*, size_t);
typedef int (*ShimCloseFunction)(int);

/* The wall clock (CLOCK_REALTIME) as a line's prefix: seconds since the
 * epoch with microseconds and a space, "1700000000.123456 ". */
static inline void shim_time_stamp(char* stamp, size_t size)
{
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    snprintf(stamp, size, "%lld.%06ld ", (long long)now.tv_sec, now.tv_nsec / 1000);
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
