// Opening a link in the user's browser.
#pragma once

#include <string>

#include "core/error.h"

namespace veltra::browser {

// Hands the URL to xdg-open and returns at once; the child is reaped in the
// background, so no defunct process is left behind.
core::Status Open(const std::string& url);

}  // namespace veltra::browser
