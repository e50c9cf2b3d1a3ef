/* An application as users write one: it opens a session by resource name through the plug-in (which
 * has the framework load the configuration expert into this process), closes it and returns from
 * main, leaving the rest to the process's exit.
 *
 *   qoswitchZR9_exit_application <resource name> <topology>
 *
 * Exit status 0 when the session opened and closed, 3 when the open failed, 4 when the close did. */
#include <stdio.h>

#include "qoSwitchZR9.h"

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    char options[512];
    snprintf(options, sizeof options, "Simulate=False,DriverSetup=Topology:%s", argv[2]);
    ViSession vi = 0;
    if (qoSwitchZR9_InitWithOptions(argv[1], VI_FALSE, VI_TRUE, options, &vi) < 0) return 3;
    if (qoSwitchZR9_close(vi) < 0) return 4;
    return 0;
}
