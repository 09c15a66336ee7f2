// The JSON serializer: nlohmann's ordered_json, so records are written with their fields in
// declaration order and compact by default (dump() without indentation).
#pragma once

#include <nlohmann/json.hpp>

namespace twang {
using Json = nlohmann::ordered_json;
}  // namespace twang
