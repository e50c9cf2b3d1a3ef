// The driver-development subset beyond WDM is not needed here; this name exists because drivers include it.
#pragma once
#include <wdm.h>
