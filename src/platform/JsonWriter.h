#pragma once

#include "platform/Json.h"

#include <string>

namespace morvane::JsonWriter {

// The one canonical JSON text of the editor, used for project files and for every identity
// and cache key that is hashed. It never changes once shipped, because stored identities
// depend on it:
// - members of every object in ascending byte order of their keys;
// - "/" written as "\/"; '"', '\' and control characters escaped; other text as UTF-8;
// - integers in decimal; doubles in their shortest round-trip form, integral ones without
//   ".0" (12.5, 0, 1e+21, 1e-07);
// - a number that is not finite cannot be written: JsonError.
std::string write(const Json& value);

// The same values, indented by two spaces with one member or element per line and
// "key" : value separators.
std::string writePretty(const Json& value);

} // namespace morvane::JsonWriter
