#include "ui/tui/servers/detail.h"

#include <algorithm>
#include <vector>

#include <fmt/format.h>

#include "ui/geo/geo.h"
#include "ui/tui/kit/theme.h"
#include "ui/tui/layout.h"
#include "ui/tui/overlay.h"
#include "ui/tui/servers/keys.h"
#include "ui/tui/servers/servers.h"
#include "ui/tui/servers/view.h"
#include "ui/tui/state/model.h"

namespace veltra::tui {

std::string detailRow(std::string_view label, std::string_view value) {
  return labelStyle.Render(fmt::format("{:<11}", label)) + std::string(value);
}

std::string indent(std::string_view text, int n) {
  std::vector<std::string> lines = splitLines(text);
  const std::string blanks(static_cast<size_t>(std::max(0, n)), ' ');
  for (auto& l : lines) l.insert(0, blanks);
  return joinLines(lines);
}

std::string detailLatency(const model& m, const std::string& id) {
  if (m.list.pinging) return dimStyle.Render(spinnerFrame(m) + " measuring");
  const auto it = m.list.latency.find(id);
  if (it == m.list.latency.end() || it->second < 1) return dimStyle.Render("not measured \u2014 press p");
  const int64_t ms = it->second;
  const style::Style& s = ms <= 80 ? okStyle : ms <= 200 ? warnStyle : errStyle;
  return s.Render(fmt::format("{} ms", ms));
}

std::string detailCrypto(const models::ServerInfo& s) {
  std::string parts =
      s.PQEnabled ? accentStyle.Render("post-quantum (ML-KEM-1024)") : warnStyle.Render("classical only");
  if (s.P2PEnabled) parts += " \u00B7 " + okStyle.Render("P2P");
  return dimStyle.Render(parts);
}

std::string viewServerDetail(model& m) {
  const auto s = selectedServer(m);
  if (!s) {
    m.list.detail = false;
    return viewServers(m);
  }
  const std::string code = s->CountryCode();
  const bool favourite = favouriteSet(m).contains(s->ID);
  std::vector<std::string> lines = {
      detailRow("Server", valueStyle.Render(s->City)),
      detailRow("Country", valueStyle.Render(geo::Name(code) + "  " + code)),
      detailRow("ID", valueStyle.Render(s->ID)),
      detailRow("Load", fmt::format("{}  {}%", loadBar(s->LoadPercent()), s->LoadPercent())),
      detailRow("Latency", detailLatency(m, s->ID)),
      detailRow("Peers", valueStyle.Render(fmt::format("{}", s->ActivePeers))),
      detailRow("Crypto", detailCrypto(*s)),
      detailRow("Favourite", favourite ? okStyle.Render("on") : warnStyle.Render("off")),
  };
  const bool here = m.tunnel.status && m.tunnel.status->server_id == s->ID && m.tunnel.link.Up;
  const std::string marker = okStyle.Render(std::string(m.screen.glyphs.dot) + " this is the server you are on");
  const int width = std::min(m.screen.width - 4, kDetailMaxWidth);
  const int height = bodyHeight(m);
  // The card keeps its whole frame in the lines the body has: when it does
  // not fit, the blank line above it goes first, then the blank before the
  // marker, then the marker; last, rows too long for the box are cut with
  // "…" instead of wrapped.
  struct Fit {
    bool lead, gap, marker, wrap;
  };
  constexpr Fit kFits[] = {{true, true, true, true},
                           {false, true, true, true},
                           {false, false, true, true},
                           {false, false, false, true},
                           {false, false, false, false}};
  std::string card;
  for (const Fit& f : kFits) {
    std::vector<std::string> shown = lines;
    if (here && f.marker) {
      if (f.gap) shown.emplace_back();
      shown.push_back(marker);
    }
    if (!f.wrap) {
      for (auto& l : shown) l = clip(l, width - 2);
      // Nothing else can go: the rows at the end give way to the frame.
      shown.resize(static_cast<size_t>(std::clamp(height - 2, 1, static_cast<int>(shown.size()))));
    }
    card = (f.lead ? "\n" : "") + indent(boxStyle.Width(width).Render(joinLines(shown)), 2);
    if (static_cast<int>(splitLines(card).size()) <= height) break;
  }
  return card;
}

// Only over the Servers pane (its row in the order says so): elsewhere it
// stays set and out of sight.
const overlay detailOverlay = {
    .name = "server detail",
    .open = [](const model& m) { return m.list.detail; },
    .keys = handleDetailKey,
    .view = viewServerDetail,
    .hints = detailHints,
};

}  // namespace veltra::tui
