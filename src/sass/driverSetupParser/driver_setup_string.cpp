/*
 * Bridges the status-based parser to exceptions: extraction fills a local status, and a failure
 * recorded there is thrown before the value is returned.
 */
#include "qoslid/driver_setup_string.h"

#include "qoerr/status.h"
#include "qoslid/DriverSetupParser.h"

namespace qoslid {

std::string getDriverSetupString(const char* optionString) {
    DriverSetupParser parser;
    qoerr::Status status;
    std::string driverSetup;
    parser.extractDriverSetup(optionString, driverSetup, status);
    qoerr::Status::throwIfError(status);
    return driverSetup;
}

}  // namespace qoslid
