// Building request paths from identifiers that callers pass in.
#pragma once

#include <string>
#include <string_view>

#include "core/error.h"

namespace veltra::api {

// Escapes `id` as exactly one path segment: every byte but letters, digits,
// "-", "_", "~" and "." is percent-encoded, and so are the dots of "." and
// "..", which would otherwise step to another path. An empty identifier is
// refused: it would address the collection instead of one member.
core::Result<std::string> PathSegment(std::string_view id);

}  // namespace veltra::api
