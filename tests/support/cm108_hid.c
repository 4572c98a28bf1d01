// SPDX-License-Identifier: GPL-3.0-or-later
/*
 * A C-Media USB sound interface's HID device, emulated on a plain file, for
 * tests only.
 *
 * Preloaded (LD_PRELOAD) into a test program, it makes a plain file pass for
 * a hidraw device of a C-Media CM108-family chip, so that the CM108 output can
 * be opened and keyed without the hardware, and records every HID output
 * report written to it.
 *
 * What it does:
 *   - ioctl() with HIDIOCGRAWINFO first goes to the real ioctl. Where that
 *     fails with ENOTTY or EINVAL on a regular file, the shim answers with a
 *     USB device of vendor 0x0d8c, product 0x013c (a CM108B), or with the
 *     ids that ZARVO_HID_ID gives as "vvvv:pppp" in hexadecimal, and from
 *     then on treats the descriptor as such a device.
 *   - write() on such a descriptor records the bytes in the log instead of
 *     writing them to the file and returns their count. Once the file has
 *     been removed (no link left), a write fails with ENODEV, as a hidraw
 *     device does once its interface has been unplugged.
 *   - close() forgets the descriptor. Every other call is the real one.
 *
 * Log: when the environment variable ZARVO_HID_LOG names a file, every write
 * on an emulated descriptor appends one line to it:
 *
 *     <device path> <byte> <byte> ...
 *
 * e.g. "/tmp/x/hidraw0 00 00 04 04 00": the path is the descriptor's target
 * (/proc/self/fd/N, with " (deleted)" once removed) and each byte is two
 * lower-case hex digits. When ZARVO_HID_TIMES is set (not empty), each line
 * starts with the wall clock (CLOCK_REALTIME) at the write, in seconds since
 * the epoch with microseconds: "1700000000.123456 /tmp/x/hidraw0 00 ...".
 * A failed write logs nothing. Each line is written
 * with one write() in append mode. The variable is read at every write.
 *
 * Descriptors from 0 to MAX_TRACKED_FD - 1 are emulated; others get the real
 * answers.
 */
#define _GNU_SOURCE

#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/hidraw.h>
#include <linux/input.h>
#include <pthread.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "shim.h"

#define MAX_TRACKED_FD 4096

static unsigned char emulated[MAX_TRACKED_FD];
static pthread_mutex_t emulated_lock = PTHREAD_MUTEX_INITIALIZER;

typedef int (*IoctlFunction)(int, unsigned long, ...);
typedef int (*CloseFunction)(int);
typedef ssize_t (*WriteFunction)(int, const void*, size_t);

static IoctlFunction real_ioctl;
static CloseFunction real_close;
static WriteFunction real_write;
static pthread_once_t resolve_once = PTHREAD_ONCE_INIT;

static void resolve_real_functions(void)
{
    shim_real_function("ioctl", &real_ioctl, sizeof real_ioctl);
    shim_real_function("close", &real_close, sizeof real_close);
    shim_real_function("write", &real_write, sizeof real_write);
}

static int is_emulated(int fd)
{
    if (fd < 0 || fd >= MAX_TRACKED_FD)
        return 0;
    pthread_mutex_lock(&emulated_lock);
    const int result = emulated[fd];
    pthread_mutex_unlock(&emulated_lock);
    return result;
}

static void set_emulated(int fd, unsigned char value)
{
    if (fd < 0 || fd >= MAX_TRACKED_FD)
        return;
    pthread_mutex_lock(&emulated_lock);
    emulated[fd] = value;
    pthread_mutex_unlock(&emulated_lock);
}

static void device_ids(short* vendor, short* product)
{
    unsigned int v = 0x0d8c;
    unsigned int p = 0x013c;
    const char* ids = getenv("ZARVO_HID_ID");
    if (ids != NULL && sscanf(ids, "%x:%x", &v, &p) != 2) {
        v = 0x0d8c;
        p = 0x013c;
    }
    *vendor = (short)v;
    *product = (short)p;
}

static void log_report(int fd, const unsigned char* bytes, size_t count)
{
    const char* log_path = getenv("ZARVO_HID_LOG");
    if (log_path == NULL || log_path[0] == '\0')
        return;

    char device[512];
    if (shim_fd_path(fd, device, sizeof device) != 0)
        return;
    char stamp[40];
    shim_time_stamp_if("ZARVO_HID_TIMES", stamp, sizeof stamp);

    char line[1024];
    int size = snprintf(line, sizeof line, "%s%s", stamp, device);
    for (size_t i = 0; i < count && size > 0 && (size_t)size + 4 < sizeof line; ++i)
        size += snprintf(line + size, sizeof line - (size_t)size, " %02x", bytes[i]);
    if (size <= 0 || (size_t)size + 1 >= sizeof line)
        return;
    line[size++] = '\n';

    shim_append(log_path, line, (size_t)size, real_write, real_close);
}

int ioctl(int fd, unsigned long request, ...)
{
    pthread_once(&resolve_once, resolve_real_functions);

    va_list arguments;
    va_start(arguments, request);
    void* argument = va_arg(arguments, void*);
    va_end(arguments);

    const int result = real_ioctl(fd, request, argument);
    if (result == 0 || request != HIDIOCGRAWINFO || fd < 0 || fd >= MAX_TRACKED_FD)
        return result;
    if (errno != ENOTTY && errno != EINVAL)
        return result;
    struct stat status;
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode))
        return result;
    if (argument == NULL) {
        errno = EFAULT;
        return -1;
    }

    struct hidraw_devinfo* info = argument;
    info->bustype = BUS_USB;
    device_ids(&info->vendor, &info->product);
    set_emulated(fd, 1);
    return 0;
}

ssize_t write(int fd, const void* buffer, size_t count)
{
    pthread_once(&resolve_once, resolve_real_functions);

    if (!is_emulated(fd))
        return real_write(fd, buffer, count);

    struct stat status;
    if (fstat(fd, &status) != 0)
        return -1;
    if (status.st_nlink == 0) {
        errno = ENODEV;
        return -1;
    }
    log_report(fd, buffer, count);
    return (ssize_t)count;
}

int close(int fd)
{
    pthread_once(&resolve_once, resolve_real_functions);

    set_emulated(fd, 0);
    return real_close(fd);
}
