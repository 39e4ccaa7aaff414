// The server detail: a rounded card over the Servers pane with the facts of
// the server under the list cursor, and a marker when the running tunnel
// is on it. "i" in the list opens it; while it is open it takes every key
// (keys.cpp), so "q" closes it instead of quitting. The card keeps its
// whole frame in the body's lines at every size from 56x16 on.
//
//   ╭──────────────────────────────────────────────╮
//   │ Server     Berlin                            │
//   │ Country    Germany  DE                       │
//   │ ...                                          │
#pragma once

#include <string>
#include <string_view>

#include "models/server.h"

namespace veltra::tui {

struct model;
struct overlay;

inline constexpr int kDetailMaxWidth = 46;

// The card of the server under the list cursor, over the Servers pane's body.
std::string viewServerDetail(model& m);

// The label padded to 11 characters in labelStyle, then the value as given.
std::string detailRow(std::string_view label, std::string_view value);
// n blanks before every line, empty ones included.
std::string indent(std::string_view text, int n);
// The spinner while a sweep runs, the measured time coloured by how slow
// it is, or the hint to measure.
std::string detailLatency(const model& m, const std::string& id);
// The key exchange the server offers, and P2P when it allows it.
std::string detailCrypto(const models::ServerInfo& s);

// The card as a row of the overlay order (overlay.h), on the Servers pane.
extern const overlay detailOverlay;

}  // namespace veltra::tui
