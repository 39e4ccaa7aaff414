// The service's addresses the terminal UI shows or opens, from the build's
// settings: the web site's pages, the support address and an example
// address of the service's mail domain for placeholders.
#pragma once

#include <string>
#include <string_view>

namespace veltra::tui {

// The web site's page at `path` ("/app-tos/").
std::string sitePage(std::string_view path);
// "support@" and the service's mail domain.
std::string supportEmail();
// "you@" and the service's mail domain.
std::string examplePlaceholderEmail();

}  // namespace veltra::tui
