/* Opens a simulated session on a named topology, connects a route, reads the path, the relay
 * positions and counts, disconnects and closes, printing each step.
 *
 *   zr9_example_simulated [topology [route]]
 *   (defaults: "TK21/2-Wire 4x64 Matrix" and "r0->c5")
 *
 * The topology files must be installed on the machine (zr9_install_topology). */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "qozr9/qozr9.h"

static int report(const char* step, int32_t code, uint64_t session) {
    if (code >= 0) {
        printf("%-28s ok\n", step);
        return 0;
    }
    char details[1024];
    qozr9_getLastErrorJSON(session, details, sizeof details);
    fprintf(stderr, "%-28s failed with %d: %s\n", step, (int)code, details);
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

int main(int argc, char** argv) {
    const char* topology = argc > 1 ? argv[1] : "TK21/2-Wire 4x64 Matrix";
    const char* route = argc > 2 ? argv[2] : "r0->c5";
    char name[QOZR9_GENERATED_NAME_SIZE] = "";
    uint64_t session = 0;

    printf("opening a simulated module with topology \"%s\"\n", topology);
    if (report("open simulated session", qozr9_openSimulated(name, topology, &session, NULL), 0)) return 1;
    printf("  session %llu, device name %s\n", (unsigned long long)session, name);

    int failed = 0;
    printf("connecting %s\n", route);
    failed |= report("connect", qozr9_connect(session, route, NULL), session);

    char first[64];
    char last[64];
    routeEnds(route, first, last, sizeof first);
    char path[256] = "";
    uint64_t needed = 0;
    failed |= report("read path", qozr9_getPath(session, first, last, sizeof path, &needed, path, NULL), session);
    printf("  path %s -> %s: %s\n", first, last, path);

    /* Every relay with its position and actuation count. */
    int32_t relayCount = 0;
    failed |= report("read relay count", qozr9_getAttributeInt32(session, "", 1150014, &relayCount, NULL), session);
    int closed = 0;
    for (int32_t i = 1; i <= relayCount; ++i) {
        char relay[64];
        uint32_t position = 0;
        uint32_t count = 0;
        if (qozr9_getRelayName(session, (uint64_t)i, sizeof relay, &needed, relay, NULL) < 0 ||
            qozr9_getRelayPositions(session, relay, &position, NULL) < 0 ||
            qozr9_getRelayCounts(session, relay, &count, NULL) < 0) {
            failed |= report("read relay", -1, session);
            break;
        }
        if (position == 11) {
            printf("  relay %-8s closed, %u actuations\n", relay, count);
            ++closed;
        }
    }
    printf("  %d of %d relays closed\n", closed, (int)relayCount);

    printf("disconnecting %s\n", route);
    failed |= report("disconnect", qozr9_disconnect(session, route, NULL), session);
    failed |= report("close session", qozr9_closeSession(session, NULL), 0);
    return failed ? EXIT_FAILURE : EXIT_SUCCESS;
}
