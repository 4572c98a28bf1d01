// SPDX-License-Identifier: GPL-3.0-or-later
/* The emulated GPIO chip's lines and log (gpio_lines.h). */
#define _GNU_SOURCE

#include "gpio_lines.h"

#include <errno.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include "shim.h"

// Holds the state of the 64 emulated lines in one static table and logs each request, set and
// release that succeeds. A request claims a free line and fixes its polarity, sets then change its
// value, and a release frees it for the next request. The libgpiod front ends turn their pointers
// into offsets and call in here, so the rules on who may use a line are kept in this one place,
// under one mutex.
struct emulated_line {
    int requested;
    int active_low;
    int value;
    char consumer[32];
};

static struct emulated_line lines[EMULATED_LINES];
static pthread_mutex_t lines_lock = PTHREAD_MUTEX_INITIALIZER;

const char* emulated_chip_name(void)
{
    const char* name = getenv("ZARVO_GPIO_CHIP");
    return name != NULL && name[0] != '\0' ? name : NULL;
}

const char* emulated_chip_label(void)
{
    const char* label = getenv("ZARVO_GPIO_LABEL");
    return label != NULL && label[0] != '\0' ? label : "zarvo-emulated";
}

const char* emulated_line_name(unsigned int offset)
{
    static char names[EMULATED_LINES][16];
    if (offset >= EMULATED_LINES)
        return NULL;
    pthread_mutex_lock(&lines_lock);
    snprintf(names[offset], sizeof names[offset], "GPIO%u", offset);
    pthread_mutex_unlock(&lines_lock);
    return names[offset];
}

// Runs with lines_lock held by its callers, so the values it prints belong to the event named and
// entries follow the order of the changes.
static void log_line(unsigned int offset, const char* event)
{
    const char* log_path = getenv("ZARVO_GPIO_LOG");
    if (log_path == NULL || log_path[0] == '\0')
        return;
    char stamp[40];
    shim_time_stamp(stamp, sizeof stamp);
    char text[256];
    const struct emulated_line* line = &lines[offset];
    // Value and active_low are both stored as 0 or 1, so XOR gives the pin level: value 0 with
    // active_low 1 logs level=1, and value 1 logs level=0.
    const int size = snprintf(text, sizeof text, "%s%s %u %s value=%d level=%d\n", stamp,
                              emulated_chip_name(), offset, event, line->value,
                              line->value ^ line->active_low);
    // snprintf returns the length the full text needs, so an entry that does not fit is dropped
    // whole instead of being logged cut off.
    if (size <= 0 || (size_t)size >= sizeof text)
        return;
    shim_append(log_path, text, (size_t)size, write, close);
}

int emulated_request(unsigned int offset, const char* consumer, int active_low, int value)
{
    if (offset >= EMULATED_LINES) {
        errno = EINVAL;
        return -1;
    }
    pthread_mutex_lock(&lines_lock);
    struct emulated_line* line = &lines[offset];
    if (line->requested) {
        pthread_mutex_unlock(&lines_lock);
        errno = EBUSY;
        return -1;
    }
    line->requested = 1;
    line->active_low = active_low != 0;
    line->value = value != 0;
    // Copies at most 31 characters. A null consumer becomes an empty string, so emulated_consumer
    // still returns non-null for a requested line.
    snprintf(line->consumer, sizeof line->consumer, "%s", consumer ? consumer : "");
    log_line(offset, "request");
    pthread_mutex_unlock(&lines_lock);
    return 0;
}

int emulated_set(unsigned int offset, int value)
{
    pthread_mutex_lock(&lines_lock);
    if (offset >= EMULATED_LINES || !lines[offset].requested) {
        pthread_mutex_unlock(&lines_lock);
        errno = EPERM;
        return -1;
    }
    lines[offset].value = value != 0;
    log_line(offset, "set");
    pthread_mutex_unlock(&lines_lock);
    return 0;
}

void emulated_release(unsigned int offset)
{
    pthread_mutex_lock(&lines_lock);
    if (offset < EMULATED_LINES && lines[offset].requested) {
        log_line(offset, "release");
        lines[offset].requested = 0;
    }
    pthread_mutex_unlock(&lines_lock);
}

const char* emulated_consumer(unsigned int offset)
{
    return offset < EMULATED_LINES && lines[offset].requested ? lines[offset].consumer : NULL;
}
