/*
 * Turns an interactive choice into one server id: load the list, drop the offline servers, sort
 * the rest, draw the numbered table, then prompt until an answer is accepted. The table and the
 * answer share one sorted vector, so the number typed is an index into it plus one. Lists,
 * favorites, input and output arrive in a PickerIO, and pickServerInteractive binds the ones of
 * the real console.
 */
#include "veltra-vpn/connect/server_picker.h"

#include <charconv>

#include "config/config.h"
#include "config/validate.h"
#include "core/console.h"
#include "ui/color.h"
#include "veltra-vpn/common/fatal.h"
#include "veltra-vpn/common/services.h"

namespace veltra::cmd {
namespace {

std::vector<models::ServerInfo> loadServers(const PickerIO& io) {
  std::vector<models::ServerInfo> all;
  auto st = live::Run(io.table.out, io.table.caps, "Loading servers", live::Task([&]() -> core::Result<std::string> {
                        auto servers = io.list();
                        if (!servers) return core::Fail(servers.error());
                        // The list leaves through the captured vector, because the task's own
                        // result is only the text shown for the step.
                        all = std::move(*servers);
                        return fmt::format("{} servers", all.size());
                      }));
  if (!st) fatal("{}", st.error());
  return all;
}

Favorites storedFavorites() {
  auto cfg = config::Load();
  // Settings that fail to load cost only the favorite marks; the picker carries on with an empty
  // set.
  if (!cfg) return {};
  return Favorites(cfg->FavoriteServers.begin(), cfg->FavoriteServers.end());
}

void warn(std::string_view text) { core::Out(ui::Colored(ui::Warning, text) + "\n"); }

}  // namespace

std::optional<int64_t> parseRowNumber(std::string_view answer) {
  std::string_view digits = answer;
  // One sign at most comes off, so "+-1" leaves "-1" and fails the digit test below.
  if (digits.starts_with('+') || digits.starts_with('-')) digits.remove_prefix(1);
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  // from_chars takes a leading '-' but not a '+'.
  std::string_view text = answer.starts_with('+') ? answer.substr(1) : answer;
  int64_t v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return v;
}

std::string pickServerFrom(const PickerIO& io) {
  std::vector<models::ServerInfo> online;
  for (auto& s : loadServers(io)) {
    if (s.Online) online.push_back(std::move(s));
  }
  if (online.empty()) fatal("no servers are online right now");
  const Favorites favorites = io.favorites ? io.favorites() : Favorites{};
  // The rows keep this order from the table to the answer.
  const std::vector<models::ServerInfo> rows = orderServers(online);

  core::Out("\n");
  renderServerTable(io.table, rows, favorites, true);
  core::Out("\n");

  const std::string question = fmt::format("Select [1-{}] or server id: ", rows.size());
  while (true) {
    const std::string answer(core::TrimSpace(promptFrom(io.in, question)));
    if (answer.empty()) fatal("no server selected");
    if (auto n = parseRowNumber(answer)) {
      // An answer that parses as a number is settled here and not tried as an id, even when out of
      // range. The lower bound comes first: -1 cast to unsigned would be huge.
      if (*n >= 1 && static_cast<uint64_t>(*n) <= rows.size()) return rows[static_cast<size_t>(*n - 1)].ID;
      warn("  Out of range.");
      continue;
    }
    // Digits beyond 64 bits also get here, since parseRowNumber gives nullopt for them.
    if (config::IsServerID(answer)) return answer;
    warn("  Not a valid selection.");
  }
}

std::string pickServerInteractive(Services& services) {
  return pickServerFrom({apiServerList(services.client), storedFavorites, stdinReader(), consoleTable()});
}

}  // namespace veltra::cmd
