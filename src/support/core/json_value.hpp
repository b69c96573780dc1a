#pragma once
// The whole JSON value type, for code that builds, reads or changes Json
// values (or holds one by value in a header), without the record mapping of
// "support/core/json_map.hpp".
#include <nlohmann/json.hpp>

#include "support/core/json_fwd.hpp"
#include "support/core/json_object_map.hpp"
