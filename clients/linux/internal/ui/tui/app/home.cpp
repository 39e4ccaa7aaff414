/*
 * Builds the text of the Home screen from the model, top down. viewHome divides the body's lines
 * between the hero and the session log; viewHero then sets the country block and the connection
 * card side by side or stacks them, and the small formatters supply the card's rows. The block
 * reads the address lookup in m.who, while the card adds the tunnel's record, the live link and
 * the busy label. Heights are passed down as budgets, so on a narrow screen a row added to the
 * card takes one from the art.
 */
#include "ui/tui/app/home.h"

#include <algorithm>
#include <chrono>
#include <vector>

#include <fmt/format.h>

#include "config/config.h"
#include "platform/style/layout.h"
#include "ui/geo/geo.h"
#include "ui/tui/effects/session_log.h"
#include "ui/tui/kit/theme.h"
#include "ui/tui/layout.h"
#include "ui/tui/pane.h"
#include "ui/tui/state/model.h"
#include "ui/tui/status.h"

namespace veltra::tui {

namespace {

// One less than the number of lines, as the last line carries no break; viewHero's arithmetic
// counts on that.
int lineBreaks(std::string_view s) { return static_cast<int>(std::count(s.begin(), s.end(), '\n')); }

// A status can be present without a tunnel, for instance with only the kill switch flag set, so
// the interface name decides.
bool hasTunnelRecord(const model& m) { return m.tunnel.status && !m.tunnel.status->interface.empty(); }

// The order matters: a lookup in progress hides an earlier error, and an error hides the country
// even when an older answer still supplies the code.
std::string caption(const model& m, const std::string& code) {
  if (m.who.loading) return dimStyle.Render("locating\u2026");
  if (m.who.err) return warnStyle.Render("cannot reach the API");
  if (!code.empty()) {
    return dimStyle.Render(m.tunnel.link.Up ? "exit  " : "you  ") + valueStyle.Render(geo::Name(code) + "  " + code);
  }
  return dimStyle.Render("country unknown");
}

// h rows of art for the code: the outline when the terminal shows Unicode
// and the atlas has the country, else the boxed code in the middle rows.
std::vector<std::string> art(const model& m, const std::string& code, int w, int h) {
  // h must not be negative, as the cast would turn it into a huge size; countryBlock's lower bound
  // on h ensures that.
  std::vector<std::string> rows(static_cast<size_t>(h));
  if (code.empty()) return rows;
  if (m.screen.unicode) {
    auto outline = geo::Outline(code, w, h);
    if (!outline.empty()) return outline;
  }
  const auto icon = geo::ASCIIIcon(code);
  // An icon taller than h gets a start of zero or less, and the range check below drops the rows
  // that do not fit. Three icon rows in an h of 1 would start at -1 and leave just the middle one.
  const int top = (h - static_cast<int>(icon.size())) / 2;
  for (int i = 0; i < static_cast<int>(icon.size()); ++i) {
    const int r = top + i;
    if (r >= 0 && r < h) rows[static_cast<size_t>(r)] = icon[static_cast<size_t>(i)];
  }
  return rows;
}

}  // namespace

std::string countryBlock(const model& m, int w, int h) {
  if (w < 8 || h < 2) return {};
  const std::string code = m.who.answer ? m.who.answer->Country : std::string();
  const style::Style& s = m.tunnel.link.Up ? okStyle : errStyle;
  std::vector<std::string> lines;
  // The row is coloured before it is centred, so the blanks around it stay unstyled.
  for (const auto& row : art(m, code, w, h - 1)) lines.push_back(style::Center(s.Render(row), w));
  lines.push_back(style::Center(caption(m, code), w));
  return joinLines(lines);
}

std::string cardRow(std::string_view label, std::string_view value) {
  // The label is padded before styling, since fmt would count escape codes as part of the width.
  return labelStyle.Render(fmt::format("{:<10}", label)) + std::string(value);
}

std::string routeChain(const model& m) {
  if (!m.tunnel.status) return {};
  return m.tunnel.status->city.empty() ? "multi-hop" : m.tunnel.status->city;
}

std::string serverName(const model& m) {
  if (!m.tunnel.status) return {};
  // A city stands in for the server only when an id is recorded too; a city alone yields the empty
  // id, and the card then leaves out the Server row.
  if (!m.tunnel.status->city.empty() && !m.tunnel.status->server_id.empty()) return m.tunnel.status->city;
  return m.tunnel.status->server_id;
}

std::string formatBytes(int64_t n) {
  constexpr int64_t kKB = 1024, kMB = kKB * 1024, kGB = kMB * 1024;
  if (n >= kGB) return fmt::format("{:.1f} GB", static_cast<double>(n) / kGB);
  if (n >= kMB) return fmt::format("{:.1f} MB", static_cast<double>(n) / kMB);
  // Negative counts also end here and print as plain bytes. Units are chosen before rounding, so
  // 1048575 prints as "1024.0 KB", not "1.0 MB".
  if (n < kKB) return fmt::format("{} B", n);
  return fmt::format("{:.1f} KB", static_cast<double>(n) / kKB);
}

std::string uptime(const model& m) {
  // The link's own start is the fallback; a recorded, non-zero connected_at replaces it.
  SystemTime start = m.tunnel.upSince;
  if (m.tunnel.status && m.tunnel.status->connected_at && *m.tunnel.status->connected_at != SystemTime{})
    start = *m.tunnel.status->connected_at;
  if (start == SystemTime{}) return "\u2014";
  // A start in the future (a clock stepped back) counts as just now.
  const int64_t secs =
      std::max<int64_t>(0, std::chrono::duration_cast<std::chrono::seconds>(m.fx.now() - start).count());
  return fmt::format("{:02d}:{:02d}:{:02d}", secs / 3600, secs / 60 % 60, secs % 60);
}

std::string tagRow(const model& m) {
  const bool up = m.tunnel.link.Up;
  // DNS and PAD show the configured value, and only while the link is up; KS does not depend on
  // the link, because the kill switch can be armed without a tunnel.
  const bool dns = up && m.run.cfg != nullptr && m.run.cfg->DNSBlocking;
  const bool pad = up && m.run.cfg != nullptr && m.run.cfg->Padding;
  const bool pq = up && cipherLabel(m) == "PQ";
  auto tag = [](std::string_view name, bool lit) { return tagStyle(lit).Render(fmt::format("[{}]", name)); };
  return tag("KS", killSwitchArmed(m)) + " " + tag("DNS", dns) + " " + tag("PAD", pad) + " " + tag("PQ", pq);
}

std::string connectionCard(const model& m) {
  std::vector<std::string> l = {headingStyle.Render("Connection"), rule(30)};
  std::string status;
  // The first match wins: a running action hides the state beneath it, and a blocked machine must
  // not read as merely disconnected.
  if (!m.busy.label.empty()) {
    status = warnStyle.Render(m.busy.label + "\u2026");
  } else if (stranded(m)) {
    status = errStyle.Render("Blocked");
  } else if (m.tunnel.link.Up) {
    status = okStyle.Render("Connected");
  } else {
    status = errStyle.Render("Disconnected");
  }
  l.push_back(cardRow("Status", status));
  // These rows follow the record, not the link, and a multi-hop tunnel shows its route in place of
  // a server.
  if (hasTunnelRecord(m) && m.tunnel.status->multi_hop) {
    l.push_back(cardRow("Route", valueStyle.Render(routeChain(m))));
  } else if (hasTunnelRecord(m) && !serverName(m).empty()) {
    l.push_back(cardRow("Server", valueStyle.Render(serverName(m))));
  }
  const bool ip = m.who.answer && !m.who.answer->IP.empty();
  l.push_back(cardRow("Public IP", ip ? valueStyle.Render(m.who.answer->IP) : dimStyle.Render("\u2014")));
  if (m.tunnel.link.Up) {
    if (!m.tunnel.link.Addr.empty()) l.push_back(cardRow("Tunnel", valueStyle.Render(m.tunnel.link.Addr)));
    l.push_back(cardRow("Uptime", valueStyle.Render(uptime(m))));
    const auto rate = [](int64_t total, int64_t perSecond) {
      return fmt::format("{}  {}/s", formatBytes(total), formatBytes(perSecond));
    };
    l.push_back(cardRow("Down", okStyle.Render(rate(m.tunnel.link.Rx, m.tunnel.link.RxRate))));
    l.push_back(cardRow("Up", warnStyle.Render(rate(m.tunnel.link.Tx, m.tunnel.link.TxRate))));
  } else {
    l.push_back(cardRow("Traffic", dimStyle.Render("not protected")));
  }
  l.emplace_back();
  l.push_back(tagRow(m));
  l.emplace_back();
  // Blocked traffic comes before the connect hint so that the user is told how to clear it. A live
  // link with unchanged settings adds nothing, and the card then ends in the blank line above.
  if (stranded(m)) {
    l.push_back(errStyle.Render("Traffic is blocked."));
    l.push_back(dimStyle.Render("press d to clear it"));
  } else if (!m.tunnel.link.Up) {
    l.push_back(dimStyle.Render("press c to connect"));
  } else if (m.settings.dirty) {
    l.push_back(warnStyle.Render("Settings changed."));
    l.push_back(dimStyle.Render("reconnect to apply them"));
  }
  return joinLines(l);
}

std::string viewHero(const model& m, int h) {
  const std::string card = connectionCard(m);
  if (m.screen.width < kWideHome) {
    // A card of 9 lines has 8 breaks, so h = 20 leaves 10 rows for the block and 19 lines in all.
    // Under 5 rows the block is dropped.
    const int rows = h - lineBreaks(card) - 2;
    if (rows < 5) return card;
    return countryBlock(m, m.screen.width - 2, rows) + "\n" + card;
  }
  // The block is drawn 36 cells short of the screen and padded by two as a gap; with the 32-cell
  // card the hero ends two cells before the edge.
  const std::string block = style::PadRight(countryBlock(m, m.screen.width - 36, h), m.screen.width - 34);
  const std::string column = style::Style().Width(kCardCells).Render(card);
  return style::JoinHorizontal({block, column});
}

std::string viewLog(const model& m, int n) {
  std::vector<std::string> out = {
      truncate(headingStyle.Render("Session log") + "  " + dimStyle.Render(logPath()), m.screen.width),
      rule(m.screen.width)};
  std::vector<std::string> lines;
  if (m.shown.logLines.empty()) {
    lines.push_back(dimStyle.Render("nothing yet"));
  } else {
    // Two of the n lines go to the heading and the rule.
    const size_t k = static_cast<size_t>(std::max(1, n - 2));
    const size_t from = m.shown.logLines.size() > k ? m.shown.logLines.size() - k : 0;
    for (size_t i = from; i < m.shown.logLines.size(); ++i) {
      // Trailing carriage returns are cut off, as printing one would send the cursor back to the
      // line's start.
      std::string_view line = m.shown.logLines[i];
      while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      lines.push_back(truncate(mutedStyle.Render(line), m.screen.width));
    }
  }
  out.insert(out.end(), lines.begin(), lines.end());
  return joinLines(out);
}

std::string viewHome(model& m) {
  const int body = bodyHeight(m);
  int log = 0;
  if (m.shown.log) {
    // The log asks for half the body, within 5 to 14 lines, but gives way until the hero has 5. A
    // body of 9 starts at 5 and ends at 4; a body of 5 or less shows no log.
    log = std::clamp(body / 2, 5, 14);
    if (body - log < 5) log = body - 5;
    log = std::max(0, log);
  }
  std::string out = viewHero(m, body - log);
  if (log != 0) out += "\n" + viewLog(m, log);
  return out;
}

// No content key handler is set, so paneKey in keys.cpp returns an empty command here.
const pane homePane = {.name = "Home", .digits = {.keys = {"1"}}, .view = viewHome};

}  // namespace veltra::tui
