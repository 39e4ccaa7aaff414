// The choice lists of the DNS, exit-country and exit-node rows, and what
// one entry of a row's choice list holds.
#pragma once

#include <string>
#include <vector>

#include "models/server.h"

namespace veltra::tui {

struct model;

// One entry of a choice list; an empty value opens the editor instead.
struct choiceItem {
  std::string label;
  std::string value;
  std::string note;
};

std::vector<choiceItem> dnsChoices();
// The online servers of the exit country, in list order.
std::vector<models::ServerInfo> exitNodes(const model& m);
std::vector<choiceItem> exitCountryChoices(const model& m);
std::vector<choiceItem> exitServerChoices(const model& m);

}  // namespace veltra::tui
