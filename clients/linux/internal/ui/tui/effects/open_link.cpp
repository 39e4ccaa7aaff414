/*
 * Starts the browser off the loop, then turns the result into a notice on the loop; the message
 * carries label and address back, so the handler needs no record of which link was asked for.
 */
#include "ui/tui/effects/open_link.h"

#include <utility>

#include "ui/browser/browser.h"
#include "ui/tui/kit/clean.h"
#include "ui/tui/notice.h"
#include "ui/tui/state/model.h"
#include "ui/tui/status.h"

namespace veltra::tui {

loop::Cmd openLink(std::string label, std::string url) {
  std::string name = "openLink:" + label;
  return loop::Do(std::move(name), [label = std::move(label), url = std::move(url)]() -> loop::Msg {
    linkOpenedMsg msg{label, url, std::nullopt};
    if (auto st = browser::Open(url); !st) msg.err = clean(st.error());
    return msg;
  });
}

loop::Cmd onLinkOpened(model& m, const linkOpenedMsg& msg) {
  if (!msg.err) {
    m.overlays.panel.byHand.clear();
    setNotice(m, msg.label + ": " + msg.url, noticeLevel::info);
    return {};
  }
  // With no panel open there is no body to show the address, so only the notice gives it.
  if (panelOpen(m)) m.overlays.panel.byHand = msg.url;
  setNotice(m, msg.label + " \u2014 open it yourself: " + msg.url, noticeLevel::warning);
  return {};
}

}  // namespace veltra::tui
