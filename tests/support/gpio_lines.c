/*
 * One GPIO chip emulated in libgpiod 1.6's calls, for tests only.
 *
 * Preloaded (LD_PRELOAD) into a program linked against libgpiod 1.6, it
 * answers for one chip, named by the environment variable ZARVO_GPIO_CHIP,
 * with 64 lines, and logs the level the program requests and sets on them.
 * Every other chip goes to the real libgpiod. It stands in where the
 * kernel's gpio-sim module cannot be loaded.
 *
 * Calls answered for the emulated chip (the ones the GPIO output makes):
 *   gpiod_chip_open_lookup   the name in ZARVO_GPIO_CHIP, exactly
 *   gpiod_chip_num_lines     64
 *   gpiod_chip_get_line      lines 0 to 63
 *   gpiod_line_request_output_flags, gpiod_line_set_value,
 *   gpiod_line_consumer, gpiod_line_release, gpiod_chip_close
 * A line requested twice fails with EBUSY, as the kernel's does.
 *
 * Log: when ZARVO_GPIO_LOG names a file, each request, set and release on
 * the emulated chip appends one line to it:
 *
 *     <time> <chip> <line> <request|set|release> value=<0|1> level=<0|1>
 *
 * e.g. "1700000000.123456 gpiochip9 17 request value=0 level=1": the wall
 * clock (CLOCK_REALTIME) in seconds since the epoch with microseconds, the
 * logical value the program gave (release: the last one) and the physical
 * level that gives on the pin (inverted for an active-low request).
 */
#define _GNU_SOURCE

#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <gpiod.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "shim.h"

#define EMULATED_LINES 64

struct emulated_line {
    int requested;
    int active_low;
    int value;
    char consumer[32];
};

static char emulated_chip;
static struct emulated_line lines[EMULATED_LINES];
static pthread_mutex_t lines_lock = PTHREAD_MUTEX_INITIALIZER;

static int is_emulated_chip(const struct gpiod_chip* chip)
{
    return chip != NULL && (const void*)chip == (const void*)&emulated_chip;
}

/* The emulated line's index, or -1 for a line of a real chip. */
static int emulated_index(const struct gpiod_line* line)
{
    const char* at = (const char*)line;
    const char* first = (const char*)lines;
    if (at < first || at >= first + sizeof lines)
        return -1;
    return (int)((at - first) / (long)sizeof lines[0]);
}

static void log_line(int index, const char* event)
{
    const char* log_path = getenv("ZARVO_GPIO_LOG");
    if (log_path == NULL || log_path[0] == '\0')
        return;
    char stamp[40];
    shim_time_stamp(stamp, sizeof stamp);
    char text[256];
    const struct emulated_line* line = &lines[index];
    const int size = snprintf(text, sizeof text, "%s%s %d %s value=%d level=%d\n", stamp,
                              getenv("ZARVO_GPIO_CHIP"), index, event, line->value,
                              line->value ^ line->active_low);
    if (size <= 0 || (size_t)size >= sizeof text)
        return;
    shim_append(log_path, text, (size_t)size, write, close);
}

struct gpiod_chip* gpiod_chip_open_lookup(const char* description)
{
    const char* name = getenv("ZARVO_GPIO_CHIP");
    if (name != NULL && description != NULL && strcmp(name, description) == 0)
        return (struct gpiod_chip*)(void*)&emulated_chip;
    struct gpiod_chip* (*open_lookup)(const char*);
    shim_real_function("gpiod_chip_open_lookup", &open_lookup, sizeof open_lookup);
    return open_lookup(description);
}

unsigned int gpiod_chip_num_lines(struct gpiod_chip* chip)
{
    if (is_emulated_chip(chip))
        return EMULATED_LINES;
    unsigned int (*num_lines)(struct gpiod_chip*);
    shim_real_function("gpiod_chip_num_lines", &num_lines, sizeof num_lines);
    return num_lines(chip);
}

struct gpiod_line* gpiod_chip_get_line(struct gpiod_chip* chip, unsigned int offset)
{
    if (is_emulated_chip(chip)) {
        if (offset >= EMULATED_LINES) {
            errno = EINVAL;
            return NULL;
        }
        return (struct gpiod_line*)(void*)&lines[offset];
    }
    struct gpiod_line* (*get_line)(struct gpiod_chip*, unsigned int);
    shim_real_function("gpiod_chip_get_line", &get_line, sizeof get_line);
    return get_line(chip, offset);
}

int gpiod_line_request_output_flags(struct gpiod_line* line, const char* consumer, int flags,
                                    int default_val)
{
    const int index = emulated_index(line);
    if (index < 0) {
        int (*request)(struct gpiod_line*, const char*, int, int);
        shim_real_function("gpiod_line_request_output_flags", &request, sizeof request);
        return request(line, consumer, flags, default_val);
    }
    pthread_mutex_lock(&lines_lock);
    struct emulated_line* emulated = &lines[index];
    if (emulated->requested) {
        pthread_mutex_unlock(&lines_lock);
        errno = EBUSY;
        return -1;
    }
    emulated->requested = 1;
    emulated->active_low = (flags & GPIOD_LINE_REQUEST_FLAG_ACTIVE_LOW) != 0;
    emulated->value = default_val != 0;
    snprintf(emulated->consumer, sizeof emulated->consumer, "%s", consumer ? consumer : "");
    log_line(index, "request");
    pthread_mutex_unlock(&lines_lock);
    return 0;
}

const char* gpiod_line_consumer(struct gpiod_line* line)
{
    const int index = emulated_index(line);
    if (index < 0) {
        const char* (*consumer)(struct gpiod_line*);
        shim_real_function("gpiod_line_consumer", &consumer, sizeof consumer);
        return consumer(line);
    }
    return lines[index].requested ? lines[index].consumer : NULL;
}

int gpiod_line_set_value(struct gpiod_line* line, int value)
{
    const int index = emulated_index(line);
    if (index < 0) {
        int (*set_value)(struct gpiod_line*, int);
        shim_real_function("gpiod_line_set_value", &set_value, sizeof set_value);
        return set_value(line, value);
    }
    pthread_mutex_lock(&lines_lock);
    struct emulated_line* emulated = &lines[index];
    if (!emulated->requested) {
        pthread_mutex_unlock(&lines_lock);
        errno = EPERM;
        return -1;
    }
    emulated->value = value != 0;
    log_line(index, "set");
    pthread_mutex_unlock(&lines_lock);
    return 0;
}

void gpiod_line_release(struct gpiod_line* line)
{
    const int index = emulated_index(line);
    if (index < 0) {
        void (*release)(struct gpiod_line*);
        shim_real_function("gpiod_line_release", &release, sizeof release);
        release(line);
        return;
    }
    pthread_mutex_lock(&lines_lock);
    if (lines[index].requested) {
        log_line(index, "release");
        lines[index].requested = 0;
    }
    pthread_mutex_unlock(&lines_lock);
}

void gpiod_chip_close(struct gpiod_chip* chip)
{
    if (is_emulated_chip(chip))
        return;
    void (*chip_close)(struct gpiod_chip*);
    shim_real_function("gpiod_chip_close", &chip_close, sizeof chip_close);
    chip_close(chip);
}
