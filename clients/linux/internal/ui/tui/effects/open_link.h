// Opening a web page or a mail program: every row of the UI that links
// somewhere (the support and plan panels, the settings' privacy, terms and
// version rows, a checkout) goes through openLink, which starts the
// browser off the loop and says what it opened, or where to open it by
// hand.
//
//   return openLink("Support", sitePage("/support/"));   // "openLink:Support"
#pragma once

#include <optional>
#include <string>

#include "core/error.h"
#include "platform/loop/cmd.h"

namespace veltra::tui {

namespace loop = platform::loop;
struct model;

// Opens the page in the browser and says so (or says where to open it).
loop::Cmd openLink(std::string label, std::string url);

// What openLink's command answers once the browser was started (or not).
struct linkOpenedMsg {
  std::string label;
  std::string url;
  std::optional<core::Error> err;
};
// The notice (info: label and address; warning: open it yourself), and on
// failure with a panel open, the address kept for the panel's body, where
// it is wrapped over as many lines as it needs.
loop::Cmd onLinkOpened(model& m, const linkOpenedMsg& msg);

}  // namespace veltra::tui
