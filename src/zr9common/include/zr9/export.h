// Export macros: every library is built with hidden visibility and marks only its own interface.
#pragma once

#define ZR9_VISIBLE __attribute__((visibility("default")))

#if defined(QOZR9_BUILDING)
#define QOZR9_API ZR9_VISIBLE
#else
#define QOZR9_API
#endif

#if defined(QOZR9_DRIVER_BUILDING)
#define QOZR9_DRIVER_API ZR9_VISIBLE
#else
#define QOZR9_DRIVER_API
#endif

#if defined(QOSWITCHZR9_BUILDING)
#define QOSWITCHZR9_API ZR9_VISIBLE
#else
#define QOSWITCHZR9_API
#endif

#if defined(QOSWITCH_SAE_BUILDING)
#define QOSWITCH_SAE_API ZR9_VISIBLE
#else
#define QOSWITCH_SAE_API
#endif
