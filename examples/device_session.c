/* Works with a module served by the device host: finds its interface path, resets it to a
 * topology, opens a session, connects a route, reads the path, the relay positions and counts and
 * the board temperature, calibrates and measures the closed route's resistance, disconnects and
 * closes, printing each step.
 *
 *   zr9_example_device [topology [route [interface path]]]
 *   (defaults: "TK21/2-Wire 4x64 Matrix", "r0->c5" and the first module found)
 *
 * A device host must already serve the module, and the topology files must be installed on the
 * machine (zr9_install_topology). */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "qozr9/qozr9.h"

/* The board-temperature attribute, in degrees Celsius. */
#define BOARD_TEMPERATURE 1150019u
#define NUMBER_OF_RELAYS 1150014u

static int report(const char* step, int32_t code, uint64_t session) {
    if (code >= 0) {
        printf("%-28s ok\n", step);
        return 0;
    }
    char details[1024] = "";
    qozr9_getLastErrorJSON(session, details, sizeof details);
    fprintf(stderr, "%-28s failed with 0x%08X: %s\n", step, (unsigned)code, details);
    /* The store keeps its first error until cleared: clear it so the next failure shows its own. */
    qozr9_clearLastError(session);
    return 1;
}

/* The route's two ends: "a->b" or "a->x->b". */
static void routeEnds(const char* route, char* first, char* last, size_t size) {
    const char* arrow = strstr(route, "->");
    size_t length = arrow != NULL ? (size_t)(arrow - route) : strlen(route);
    if (length >= size) length = size - 1;
    memcpy(first, route, length);
    first[length] = '\0';
    const char* end = route;
    for (const char* next = strstr(route, "->"); next != NULL; next = strstr(next + 2, "->")) end = next + 2;
    snprintf(last, size, "%s", end);
}

/* Prints every closed relay with its actuation count. */
static int printClosedRelays(uint64_t session) {
    int32_t relayCount = 0;
    if (report("read relay count", qozr9_getAttributeInt32(session, "", NUMBER_OF_RELAYS, &relayCount, NULL),
               session)) {
        return 1;
    }
    int closed = 0;
    for (int32_t i = 1; i <= relayCount; ++i) {
        char relay[64];
        uint64_t needed = 0;
        uint32_t position = 0;
        uint32_t count = 0;
        if (qozr9_getRelayName(session, (uint64_t)i, sizeof relay, &needed, relay, NULL) < 0 ||
            qozr9_getRelayPositions(session, relay, &position, NULL) < 0 ||
            qozr9_getRelayCounts(session, relay, &count, NULL) < 0) {
            return report("read relay", -1, session);
        }
        if (position == 11) {
            printf("  relay %-8s closed, %u actuations\n", relay, count);
            ++closed;
        }
    }
    printf("  %d of %d relays closed\n", closed, (int)relayCount);
    return 0;
}

int main(int argc, char** argv) {
    const char* topology = argc > 1 ? argv[1] : "TK21/2-Wire 4x64 Matrix";
    const char* route = argc > 2 ? argv[2] : "r0->c5";

    char paths[4096] = "";
    uint64_t needed = 0;
    printf("finding the modules\n");
    if (report("list interface paths", qozr9_sessionless_getDeviceInterfacePaths(sizeof paths, &needed, paths, NULL),
               0)) {
        return 1;
    }
    char path[1024] = "";
    if (argc > 3) {
        snprintf(path, sizeof path, "%s", argv[3]);
    } else {
        /* The first of the comma-separated paths. */
        size_t length = strcspn(paths, ",");
        if (length == 0 || length >= sizeof path) {
            fprintf(stderr, "no module found: is the device host running?\n");
            return 1;
        }
        memcpy(path, paths, length);
        path[length] = '\0';
    }
    printf("  module %s\n", path);

    printf("resetting the module to \"%s\"\n", topology);
    if (report("sessionless reset", qozr9_sessionless_reset(path, topology, NULL), 0)) return 1;

    uint64_t session = 0;
    if (report("open session", qozr9_openSession(path, &session, NULL), 0)) return 1;
    printf("  session %llu\n", (unsigned long long)session);

    int failed = 0;
    printf("connecting %s\n", route);
    failed |= report("connect", qozr9_connect(session, route, NULL), session);

    char first[64];
    char last[64];
    routeEnds(route, first, last, sizeof first);
    char routePath[256] = "";
    failed |= report("read path",
                     qozr9_getPath(session, first, last, sizeof routePath, &needed, routePath, NULL), session);
    printf("  path %s -> %s: %s\n", first, last, routePath);
    failed |= printClosedRelays(session);

    double temperature = 0.0;
    failed |= report("read board temperature",
                     qozr9_getAttributeDouble(session, "", BOARD_TEMPERATURE, &temperature, NULL), session);
    printf("  board temperature %.2f degrees Celsius\n", temperature);

    printf("measuring the resistance of %s\n", route);
    failed |= report("calibrate", qozr9_initializeResistanceMeasurements(session, NULL), session);
    double ohms = 0.0;
    failed |= report("measure resistance", qozr9_measureResistance(session, &ohms, NULL), session);
    printf("  resistance %.4f ohms\n", ohms);

    printf("disconnecting %s\n", route);
    failed |= report("disconnect", qozr9_disconnect(session, route, NULL), session);
    failed |= report("close session", qozr9_closeSession(session, NULL), 0);
    return failed ? EXIT_FAILURE : EXIT_SUCCESS;
}
