// SPDX-License-Identifier: GPL-3.0-or-later
/*
 * The emulated GPIO chip (gpio_lines.h) in libgpiod 2.x's calls, the ones
 * the GPIO output makes:
 *   gpiod_chip_open          /dev/ followed by the name in ZARVO_GPIO_CHIP,
 *                            or by the chip's label (which stands in for
 *                            GpioChip's search of /dev/gpiochip* by label:
 *                            the emulated chip has no file there)
 *   gpiod_chip_get_info, gpiod_chip_info_get_num_lines (64),
 *   gpiod_chip_info_get_label, gpiod_chip_info_free
 *   gpiod_chip_get_line_info, gpiod_line_info_is_used,
 *   gpiod_line_info_get_name ("GPIO<n>"),
 *   gpiod_line_info_get_consumer, gpiod_line_info_free
 *   gpiod_chip_request_lines one output line (any other request: ENOTSUP)
 *   gpiod_line_request_set_value, gpiod_line_request_release,
 *   gpiod_chip_close
 * The settings of a request are read with libgpiod's own calls.
 */
#define _GNU_SOURCE

#include "gpio_lines.h"

#include <errno.h>
#include <gpiod.h>
#include <stdio.h>
#include <string.h>

#include "shim.h"

/* The emulated objects are addresses here: the chip, its information, and
 * one byte per line for the line's information and for its request. */
static char emulated_chip;
// Has its own address, distinct from the chip's, so that a chip pointer and an information pointer
// can be told apart by comparison alone.
static char emulated_chip_info;
static char emulated_line_infos[EMULATED_LINES];
static char emulated_requests[EMULATED_LINES];

// Compares addresses only and never reads through the pointer, so real libgpiod objects can be
// passed in too. Null is not emulated and goes on to the real library.
static int is_emulated(const void* object, const char* emulated)
{
    return object != NULL && object == (const void*)emulated;
}

/* The offset of an object among `emulated`'s lines, or -1 for a real one. */
static int emulated_offset(const void* object, const char* emulated)
{
    const char* at = (const char*)object;
    // The caller must pass the array that matches the kind of object. An address outside that
    // array gives -1, which the wrappers take as the sign to forward the call.
    if (at < emulated || at >= emulated + EMULATED_LINES)
        return -1;
    return (int)(at - emulated);
}

struct gpiod_chip* gpiod_chip_open(const char* path)
{
    const char* name = emulated_chip_name();
    char emulated_path[256];
    // The path must match in full: with the name gpiochip9, only "/dev/gpiochip9" matches here.
    if (name != NULL && path != NULL && snprintf(emulated_path, sizeof emulated_path, "/dev/%s", name) > 0
        && strcmp(path, emulated_path) == 0)
        return (struct gpiod_chip*)(void*)&emulated_chip;
    // Second chance by label, reusing the same buffer. It also needs a chip name to be set, so
    // without ZARVO_GPIO_CHIP no path is emulated, not even one built from the default label.
    if (name != NULL && path != NULL
        && snprintf(emulated_path, sizeof emulated_path, "/dev/%s", emulated_chip_label()) > 0
        && strcmp(path, emulated_path) == 0)
        return (struct gpiod_chip*)(void*)&emulated_chip;
    // The real function has to be reached through a pointer, because this wrapper bears the same
    // name and a plain call would recurse. The forwarding branches below do likewise.
    struct gpiod_chip* (*chip_open)(const char*);
    shim_real_function("gpiod_chip_open", &chip_open, sizeof chip_open);
    return chip_open(path);
}

struct gpiod_chip_info* gpiod_chip_get_info(struct gpiod_chip* chip)
{
    // Each call returns the same static address, so several holders can share it and freeing it
    // changes nothing.
    if (is_emulated(chip, &emulated_chip))
        return (struct gpiod_chip_info*)(void*)&emulated_chip_info;
    struct gpiod_chip_info* (*get_info)(struct gpiod_chip*);
    shim_real_function("gpiod_chip_get_info", &get_info, sizeof get_info);
    return get_info(chip);
}

size_t gpiod_chip_info_get_num_lines(struct gpiod_chip_info* info)
{
    if (is_emulated(info, &emulated_chip_info))
        return EMULATED_LINES;
    size_t (*num_lines)(struct gpiod_chip_info*);
    shim_real_function("gpiod_chip_info_get_num_lines", &num_lines, sizeof num_lines);
    return num_lines(info);
}

const char* gpiod_chip_info_get_label(struct gpiod_chip_info* info)
{
    if (is_emulated(info, &emulated_chip_info))
        return emulated_chip_label();
    const char* (*get_label)(struct gpiod_chip_info*);
    shim_real_function("gpiod_chip_info_get_label", &get_label, sizeof get_label);
    return get_label(info);
}

void gpiod_chip_info_free(struct gpiod_chip_info* info)
{
    // The address was never allocated, so it must not be handed to the real free function.
    if (is_emulated(info, &emulated_chip_info))
        return;
    void (*info_free)(struct gpiod_chip_info*);
    shim_real_function("gpiod_chip_info_free", &info_free, sizeof info_free);
    info_free(info);
}

struct gpiod_line_info* gpiod_chip_get_line_info(struct gpiod_chip* chip, unsigned int offset)
{
    if (is_emulated(chip, &emulated_chip)) {
        if (offset >= EMULATED_LINES) {
            errno = EINVAL;
            return NULL;
        }
        // The pointer carries only the offset, not a copy of the line's state. The getters look at
        // the line table when they are called, so a request made after this call is visible
        // through an information pointer obtained before it.
        return (struct gpiod_line_info*)(void*)&emulated_line_infos[offset];
    }
    struct gpiod_line_info* (*get_line_info)(struct gpiod_chip*, unsigned int);
    shim_real_function("gpiod_chip_get_line_info", &get_line_info, sizeof get_line_info);
    return get_line_info(chip, offset);
}

bool gpiod_line_info_is_used(struct gpiod_line_info* info)
{
    const int offset = emulated_offset(info, emulated_line_infos);
    // A line is in use exactly when it has a non-null consumer. This works for requests without a
    // consumer as well, since those are stored with an empty string.
    if (offset >= 0)
        return emulated_consumer((unsigned int)offset) != NULL;
    bool (*is_used)(struct gpiod_line_info*);
    shim_real_function("gpiod_line_info_is_used", &is_used, sizeof is_used);
    return is_used(info);
}

const char* gpiod_line_info_get_name(struct gpiod_line_info* info)
{
    const int offset = emulated_offset(info, emulated_line_infos);
    if (offset >= 0)
        return emulated_line_name((unsigned int)offset);
    const char* (*get_name)(struct gpiod_line_info*);
    shim_real_function("gpiod_line_info_get_name", &get_name, sizeof get_name);
    return get_name(info);
}

const char* gpiod_line_info_get_consumer(struct gpiod_line_info* info)
{
    const int offset = emulated_offset(info, emulated_line_infos);
    if (offset >= 0)
        return emulated_consumer((unsigned int)offset);
    const char* (*get_consumer)(struct gpiod_line_info*);
    shim_real_function("gpiod_line_info_get_consumer", &get_consumer, sizeof get_consumer);
    return get_consumer(info);
}

void gpiod_line_info_free(struct gpiod_line_info* info)
{
    // Line information is a static address as well, so releasing it is a no-op and the same
    // pointer may be handed out again.
    if (emulated_offset(info, emulated_line_infos) >= 0)
        return;
    void (*info_free)(struct gpiod_line_info*);
    shim_real_function("gpiod_line_info_free", &info_free, sizeof info_free);
    info_free(info);
}

struct gpiod_line_request* gpiod_chip_request_lines(struct gpiod_chip* chip,
                                                    struct gpiod_request_config* request_config,
                                                    struct gpiod_line_config* line_config)
{
    if (!is_emulated(chip, &emulated_chip)) {
        struct gpiod_line_request* (*request_lines)(struct gpiod_chip*, struct gpiod_request_config*,
                                                    struct gpiod_line_config*);
        shim_real_function("gpiod_chip_request_lines", &request_lines, sizeof request_lines);
        return request_lines(chip, request_config, line_config);
    }
    unsigned int offset = 0;
    // The count is checked first, so a configuration with no line or with several is refused
    // before any offset is read. The second call then fills in the single offset and must report
    // exactly one.
    if (gpiod_line_config_get_num_configured_offsets(line_config) != 1
        || gpiod_line_config_get_configured_offsets(line_config, &offset, 1) != 1) {
        errno = ENOTSUP;
        return NULL;
    }
    // libgpiod returns a settings object that the caller owns. If it returns null, errno is left
    // as that call set it.
    struct gpiod_line_settings* settings = gpiod_line_config_get_line_settings(line_config, offset);
    if (settings == NULL)
        return NULL;
    const int output = gpiod_line_settings_get_direction(settings) == GPIOD_LINE_DIRECTION_OUTPUT;
    const int active_low = gpiod_line_settings_get_active_low(settings);
    const int value = gpiod_line_settings_get_output_value(settings) == GPIOD_LINE_VALUE_ACTIVE;
    // Freed as soon as the three values are read, ahead of the direction check, so the refusal
    // path and the success path both release it.
    gpiod_line_settings_free(settings);
    // Only an explicit output direction is accepted; input and as-is requests end here without
    // touching the line table.
    if (!output) {
        errno = ENOTSUP;
        return NULL;
    }
    // The request configuration is optional in libgpiod, so null is allowed and means no consumer
    // name.
    const char* consumer = request_config != NULL ? gpiod_request_config_get_consumer(request_config) : NULL;
    // This call also checks the offset, so it must come before the offset is used as an index
    // below: offset 64 fails here with EINVAL, and a line already held fails with EBUSY.
    if (emulated_request(offset, consumer, active_low, value) != 0)
        return NULL;
    return (struct gpiod_line_request*)(void*)&emulated_requests[offset];
}

int gpiod_line_request_set_value(struct gpiod_line_request* request, unsigned int offset,
                                 enum gpiod_line_value value)
{
    const int requested = emulated_offset(request, emulated_requests);
    if (requested < 0) {
        int (*set_value)(struct gpiod_line_request*, unsigned int, enum gpiod_line_value);
        shim_real_function("gpiod_line_request_set_value", &set_value, sizeof set_value);
        return set_value(request, offset, value);
    }
    if ((unsigned int)requested != offset) {
        errno = EINVAL;
        return -1;
    }
    // Turns the enum into 1 for active and 0 for anything else. If the request has already been
    // released, the set fails with EPERM.
    return emulated_set(offset, value == GPIOD_LINE_VALUE_ACTIVE);
}

void gpiod_line_request_release(struct gpiod_line_request* request)
{
    const int offset = emulated_offset(request, emulated_requests);
    if (offset < 0) {
        void (*release)(struct gpiod_line_request*);
        shim_real_function("gpiod_line_request_release", &release, sizeof release);
        release(request);
        return;
    }
    // The request's address stays decodable afterwards, so a second release finds the line free
    // and does nothing, unless the line has been requested again in between.
    emulated_release((unsigned int)offset);
}

void gpiod_chip_close(struct gpiod_chip* chip)
{
    // Leaves requests in force: a line obtained through this chip can still be set, and stays
    // taken, until its request is released.
    if (is_emulated(chip, &emulated_chip))
        return;
    void (*chip_close)(struct gpiod_chip*);
    shim_real_function("gpiod_chip_close", &chip_close, sizeof chip_close);
    chip_close(chip);
}
