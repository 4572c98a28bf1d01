// SPDX-License-Identifier: GPL-3.0-or-later
/*
 * Modem-control lines for pseudo-terminals, for tests only.
 *
 * Preloaded (LD_PRELOAD) into a test program or into the real executable, it
 * lets the serial component drive RTS and DTR on a pseudo-terminal, which has
 * no modem lines of its own, and records every level it sets.
 *
 * What it does:
 *   - ioctl() with TIOCMGET, TIOCMSET, TIOCMBIS or TIOCMBIC first goes to the
 *     real ioctl. Where that fails with ENOTTY or EINVAL (the device has no
 *     modem lines: pseudo-terminals), the shim keeps the RTS and DTR bits of
 *     that file descriptor itself and the call succeeds. Each descriptor
 *     starts with RTS and DTR on, as the kernel raises both when it opens a
 *     serial device. TIOCMGET reports only those two bits.
 *   - Every other ioctl, and every failure other than ENOTTY/EINVAL (EIO on a
 *     hung-up device, EBADF, ...), is the real one's, unchanged.
 *   - close() forgets the emulated state of the descriptor, so a later
 *     opening that gets the same number starts again with both lines on.
 *
 * Log: when the environment variable ZARVO_MODEM_LOG names a file, every
 * emulated call that changes RTS or DTR appends one line to it:
 *
 *     <device path> RTS=<0|1> DTR=<0|1>
 *
 * e.g. "/dev/pts/3 RTS=1 DTR=0": the device path is the descriptor's target
 * (/proc/self/fd/N) and the two levels are those after the change. A call
 * that leaves both lines as they were writes nothing. Each line is written
 * with one write() in append mode, so processes sharing the file do not tear
 * each other's lines. The variables are read at every change.
 *
 * When ZARVO_MODEM_TIMES is set (not empty), each line starts with the wall
 * clock (CLOCK_REALTIME) at the change, in seconds since the epoch with
 * microseconds: "1700000000.123456 /dev/pts/3 RTS=1 DTR=0".
 *
 * Slow lines: when ZARVO_MODEM_DELAY_MS is a positive number, a call that
 * changes RTS first logs "<device path> changing RTS=<0|1> DTR=<0|1>" (with
 * the levels it is about to set, and the time when asked for), then sleeps
 * that many milliseconds (signals do not cut the sleep short), and only then
 * sets the levels and logs them as above. A test uses it to have something
 * happen while the program is in the middle of writing a line.
 *
 * Input lines: when ZARVO_MODEM_INPUTS names a file, TIOCMGET on an emulated
 * descriptor also reports CTS, DSR and DCD as the last line of that file
 * that names the descriptor's device gives them:
 *
 *     <device path> CTS=<0|1> DSR=<0|1> DCD=<0|1>
 *
 * (a key left out is 0; no such line: all three off). The file is read at
 * every TIOCMGET, so a test asserts or clears an input by appending a line.
 *
 * Descriptors from 0 to MAX_TRACKED_FD - 1 are emulated; others get the real
 * ioctl's answer.
 */
#define _GNU_SOURCE

#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include "shim.h"

#define MAX_TRACKED_FD 4096

struct Lines {
    int emulated; /* the shim answers for this descriptor */
    int bits;     /* TIOCM_RTS | TIOCM_DTR as they are now */
};

static struct Lines lines[MAX_TRACKED_FD];
static pthread_mutex_t lines_lock = PTHREAD_MUTEX_INITIALIZER;

typedef int (*IoctlFunction)(int, unsigned long, ...);
typedef int (*CloseFunction)(int);

static IoctlFunction real_ioctl;
static CloseFunction real_close;
static pthread_once_t resolve_once = PTHREAD_ONCE_INIT;

static void resolve_real_functions(void)
{
    shim_real_function("ioctl", &real_ioctl, sizeof real_ioctl);
    shim_real_function("close", &real_close, sizeof real_close);
}

static int is_modem_request(unsigned long request)
{
    return request == TIOCMGET || request == TIOCMSET || request == TIOCMBIS
        || request == TIOCMBIC;
}

/* Appends "[<time> ]<device> <what>RTS=<r> DTR=<d>" to the log, if any. */
static void log_levels(int fd, const char* what, int bits)
{
    const char* log_path = getenv("ZARVO_MODEM_LOG");
    if (log_path == NULL || log_path[0] == '\0')
        return;

    char device[512];
    if (shim_fd_path(fd, device, sizeof device) != 0)
        return;
    char stamp[40];
    shim_time_stamp_if("ZARVO_MODEM_TIMES", stamp, sizeof stamp);

    char line[640];
    const int size = snprintf(line, sizeof line, "%s%s %sRTS=%d DTR=%d\n", stamp, device, what,
                              (bits & TIOCM_RTS) ? 1 : 0, (bits & TIOCM_DTR) ? 1 : 0);
    if (size <= 0 || (size_t)size >= sizeof line)
        return;

    shim_append(log_path, line, (size_t)size, write, real_close);
}

/* ZARVO_MODEM_DELAY_MS as a number of milliseconds; 0 when unset or not a
 * positive number. */
static long delay_ms(void)
{
    const char* text = getenv("ZARVO_MODEM_DELAY_MS");
    if (text == NULL)
        return 0;
    char* end = NULL;
    const long value = strtol(text, &end, 10);
    return (end != text && *end == '\0' && value > 0) ? value : 0;
}

/* Sleeps the whole `milliseconds`, resuming after a signal handler ran. */
static void sleep_through(long milliseconds)
{
    struct timespec left = { milliseconds / 1000, (milliseconds % 1000) * 1000000L };
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

/* CTS, DSR and DCD of `fd`'s device as ZARVO_MODEM_INPUTS gives them. */
static int input_bits(int fd)
{
    const char* inputs_path = getenv("ZARVO_MODEM_INPUTS");
    char device[512];
    if (inputs_path == NULL || inputs_path[0] == '\0' || shim_fd_path(fd, device, sizeof device) != 0)
        return 0;
    FILE* inputs = fopen(inputs_path, "re");
    if (inputs == NULL)
        return 0;
    const size_t device_size = strlen(device);
    int bits = 0;
    char line[640];
    while (fgets(line, sizeof line, inputs) != NULL) {
        if (strncmp(line, device, device_size) != 0 || line[device_size] != ' ')
            continue;
        bits = 0;
        if (strstr(line, "CTS=1") != NULL)
            bits |= TIOCM_CTS;
        if (strstr(line, "DSR=1") != NULL)
            bits |= TIOCM_DSR;
        if (strstr(line, "DCD=1") != NULL)
            bits |= TIOCM_CD;
    }
    fclose(inputs);
    return bits;
}

/* The bits that `request` with `argument` makes of `bits`. */
static int apply(unsigned long request, int argument, int bits)
{
    const int mask = TIOCM_RTS | TIOCM_DTR;
    switch (request) {
    case TIOCMSET:
        return argument & mask;
    case TIOCMBIS:
        return bits | (argument & mask);
    case TIOCMBIC:
        return bits & ~(argument & mask);
    default: /* TIOCMGET */
        return bits;
    }
}

/* Answers one modem-line request for a descriptor the shim emulates. */
static int emulate(int fd, unsigned long request, int* argument)
{
    if (argument == NULL) {
        errno = EFAULT;
        return -1;
    }

    pthread_mutex_lock(&lines_lock);
    struct Lines* state = &lines[fd];
    if (!state->emulated) {
        state->emulated = 1;
        state->bits = TIOCM_RTS | TIOCM_DTR;
    }
    if (request == TIOCMGET) {
        *argument = state->bits;
        pthread_mutex_unlock(&lines_lock);
        *argument |= input_bits(fd);
        return 0;
    }
    const long delay = delay_ms();
    const int planned = apply(request, *argument, state->bits);
    if (delay > 0 && ((planned ^ state->bits) & TIOCM_RTS)) {
        pthread_mutex_unlock(&lines_lock);
        log_levels(fd, "changing ", planned);
        sleep_through(delay);
        pthread_mutex_lock(&lines_lock);
    }
    const int before = state->bits;
    state->bits = apply(request, *argument, before);
    const int after = state->bits;
    pthread_mutex_unlock(&lines_lock);

    if (after != before)
        log_levels(fd, "", after);
    return 0;
}

int ioctl(int fd, unsigned long request, ...)
{
    pthread_once(&resolve_once, resolve_real_functions);

    va_list arguments;
    va_start(arguments, request);
    void* argument = va_arg(arguments, void*);
    va_end(arguments);

    const int result = real_ioctl(fd, request, argument);
    if (result == 0 || !is_modem_request(request) || fd < 0 || fd >= MAX_TRACKED_FD)
        return result;
    /* Only "this device has no modem lines" is emulated; a device that is
     * gone (EIO after a hang-up) or a bad descriptor fails as it really does. */
    if (errno != ENOTTY && errno != EINVAL)
        return result;
    return emulate(fd, request, (int*)argument);
}

int close(int fd)
{
    pthread_once(&resolve_once, resolve_real_functions);

    if (fd >= 0 && fd < MAX_TRACKED_FD) {
        pthread_mutex_lock(&lines_lock);
        lines[fd].emulated = 0;
        pthread_mutex_unlock(&lines_lock);
    }
    return real_close(fd);
}
