/*
 * Builds the choice lists from the DNS presets and from the servers held in the model. The
 * exit-node list depends on the stored exit country, read through one helper so that the list and
 * its filter agree on the code. Lists are made anew on each call, so an index into one holds only
 * while the model stays the same.
 */
#include "ui/tui/settings/choices.h"

#include <algorithm>
#include <map>
#include <string>

#include "config/config.h"
#include "config/validate.h"
#include "core/text.h"
#include "ui/geo/geo.h"
#include "ui/tui/kit/words.h"
#include "ui/tui/state/model.h"

namespace veltra::tui {

namespace {

std::string exitCountry(const model& m) {
  if (m.run.cfg == nullptr) return "";
  // A stored " de " becomes "DE", the form compared with the servers' country codes.
  return core::AsciiUpper(core::TrimSpace(m.run.cfg->ExitCountry));
}

}  // namespace

std::vector<choiceItem> dnsChoices() {
  std::vector<choiceItem> out;
  for (const auto& p : config::DNSPresets()) {
    // A preset without an address shows its name alone, and its empty value leads to the editor.
    out.push_back({p.Address.empty() ? p.Name : p.Name + "  " + p.Address, p.Address, p.Note});
  }
  return out;
}

std::vector<models::ServerInfo> exitNodes(const model& m) {
  const std::string code = exitCountry(m);
  std::vector<models::ServerInfo> out;
  if (code.empty()) return out;
  for (const auto& s : m.list.servers) {
    if (s.Online && s.CountryCode() == code) out.push_back(s);
  }
  return out;
}

std::vector<choiceItem> exitCountryChoices(const model& m) {
  std::map<std::string, int64_t> counts;  // ordered by byte
  for (const auto& s : m.list.servers) {
    // A country whose servers are all offline gets no entry here, but its code can still be typed
    // through Custom.
    if (s.Online) ++counts[s.CountryCode()];
  }
  std::vector<choiceItem> out;
  for (const auto& [code, n] : counts) out.push_back({code + "  " + geo::Name(code), code, plural(n, "node")});
  out.push_back({"Custom", "", "any two-letter country code"});
  return out;
}

std::vector<choiceItem> exitServerChoices(const model& m) {
  choiceItem autoPick{"Auto", "auto", "the API picks the lowest-load node"};
  const std::string code = exitCountry(m);
  if (code.empty()) {
    autoPick.note = "pick an exit country first";
    return {autoPick};
  }
  std::vector<models::ServerInfo> nodes = exitNodes(m);
  if (nodes.empty()) {
    autoPick.note = "no online node in " + code + " \u2014 the connect will be refused";
    return {autoPick};
  }
  // Nodes in the same city keep their list order. Auto is added after the sort, so it stays first.
  std::stable_sort(nodes.begin(), nodes.end(), [](const auto& a, const auto& b) { return a.City < b.City; });
  std::vector<choiceItem> out = {autoPick};
  for (const auto& s : nodes) {
    out.push_back({s.City, s.ID, s.ID + "  " + std::to_string(s.LoadPercent()) + "%"});
  }
  return out;
}

}  // namespace veltra::tui
