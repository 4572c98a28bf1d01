// SPDX-License-Identifier: GPL-3.0-or-later
/*
 * Name lookups that take their time, for tests only.
 *
 * Preloaded (LD_PRELOAD) into a test program, it stands in for getaddrinfo()
 * for host names of the form "<milliseconds>.zarvo-lookup" (such as
 * "30000.zarvo-lookup"): the call sleeps that long, as a lookup waits for a
 * name server that does not answer, and then answers as for 127.0.0.1. No
 * name server is asked. Every other name goes to the real getaddrinfo.
 *
 * Log: when the environment variable ZARVO_LOOKUP_LOG names a file, every
 * lookup of such a name appends the name and a newline to it as it starts,
 * so that a test can count who looked a name up (read at every call).
 */
#define _GNU_SOURCE

#include <errno.h>
#include <netdb.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "shim.h"

typedef int (*GetaddrinfoFunction)(const char*, const char*, const struct addrinfo*, struct addrinfo**);

static const char kSuffix[] = ".zarvo-lookup";

/* The delay a name asks for, or -1 for a name that is not the shim's. */
static long delay_of(const char* node)
{
    if (node == NULL)
        return -1;
    const size_t length = strlen(node);
    const size_t suffix = sizeof kSuffix - 1;
    if (length <= suffix || strcmp(node + length - suffix, kSuffix) != 0)
        return -1;
    char* end = NULL;
    const long milliseconds = strtol(node, &end, 10);
    return end == node + length - suffix && milliseconds >= 0 ? milliseconds : -1;
}

int getaddrinfo(const char* node, const char* service, const struct addrinfo* hints, struct addrinfo** result)
{
    GetaddrinfoFunction real = NULL;
    shim_real_function("getaddrinfo", &real, sizeof real);
    const long milliseconds = delay_of(node);
    if (milliseconds < 0)
        return real(node, service, hints, result);

    const char* log = getenv("ZARVO_LOOKUP_LOG");
    if (log != NULL && log[0] != '\0') {
        char line[NI_MAXHOST + 2];
        const int size = snprintf(line, sizeof line, "%s\n", node);
        if (size > 0 && (size_t)size < sizeof line)
            shim_append(log, line, (size_t)size, write, close);
    }

    struct timespec left = {milliseconds / 1000, (milliseconds % 1000) * 1000000L};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
    return real("127.0.0.1", service, hints, result);
}
