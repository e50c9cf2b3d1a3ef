// Preparation of a resource name and option string for the engine's SpecificDriverNew.
#pragma once

#include <cstdint>
#include <string>

#include "hxivi/IviWrapperInterface.h"

namespace hxivi {

// The engine's reading of resourceName with optionString (cut to 255 characters): resourceOut is
// the resource name it gives, converted to UTF-8 from the code page of language; optionsOut the
// option string it gives, unconverted; isLogicalName whether the name was a logical name. Engine
// and conversion failures are thrown as qoerr::Exception; an invalid language converts as
// English and then throws -52005 (resourceOut is assigned first). Nothing is thrown while
// another exception propagates.
void splitResourceAndOptions(const char* resourceName, const char* optionString, std::int32_t language,
                             IviWrapperInterface* facade, std::string& resourceOut, std::string& optionsOut,
                             bool& isLogicalName);

}  // namespace hxivi
