// Requests to stop a run (Windows): none reach a GUI program.
#include "platform.h"

// A GUI program gets no console signals: nothing to hold.
void SysHoldStopRequests(void) {}

uint32_t SysStopRequested(void) {
    return 0;
}
