// SPDX-License-Identifier: GPL-3.0-or-later
/*
 * The emulated GPIO chip (gpio_lines.h) in libgpiod 1.6's calls, the ones
 * the GPIO output makes:
 *   gpiod_chip_open_lookup   the name in ZARVO_GPIO_CHIP, exactly, or the
 *                            chip's label (as libgpiod looks labels up)
 *   gpiod_chip_num_lines     64
 *   gpiod_chip_label, gpiod_line_name   the emulated label, "GPIO<n>"
 *   gpiod_chip_get_line      lines 0 to 63
 *   gpiod_line_request_output_flags, gpiod_line_set_value,
 *   gpiod_line_consumer, gpiod_line_release, gpiod_chip_close
 */
#define _GNU_SOURCE

#include "gpio_lines.h"

#include <errno.h>
#include <gpiod.h>
#include <string.h>

#include "shim.h"

/* The emulated objects are addresses here: the chip, and one byte per line. */
static char emulated_chip;
static char emulated_lines[EMULATED_LINES];

// A null chip counts as not emulated, so the wrappers pass it on to the real libgpiod.
static int is_emulated_chip(const struct gpiod_chip* chip)
{
    return chip != NULL && (const void*)chip == (const void*)&emulated_chip;
}

/* The emulated line's offset, or -1 for a line of a real chip. */
static int emulated_offset(const struct gpiod_line* line)
{
    const char* at = (const char*)line;
    // Tests the whole range, end excluded, so that offsets 0 to 63 are accepted and other
    // addresses give -1, which sends the call to the real library.
    if (at < emulated_lines || at >= emulated_lines + EMULATED_LINES)
        return -1;
    return (int)(at - emulated_lines);
}

struct gpiod_chip* gpiod_chip_open_lookup(const char* description)
{
    const char* name = emulated_chip_name();
    // The label is compared only when a chip name is set. Without ZARVO_GPIO_CHIP even a
    // description equal to the default label goes to the real lookup.
    if (name != NULL && description != NULL
        && (strcmp(name, description) == 0 || strcmp(emulated_chip_label(), description) == 0))
        return (struct gpiod_chip*)(void*)&emulated_chip;
    // This function has the same name as libgpiod's, so calling it by name here would recurse. The
    // real one is therefore fetched into a local pointer, and the other wrappers follow the same
    // pattern.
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
        // Nothing is allocated: asking twice for one offset gives the same pointer, and getting a
        // line does not request it.
        return (struct gpiod_line*)(void*)&emulated_lines[offset];
    }
    struct gpiod_line* (*get_line)(struct gpiod_chip*, unsigned int);
    shim_real_function("gpiod_chip_get_line", &get_line, sizeof get_line);
    return get_line(chip, offset);
}

const char* gpiod_chip_label(struct gpiod_chip* chip)
{
    if (is_emulated_chip(chip))
        return emulated_chip_label();
    const char* (*chip_label)(struct gpiod_chip*);
    shim_real_function("gpiod_chip_label", &chip_label, sizeof chip_label);
    return chip_label(chip);
}

const char* gpiod_line_name(struct gpiod_line* line)
{
    const int offset = emulated_offset(line);
    if (offset < 0) {
        const char* (*line_name)(struct gpiod_line*);
        shim_real_function("gpiod_line_name", &line_name, sizeof line_name);
        return line_name(line);
    }
    return emulated_line_name((unsigned int)offset);
}

int gpiod_line_request_output_flags(struct gpiod_line* line, const char* consumer, int flags,
                                    int default_val)
{
    const int offset = emulated_offset(line);
    if (offset < 0) {
        int (*request)(struct gpiod_line*, const char*, int, int);
        shim_real_function("gpiod_line_request_output_flags", &request, sizeof request);
        return request(line, consumer, flags, default_val);
    }
    // Of the flags, only the active-low bit reaches the line table. default_val is the logical
    // value, so 0 with that bit set is logged as value=0 level=1. A failure comes back as -1 with
    // the errno set by emulated_request.
    return emulated_request((unsigned int)offset, consumer,
                            (flags & GPIOD_LINE_REQUEST_FLAG_ACTIVE_LOW) != 0, default_val);
}

const char* gpiod_line_consumer(struct gpiod_line* line)
{
    const int offset = emulated_offset(line);
    if (offset < 0) {
        const char* (*consumer)(struct gpiod_line*);
        shim_real_function("gpiod_line_consumer", &consumer, sizeof consumer);
        return consumer(line);
    }
    // Null here means the line is free; a line requested without a consumer gives an empty string
    // instead.
    return emulated_consumer((unsigned int)offset);
}

int gpiod_line_set_value(struct gpiod_line* line, int value)
{
    const int offset = emulated_offset(line);
    if (offset < 0) {
        int (*set_value)(struct gpiod_line*, int);
        shim_real_function("gpiod_line_set_value", &set_value, sizeof set_value);
        return set_value(line, value);
    }
    // The line must have been requested first, otherwise this returns -1 with EPERM. Any nonzero
    // value is stored as 1.
    return emulated_set((unsigned int)offset, value);
}

void gpiod_line_release(struct gpiod_line* line)
{
    const int offset = emulated_offset(line);
    if (offset < 0) {
        void (*release)(struct gpiod_line*);
        shim_real_function("gpiod_line_release", &release, sizeof release);
        release(line);
        return;
    }
    // Releasing a line that is not requested does nothing and logs nothing.
    emulated_release((unsigned int)offset);
}

void gpiod_chip_close(struct gpiod_chip* chip)
{
    // The emulated chip is static storage, so there is nothing to free and the pointer must not
    // reach the real close. The line table is left as it is: a requested line stays requested
    // until gpiod_line_release.
    if (is_emulated_chip(chip))
        return;
    void (*chip_close)(struct gpiod_chip*);
    shim_real_function("gpiod_chip_close", &chip_close, sizeof chip_close);
    chip_close(chip);
}
