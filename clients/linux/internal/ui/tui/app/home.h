// The Home pane: where the machine's traffic comes out and what the tunnel
// is doing. The hero is the country block (the outline of the public
// address's country, red while unprotected and green through the tunnel,
// with a caption) beside the Connection card on wide screens and above it
// on narrow ones; the session log of the privileged child opens below on
// demand. It draws from the model only and keeps nothing: the outline
// comes from geo's cache.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace veltra::tui {

struct model;
struct pane;

// The pane as a row of the pane order (pane.h): a view, no content keys.
extern const pane homePane;

// Screens narrower than this put the block above the card.
inline constexpr int kWideHome = 78;
inline constexpr int kCardCells = 32;

// The pane's body: the hero, and the session log below it when shown.
std::string viewHome(model& m);
// The country block and the card for a body of h lines.
std::string viewHero(const model& m, int h);
// w x h: h - 1 rows of art (the outline, else the ASCII icon), then the
// caption; empty below 8 x 2.
std::string countryBlock(const model& m, int w, int h);
std::string connectionCard(const model& m);
// [KS] [DNS] [PAD] [PQ], each lit or faint.
std::string tagRow(const model& m);
// The connection's age as hh:mm:ss (hours unbounded), or "—".
std::string uptime(const model& m);
std::string cardRow(std::string_view label, std::string_view value);
// The session log's heading, rule and last lines in n lines.
std::string viewLog(const model& m, int n);
std::string formatBytes(int64_t n);
// The Route value of a multi-hop tunnel and the Server value otherwise;
// empty when there is none.
std::string routeChain(const model& m);
std::string serverName(const model& m);

}  // namespace veltra::tui
