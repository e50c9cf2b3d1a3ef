// The IVI engine stand-in's status codes and its configuration file.
#ifndef IVI_STANDIN_H
#define IVI_STANDIN_H

#include "ivi.h"

#define IVI_STANDIN_INVALID_SESSION ((ViStatus)0xBFFA1190)
#define IVI_STANDIN_ATTRIBUTE_NOT_FOUND ((ViStatus)0xBFFA000C)
#define IVI_STANDIN_WRONG_TYPE ((ViStatus)0xBFFA0015)
#define IVI_STANDIN_NOT_USER_WRITABLE ((ViStatus)0xBFFA000D)
#define IVI_STANDIN_NOT_USER_READABLE ((ViStatus)0xBFFA000E)
#define IVI_STANDIN_VALUE_OUT_OF_RANGE ((ViStatus)0xBFFA0010)
#define IVI_STANDIN_UNKNOWN_CHANNEL_NAME ((ViStatus)0xBFFA0020)
#define IVI_STANDIN_NULL_POINTER ((ViStatus)0xBFFA0058)
#define IVI_STANDIN_BAD_OPTION_VALUE ((ViStatus)0xBFFA004C)
#define IVI_STANDIN_NOT_SUPPORTED ((ViStatus)0xBFFA0011)
#define IVI_STANDIN_OUT_OF_MEMORY ((ViStatus)0xBFFA0056)
#define IVI_STANDIN_ATTRIBUTE_EXISTS ((ViStatus)0xBFFB0010)
#define IVI_STANDIN_CHANNEL_NAME_REQUIRED ((ViStatus)0xBFFB0011)
#define IVI_STANDIN_UNKNOWN_OPTION_NAME ((ViStatus)0xBFFB0012)
/* Ivi_ParamPositionError(n), n from 1 to 9. */
#define IVI_STANDIN_PARAMETER_POSITION(n) ((ViStatus)(0xBFFB0001u + (unsigned)(n) - 1u))

/* Optional JSON configuration, a Windows path under the stand-in machine root:
   {"logicalNames": {name: {"resource": text, "options": text}},
    "virtualChannels": {virtual name: driver channel name}} */
#define IVI_STANDIN_CONFIGURATION_PATH u"C:\\ProgramData\\IviEngine\\engine_configuration.json"

/* Longest elaboration kept in the error information, in characters. */
#define IVI_STANDIN_MAX_ELABORATION 1023

#endif
