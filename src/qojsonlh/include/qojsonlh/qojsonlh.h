// Everything of the JSON helper library.
#pragma once

#include "qojsonlh/cpp_json.h"
#include "qojsonlh/json_helpers.h"
#include "qojsonlh/status_location.h"
#include "qojsonlh/array_iterator.h"
