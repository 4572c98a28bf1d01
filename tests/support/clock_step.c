// SPDX-License-Identifier: GPL-3.0-or-later
/*
 * A wall clock that a test sets, for tests only.
 *
 * Preloaded (LD_PRELOAD) into Wine's loader, and so into the Wine server it
 * starts, it adds an offset to the wall clock: clock_gettime() with
 * CLOCK_REALTIME or CLOCK_REALTIME_COARSE, gettimeofday() and time(). The
 * offset, in milliseconds (negative: the clock is behind), is the number
 * the file ZARVO_CLOCK_OFFSET names holds ("-20000": twenty seconds back);
 * no file, or no number in it, is no offset. The file is read again at most
 * every millisecond of the steady clock, so a test steps the clock of every
 * process that has the shim, a Windows program and the server that keeps
 * its timers alike, by writing the file. The steady clocks
 * (CLOCK_MONOTONIC and the others) are left alone, as a step of the wall
 * clock leaves them.
 */
#define _GNU_SOURCE

#include <fcntl.h>
#include <stdatomic.h>
#include <stdlib.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include "shim.h"

typedef int (*ClockGettimeFunction)(clockid_t, struct timespec*);

static ClockGettimeFunction real_clock_gettime(void)
{
    static _Atomic(ClockGettimeFunction) real = NULL;
    ClockGettimeFunction function = atomic_load(&real);
    if (function == NULL) {
        shim_real_function("clock_gettime", &function, sizeof function);
        atomic_store(&real, function);
    }
    return function;
}

static long long steady_nanoseconds(void)
{
    struct timespec now;
    real_clock_gettime()(CLOCK_MONOTONIC, &now);
    return (long long)now.tv_sec * 1000000000LL + now.tv_nsec;
}

/* The offset in nanoseconds, read from the file when the last reading is
 * older than a millisecond. Readers that race read the file twice, which is
 * harmless. */
static long long offset_nanoseconds(void)
{
    static _Atomic long long offset = 0;
    static _Atomic long long read_at = -1;
    const long long now = steady_nanoseconds();
    const long long last = atomic_load(&read_at);
    if (last >= 0 && now - last < 1000000LL)
        return atomic_load(&offset);
    long long milliseconds = 0;
    const char* path = getenv("ZARVO_CLOCK_OFFSET");
    if (path != NULL && path[0] != '\0') {
        const int fd = open(path, O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            char text[32];
            const ssize_t got = read(fd, text, sizeof text - 1);
            close(fd);
            if (got > 0) {
                text[got] = '\0';
                milliseconds = strtoll(text, NULL, 10);
            }
        }
    }
    atomic_store(&offset, milliseconds * 1000000LL);
    atomic_store(&read_at, now);
    return milliseconds * 1000000LL;
}

static void shift(struct timespec* time, long long nanoseconds)
{
    long long total = (long long)time->tv_sec * 1000000000LL + time->tv_nsec + nanoseconds;
    time->tv_sec = (time_t)(total / 1000000000LL);
    time->tv_nsec = (long)(total % 1000000000LL);
    if (time->tv_nsec < 0) {
        time->tv_nsec += 1000000000L;
        time->tv_sec -= 1;
    }
}

int clock_gettime(clockid_t clock, struct timespec* time)
{
    const int result = real_clock_gettime()(clock, time);
    if (result == 0 && (clock == CLOCK_REALTIME || clock == CLOCK_REALTIME_COARSE))
        shift(time, offset_nanoseconds());
    return result;
}

int gettimeofday(struct timeval* restrict time, void* restrict zone)
{
    (void)zone;
    struct timespec now;
    const int result = clock_gettime(CLOCK_REALTIME, &now);
    if (result == 0) {
        time->tv_sec = now.tv_sec;
        time->tv_usec = now.tv_nsec / 1000;
    }
    return result;
}

time_t time(time_t* result)
{
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    if (result != NULL)
        *result = now.tv_sec;
    return now.tv_sec;
}
