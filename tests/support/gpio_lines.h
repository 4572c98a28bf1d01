// SPDX-License-Identifier: GPL-3.0-or-later
/*
 * One GPIO chip emulated in libgpiod's calls, for tests only.
 *
 * Preloaded (LD_PRELOAD) into a program linked against libgpiod, it answers
 * for one chip, named by the environment variable ZARVO_GPIO_CHIP, with 64
 * lines, and logs the level the program requests and sets on them. Every
 * other chip goes to the real libgpiod. It stands in where the kernel's
 * gpio-sim module cannot be loaded.
 *
 * gpio_lines.c keeps the chip's lines and the log; gpio_lines_gpiod1.c
 * (libgpiod 1.6) and gpio_lines_gpiod2.c (2.x) answer the calls of the API
 * the program is built on. Output requests are emulated; a line requested
 * twice fails with EBUSY, as the kernel's does.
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
#ifndef ZARVO_GPIO_LINES_H
#define ZARVO_GPIO_LINES_H

#define EMULATED_LINES 64

/* The emulated chip's name (ZARVO_GPIO_CHIP), or NULL when none is set. */
const char* emulated_chip_name(void);
/* The chip's label: ZARVO_GPIO_LABEL, else "zarvo-emulated"; and line n's
 * name, "GPIO<n>" (NULL beyond the chip's lines). */
const char* emulated_chip_label(void);
const char* emulated_line_name(unsigned int offset);

/* Requests line `offset` as an output at `value`: 0, or -1 with errno
 * (EINVAL for no such line, EBUSY for a line already requested). */
int emulated_request(unsigned int offset, const char* consumer, int active_low, int value);
/* Sets a requested line's value: 0, or -1 with errno EPERM. */
int emulated_set(unsigned int offset, int value);
void emulated_release(unsigned int offset);
/* The consumer of a requested line, NULL for a free one. */
const char* emulated_consumer(unsigned int offset);

#endif
