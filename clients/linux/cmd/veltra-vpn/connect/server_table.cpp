/*
 * Lays out the server table and times the servers shown in it. renderServerTable picks between two
 * paths: a live region redrawn by two threads while batches arrive, or a timing step followed by
 * printed rows. Both build their lines with the same header and row functions, and both collect
 * latencies from the batch callback, not from the sweep's return value. Latencies are keyed by
 * server id, and a missing key stands for "not measured" throughout.
 */
#include "veltra-vpn/connect/server_table.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "platform/cells/sanitize.h"
#include "platform/cells/width.h"
#include "ui/color.h"
#include "ui/live/glyphs.h"
#include "ui/live/region.h"

namespace veltra::cmd {
namespace {

namespace cells = platform::cells;

void print(const live::Output& out, std::string_view line) { out->Write(std::string(line) + "\n"); }

// Three cells wide, to match the three blanks put before the header. From 1000 on the number is
// wider and its row moves right: row 5000 starts one cell later.
std::string numberPrefix(size_t position) { return ui::Colored(ui::Dim, fmt::format("{:3d}", position)); }

// Counts the listed servers that have a latency, not the map's entries, so an id from outside the
// list cannot push the progress past the total.
size_t measuredCount(const Latencies& latencies, const std::vector<models::ServerInfo>& servers) {
  return static_cast<size_t>(
      std::count_if(servers.begin(), servers.end(), [&](const auto& s) { return latencies.contains(s.ID); }));
}

// The table as a live region: a ticker redraws the spinner every 80 ms while
// the calling thread times the servers and redraws after each batch. One
// mutex guards the latencies and the building of a frame; it is held while
// the frame goes to the region, so the order is always table, then region.
class LiveTable {
 public:
  LiveTable(const TableOutput& to, const std::vector<models::ServerInfo>& servers, const Favorites& favorites,
            bool numbered)
      : servers_(servers),
        favorites_(favorites),
        numbered_(numbered),
        region_(live::NewRegion(to.out, to.caps)),
        spinner_(live::GlyphsFor(to.caps.unicode).spinner) {}

  // The sweep runs on the calling thread and the ticker only redraws, so the spinner turns even
  // while no batch arrives.
  Latencies Run(const SweepFn& sweep, const std::vector<probe::Target>& targets) {
    std::thread ticker([this] {
      std::unique_lock lock(done_mu_);
      // wait_for returns the predicate's value: false after a timeout means another frame, true
      // ends the loop. The predicate is checked before waiting too, so a sweep that finishes at
      // once is not missed.
      while (!done_cv_.wait_for(lock, spinner_.Interval(), [this] { return done_; })) {
        // Released while drawing, so that Run can set done_ without waiting for a frame and the
        // ticker does not hold done_mu_ and mu_ together.
        lock.unlock();
        Draw();
        lock.lock();
      }
    });
    // Shows the rows at once, before the first batch or tick.
    Draw();
    sweep(targets, [this](probe::Results batch) {
      {
        // The inner scope ends before Draw, which locks the same mutex; std::mutex is not
        // recursive, so holding it across the call would deadlock.
        std::lock_guard lock(mu_);
        for (const auto& [id, ms] : batch) latencies_[id] = ms;
      }
      Draw();
    });
    {
      std::lock_guard lock(done_mu_);
      // Set under the mutex, or the ticker could read the old value, miss the notification and
      // sleep for another interval.
      done_ = true;
    }
    done_cv_.notify_all();
    ticker.join();
    // The ticker is gone: nothing redraws after the last frame is committed.
    Draw();
    region_->CloseAndCommit();
    std::lock_guard lock(mu_);
    return latencies_;
  }

 private:
  void Draw() {
    std::lock_guard lock(mu_);
    std::vector<std::string> lines;
    lines.reserve(servers_.size() + 2);
    lines.push_back((numbered_ ? "   " : "") + serverTableHeaderLine());
    for (size_t i = 0; i < servers_.size(); ++i) {
      lines.push_back((numbered_ ? numberPrefix(i + 1) : "") + serverRowLine(favorites_, latencies_, servers_[i]));
    }
    const size_t measured = measuredCount(latencies_, servers_);
    // Servers without a public address get no target, so this line can remain in the final frame:
    // with seven addresses among ten servers it ends at 7/10.
    if (measured < servers_.size()) {
      lines.push_back(
          fmt::format("  {} {}", ui::Colored(ui::Brand, spinner_.Frame()),
                      ui::Colored(ui::Dim, fmt::format("measuring latency  {}/{}", measured, servers_.size()))));
    }
    region_->Set(lines);
  }

  // The list and the favorites are held by reference and must outlive the table; renderServerTable
  // keeps the object within its own call.
  const std::vector<models::ServerInfo>& servers_;
  const Favorites& favorites_;
  const bool numbered_;
  std::shared_ptr<live::Region> region_;
  live::Spinner spinner_;
  std::mutex mu_;
  Latencies latencies_;
  // Guards done_ alone, apart from the table's data under mu_.
  std::mutex done_mu_;
  std::condition_variable done_cv_;
  bool done_ = false;
};

Latencies plainTable(const TableOutput& to, const std::vector<models::ServerInfo>& servers, const Favorites& favorites,
                     bool numbered, const std::vector<probe::Target>& targets) {
  Latencies latencies;
  // Takes in servers without an address as well, so the summary's total equals the number of rows.
  std::vector<std::string> ids;
  ids.reserve(servers.size());
  for (const auto& s : servers) ids.push_back(s.ID);
  // A task cannot fail, so its status carries nothing to report.
  (void)live::Run(to.out, to.caps, "Measuring latency", [&]() -> core::Result<live::TaskOutcome> {
    to.sweep(targets, [&](probe::Results batch) {
      for (const auto& [id, ms] : batch) latencies[id] = ms;
    });
    return latencySummary(latencies, ids);
  });
  print(to.out, "");
  print(to.out, (numbered ? "   " : "") + serverTableHeaderLine());
  for (size_t i = 0; i < servers.size(); ++i) {
    print(to.out, (numbered ? numberPrefix(i + 1) : "") + serverRowLine(favorites, latencies, servers[i]));
  }
  return latencies;
}

}  // namespace

TableOutput consoleTable() { return {live::Stdout(), ui::Current(), pingWithRetryStream}; }

std::vector<models::ServerInfo> orderServers(const std::vector<models::ServerInfo>& servers) {
  std::vector<models::ServerInfo> out = servers;
  // std::sort is not stable: servers equal in location and city may come out in either order, so
  // number the rows from one sorted copy and do not sort again.
  std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
    if (a.Location != b.Location) return a.Location < b.Location;
    return a.City < b.City;
  });
  return out;
}

Latencies renderServerTable(const TableOutput& to, const std::vector<models::ServerInfo>& servers,
                            const Favorites& favorites, bool numbered) {
  const std::vector<probe::Target> targets = probeTargets(servers);
  // Every row, the header, the progress line and a spare line for the cursor.
  if (to.caps.interactive && static_cast<int64_t>(to.caps.height) >= static_cast<int64_t>(servers.size()) + 4) {
    LiveTable table(to, servers, favorites, numbered);
    return table.Run(to.sweep, targets);
  }
  return plainTable(to, servers, favorites, numbered, targets);
}

std::string serverColumns(std::string_view country, std::string_view city, std::string_view load,
                          std::string_view latency, std::string_view id) {
  // A cell wider than its column is not cut; it pushes the rest of the row to the right.
  return cells::Pad(country, 9) + cells::Pad(city, 17) + cells::Pad(load, 16) + cells::Pad(latency, 12) +
         std::string(id);
}

std::string serverTableHeaderLine() {
  auto faint = [](std::string_view w) { return ui::Colored(ui::Faint, w); };
  // The four blanks stand over the two spaces, the favorite mark and the space that open each row.
  return "    " + serverColumns(faint("Country"), faint("City"), faint("Load"), faint("Latency"), faint("ID"));
}

std::string serverRowLine(const Favorites& favorites, const Latencies& latencies, const models::ServerInfo& s) {
  // Names and ids come from the service: no control sequence of theirs
  // reaches the terminal.
  const int64_t pct = s.LoadPercent();
  // The bar is clamped but the figure is not: a load of 150 draws a full bar beside "150%".
  const std::string load =
      loadIndicator(pct) + " " + ui::Colored(ui::LoadColor(static_cast<double>(pct) / 100), fmt::format("{}%", pct));
  std::string id = ui::Colored(ui::Dim, cells::Sanitize(s.ID));
  if (s.PQEnabled) id += " " + ui::FormatBadge("PQ");
  if (s.P2PEnabled) id += " " + ui::FormatBadge("P2P");
  // Looked up by the id as received, since the sanitized form may differ from the stored favorite.
  const std::string mark = favorites.contains(s.ID) ? ui::Colored(ui::Warning, "*") : " ";
  return "  " + mark + " " +
         serverColumns(ui::Colored(ui::Muted, cells::Sanitize(s.CountryCode())),
                       ui::Colored(ui::Strong, cells::Sanitize(s.City)), load, formatLatency(latencies, s.ID), id);
}

std::string formatLatency(const Latencies& latencies, const std::string& id) {
  auto it = latencies.find(id);
  if (it == latencies.end()) return ui::Colored(ui::Dim, "-");
  const int64_t v = it->second;
  // Below 60 ms is Success, 60 to 149 Warning, 150 and above Danger.
  std::string_view color = v >= 150 ? ui::Danger : v < 60 ? ui::Success : ui::Warning;
  return ui::Colored(color, fmt::format("{} ms", v));
}

std::string loadIndicator(int64_t percent) {
  // Integer division drops the remainder, so 99 gives nine marks and only 100 fills the bar.
  // Without the clamp, 150 would make 10 - full negative and the cast to size_t enormous.
  const int64_t full = std::clamp<int64_t>(percent, 0, 100) / 10;
  return std::string(static_cast<size_t>(full), '#') + std::string(static_cast<size_t>(10 - full), '.');
}

live::TaskOutcome latencySummary(const Latencies& latencies, const std::vector<std::string>& ids) {
  const size_t measured = static_cast<size_t>(
      std::count_if(ids.begin(), ids.end(), [&](const auto& id) { return latencies.contains(id); }));
  // Tested before the full count, so an empty list, where both are zero, reports "unavailable" and
  // not done.
  if (measured == 0) return {live::StateWarn, "unavailable"};
  if (measured == ids.size()) return {live::StateDone, ""};
  return {live::StateDone, fmt::format("{}/{}", measured, ids.size())};
}

std::vector<probe::Target> probeTargets(const std::vector<models::ServerInfo>& servers) {
  std::vector<probe::Target> targets;
  for (const auto& s : servers) {
    // A server left out here stays in the table, with "-" as its latency.
    if (!s.PublicIP.empty()) targets.push_back({s.ID, s.PublicIP, s.ProbePort()});
  }
  return targets;
}

probe::Results pingWithRetryStream(std::span<const probe::Target> targets, const probe::BatchFn& on_batch) {
  return probe::SweepRetry(targets, on_batch);
}

}  // namespace veltra::cmd
