// The common rule of every core call: a fresh status record of this plug-in, the qozr9 call, a
// negative code thrown as qoerr::Exception with qozr9's details unchanged (unless an exception is
// already on its way), a warning dropped, the text freed with the record.
#pragma once

#include <exception>

#include "qoerr/status.h"

namespace qoswitchzr9 {

template <typename Call>
void callCore(Call&& call) {
    qoerr::Status status;
    call(&status);
    // A close run by a destructor during unwinding must not throw a second exception.
    if (status.code < 0 && std::uncaught_exceptions() == 0) qoerr::Status::throwIfError(status);
}

}  // namespace qoswitchzr9
