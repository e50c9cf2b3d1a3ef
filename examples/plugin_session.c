/* The plug-in's main job: a session by resource name on a module of the device host, a route, its
 * path and relays, a refused channel name with the translated error text, and the same module
 * refused to a second process while this one holds it.
 *
 *   zr9_example_plugin [resource name [topology]]
 *   (defaults: "PXI1Slot2", the alias the configuration expert gives the module in chassis 1,
 *   slot 2, and "TK21/2-Wire 4x64 Matrix")
 *
 * While it holds its session the program starts itself a second time as
 *   zr9_example_plugin --second <resource name> <topology>
 * That process tries the same name, prints why it was refused, and opens the session once the first
 * process has closed it.
 *
 * A device host must serve the module, and the plug-ins' data must be installed on the machine
 * (bash cmake/dev.sh run does both). */
#include <errno.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include "qoSwitchZR9.h"

extern char** environ;

#define MODULE_IN_USE ((ViStatus)0xBFFA4001)
#define RELAY_CLOSED 11
/* The second process signals on this descriptor, and waits on its standard input. */
#define SECOND_SIGNAL_FD 3

/* Prints the code and the translated text of the last failure of vi (0: of no session). */
static void printError(const char* who, ViSession vi) {
    ViStatus code = 0;
    ViChar text[1024] = "";
    if (qoSwitchZR9_GetError(vi, &code, (ViInt32)sizeof text, text) < 0) {
        printf("%s: (no error text)\n", who);
        return;
    }
    printf("%s: 0x%08X %s\n", who, (unsigned)code, text);
}

static int step(const char* what, ViStatus status, ViSession vi) {
    if (status >= 0) {
        printf("  %-44s ok\n", what);
        return 0;
    }
    printf("  %-44s failed\n", what);
    printError("    error", vi);
    return 1;
}

static ViStatus openByName(const char* name, const char* topology, ViBoolean reset, ViSession* vi) {
    char options[512];
    snprintf(options, sizeof options, "Simulate=False,DriverSetup=Topology:%s", topology);
    return qoSwitchZR9_InitWithOptions((ViRsrc)name, VI_FALSE, reset, options, vi);
}

/* Prints every closed relay of the session. */
static int printClosedRelays(ViSession vi) {
    int closed = 0;
    for (ViInt32 index = 1;; ++index) {
        ViChar relay[64] = "";
        if (qoSwitchZR9_GetRelayName(vi, index, (ViInt32)sizeof relay, relay) != 0) break;
        ViInt32 position = 0;
        if (qoSwitchZR9_GetRelayPosition(vi, relay, &position) != 0) return step("read a relay position", -1, vi);
        if (position == RELAY_CLOSED) {
            printf("    relay %s is closed\n", relay);
            ++closed;
        }
    }
    /* The index past the last relay was refused; that refusal is expected, so it leaves no error. */
    qoSwitchZR9_ClearError(vi);
    printf("  %-44s ok\n", "read the relay positions");
    return closed > 0 ? 0 : step("find a closed relay", -1, vi);
}

/* Starts the second process with a pipe to its standard input and one back from its descriptor 3. */
static pid_t startSecond(const char* program, const char* name, const char* topology, int* toSecond,
                         int* fromSecond) {
    int go[2], back[2];
    if (pipe(go) != 0 || pipe(back) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, go[0], 0);
    posix_spawn_file_actions_adddup2(&actions, back[1], SECOND_SIGNAL_FD);
    posix_spawn_file_actions_addclose(&actions, go[1]);
    posix_spawn_file_actions_addclose(&actions, back[0]);
    char* argv[] = {(char*)program, "--second", (char*)name, (char*)topology, NULL};
    pid_t pid = -1;
    fflush(stdout);
    if (posix_spawn(&pid, program, &actions, NULL, argv, environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(go[0]);
    close(back[1]);
    *toSecond = go[1];
    *fromSecond = back[0];
    return pid;
}

static int runSecond(const char* name, const char* topology) {
    ViSession vi = 0;
    printf("second process: opening \"%s\" while the first process holds it\n", name);
    ViStatus status = openByName(name, topology, VI_FALSE, &vi);
    int failed = 0;
    if (status == MODULE_IN_USE) {
        printError("  refused", 0);
    } else {
        printf("  expected 0x%08X, got 0x%08X\n", (unsigned)MODULE_IN_USE, (unsigned)status);
        if (status >= 0) qoSwitchZR9_close(vi);
        failed = 1;
    }
    fflush(stdout);
    char byte = failed ? 'f' : 'r';
    if (write(SECOND_SIGNAL_FD, &byte, 1) != 1) return 1;
    /* The first process answers once it has closed its session. */
    if (read(0, &byte, 1) != 1) return 1;
    printf("second process: opening \"%s\" again\n", name);
    if (step("open by resource name, without reset", openByName(name, topology, VI_FALSE, &vi), 0)) return 1;
    failed |= step("connect r0 -> c6", qoSwitchZR9_Connect(vi, "r0", "c6"), vi);
    failed |= step("disconnect r0 -> c6", qoSwitchZR9_Disconnect(vi, "r0", "c6"), vi);
    failed |= step("close", qoSwitchZR9_close(vi), 0);
    return failed;
}

int main(int argc, char** argv) {
    setvbuf(stdout, NULL, _IOLBF, 0);
    if (argc == 4 && strcmp(argv[1], "--second") == 0) return runSecond(argv[2], argv[3]);
    const char* name = argc > 1 ? argv[1] : "PXI1Slot2";
    const char* topology = argc > 2 ? argv[2] : "TK21/2-Wire 4x64 Matrix";

    ViSession vi = 0;
    printf("first process: opening \"%s\" with the topology \"%s\"\n", name, topology);
    if (step("open by resource name, with reset", openByName(name, topology, VI_TRUE, &vi), 0)) return 1;

    int failed = step("connect r0 -> c5", qoSwitchZR9_Connect(vi, "r0", "c5"), vi);
    ViChar path[256] = "";
    failed |= step("read the path r0 -> c5", qoSwitchZR9_GetPath(vi, "r0", "c5", (ViInt32)sizeof path, path), vi);
    printf("    path: \"%s\"\n", path);
    failed |= printClosedRelays(vi);

    ViStatus refused = qoSwitchZR9_Connect(vi, "r0", "nowhere");
    if (refused < 0) {
        printf("  %-44s refused, as it should be\n", "connect r0 -> nowhere (no such channel)");
        printError("    GetError", vi);
    } else {
        failed |= step("refuse the channel name nowhere", -1, vi);
    }

    int toSecond = -1, fromSecond = -1;
    const pid_t second = startSecond("/proc/self/exe", name, topology, &toSecond, &fromSecond);
    char byte = 0;
    if (second < 0 || read(fromSecond, &byte, 1) != 1 || byte != 'r') failed = 1;

    failed |= step("disconnect r0 -> c5", qoSwitchZR9_Disconnect(vi, "r0", "c5"), vi);
    failed |= step("close", qoSwitchZR9_close(vi), 0);
    printf("first process: closed\n");
    if (second > 0) {
        byte = 'c';
        if (write(toSecond, &byte, 1) != 1) failed = 1;
        int status = 0;
        while (waitpid(second, &status, 0) < 0 && errno == EINTR) {
        }
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) failed = 1;
    } else {
        printf("  the second process could not be started\n");
    }
    close(toSecond);
    close(fromSecond);
    printf(failed ? "the plug-in example FAILED\n" : "the plug-in example ran every step\n");
    return failed;
}
