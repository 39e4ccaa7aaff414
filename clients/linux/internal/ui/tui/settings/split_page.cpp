/*
 * Keeps the list of applications that bypass the VPN and the search that adds to it. The state
 * lives in m.settings.split, while the list itself is in the config. Opening the page or the add
 * mode starts a background index load unless one is running or has already brought entries; onApps
 * stores the answer and searches again. Adding and removing change the config's list in memory
 * first, then go through saveSplitApps, which writes the settings and only after that pushes the
 * list to the account.
 */
#include "ui/tui/settings/split_page.h"

#include <algorithm>
#include <utility>

#include "config/config.h"
#include "config/validate.h"
#include "core/text.h"
#include "ui/tui/effects/commands.h"
#include "ui/tui/kit/clean.h"
#include "ui/tui/kit/cursor.h"
#include "ui/tui/layout.h"
#include "ui/tui/notice.h"
#include "ui/tui/save.h"
#include "ui/tui/state/model.h"

namespace veltra::tui {

splitState newSplitState() {
  splitState s;
  s.input.prompt = "+ ";
  s.input.placeholder = "search apps and tools: firefox, curl\u2026";
  s.input.limit = 256;
  return s;
}

namespace {

// Null without a config, for which listSize gives 0; callers that change the list test for it
// first.
std::vector<std::string>* appList(model& m) { return m.run.cfg != nullptr ? &m.run.cfg->SplitTunnelApps : nullptr; }

int listSize(const model& m) { return m.run.cfg != nullptr ? static_cast<int>(m.run.cfg->SplitTunnelApps.size()) : 0; }

// Starts the index load when there is no index and none is loading; an
// index that came back empty is tried again.
loop::Cmd startIndex(model& m) {
  auto& split = m.settings.split;
  // The loading flag stops a second load while one is running, and onApps clears it.
  if (!split.index.empty() || split.loading) return {};
  split.loading = true;
  return loadApps();
}

// Keeps the typed text and the hits: handleSplitInput still reads them after this call. They are
// cleared by the next openAdding.
void leaveAdding(model& m) {
  m.settings.split.adding = false;
  m.settings.split.input.Blur();
}

loop::Cmd openAdding(model& m) {
  auto& split = m.settings.split;
  split.adding = true;
  split.input.Reset();
  split.results.clear();
  split.pick = 0;
  // Leaves room for a margin of two, the prompt and one more column: at 80 columns with the prompt
  // "+ " the field gets 80 - 2 - 2 - 1 = 75. A very narrow terminal still gets 1.
  split.input.width = std::max(1, m.screen.width - 2 - visibleWidth(split.input.prompt) - 1);
  loop::Cmd blink = split.input.Focus();
  return loop::Batch(startIndex(m), std::move(blink));
}

}  // namespace

appsMsg indexedApps(const apps::Environment& env) {
  appsMsg msg;
  msg.entries = apps::Index(env);
  // Names and commands come from files anyone could have written; the
  // command is cleaned too, so what the page shows is what a pick adds
  // (and the add validates it like typed text).
  for (auto& e : msg.entries) {
    e.Name = clean(e.Name);
    e.Command = clean(e.Command);
  }
  return msg;
}

loop::Cmd loadApps() {
  // The worker takes nothing from the model; its result reaches the model only as a message.
  return loop::Do("loadApps", []() -> loop::Msg { return indexedApps(apps::Environment::Process()); });
}

loop::Cmd onApps(model& m, const appsMsg& msg) {
  m.settings.split.index = msg.entries;
  m.settings.split.loading = false;
  searchApps(m);
  return {};
}

loop::Cmd openSplit(model& m) {
  m.settings.split.open = true;
  m.settings.split.cursor = 0;
  return startIndex(m);
}

void searchApps(model& m) {
  auto& split = m.settings.split;
  split.results = apps::Search(split.index, split.input.Value(), kSplitHits);
  // A shorter result can leave the pick past its end: pick 5 with 3 hits goes back to 0.
  if (split.pick >= static_cast<int>(split.results.size())) split.pick = 0;
}

bool splitActive(const model& m) { return m.tunnel.status && m.tunnel.status->split_tunnel && m.tunnel.link.Up; }

std::string selectedSplitApp(const model& m) {
  const auto& split = m.settings.split;
  // Without a config listSize is 0, so this also guards the access below. Callers take the empty
  // string as nothing selected.
  if (split.cursor < 0 || split.cursor >= listSize(m)) return "";
  return m.run.cfg->SplitTunnelApps[static_cast<size_t>(split.cursor)];
}

void clampSplitCursor(model& m) { m.settings.split.cursor = clampIndex(m.settings.split.cursor, listSize(m)); }

std::string splitRunCommand(const model& m, std::string_view app) {
  return m.run.helper.Prefix() + "veltra-vpn split run " + std::string(app);
}

loop::Cmd addSplitApp(model& m, std::string_view app) {
  auto* list = appList(m);
  if (list == nullptr || core::TrimSpace(app).empty()) return {};
  auto norm = config::ValidateSplitApp(app);
  // The error quotes the typed text, so it is cleaned before it is shown.
  if (!norm) return notice(clean(norm.error()).Message(), noticeLevel::error);
  // The normalized form is compared and stored, so entries that differ only in spacing count as
  // duplicates.
  if (std::find(list->begin(), list->end(), *norm) != list->end()) {
    return notice(*norm + " is already in the split tunnel", noticeLevel::info);
  }
  list->push_back(*norm);
  return saveSplitApps(m, *norm + " added \u2014 launch it with: " + splitRunCommand(m, *norm));
}

loop::Cmd removeSplitApp(model& m, std::string_view app) {
  auto* list = appList(m);
  if (list == nullptr || app.empty()) return {};
  // Matches the exact stored text. `app` must not point into the list, because remove shifts the
  // strings and `app` is read again for the notice; selectedSplitApp returns a copy for this
  // reason or to the same effect.
  const auto gone = std::remove(list->begin(), list->end(), app);
  if (gone == list->end()) {
    // Nothing to drop: nothing is saved or pushed.
    return notice(clean(app) + " is not in the split tunnel", noticeLevel::info);
  }
  list->erase(gone, list->end());
  clampSplitCursor(m);
  return saveSplitApps(m, std::string(app) + " removed from the split tunnel");
}

loop::Cmd saveSplitApps(model& m, std::string text) {
  // A failed save ends here with nothing pushed, but the change stays in the list in memory.
  if (auto st = saveSettings(m); !st) return notice("save split tunnel: " + st.error().Message(), noticeLevel::error);
  loop::Cmd told;
  if (m.tunnel.link.Up) {
    told = notice(std::move(text) + " \u2014 reconnect to apply", noticeLevel::info);
  } else {
    told = notice(std::move(text), noticeLevel::success);
  }
  core::Json list = core::Json::array();
  // Needs a config: both callers have checked the list before coming here.
  for (const auto& a : *appList(m)) list.push_back(a);
  return loop::Batch(std::move(told), syncSettings(m, {{"split_tunnel_apps", std::move(list)}}));
}

loop::Cmd splitRunHint(model& m, std::string_view app) {
  if (app.empty()) return {};
  if (splitActive(m)) return notice("run outside the VPN with: " + splitRunCommand(m, app), noticeLevel::info);
  return notice("the bypass is only there while connected \u2014 press c first", noticeLevel::warning);
}

loop::Cmd handleSplitKey(model& m, const loop::Key& key) {
  auto& split = m.settings.split;
  // The list may have changed since the last key, so the cursor is brought into range before a row
  // is read from it.
  clampSplitCursor(m);
  const std::string k = key.String();
  if (kSplitAdd.answers(k)) return openAdding(m);
  if (kSplitRemove.answers(k)) return removeSplitApp(m, selectedSplitApp(m));
  if (kSplitRun.answers(k)) return splitRunHint(m, selectedSplitApp(m));
  if (kSplitBack.answers(k)) {
    split.open = false;
    leaveAdding(m);
  } else if (auto st = stepCursor(k, split.cursor, listSize(m), 0, {.edges = true})) {
    // Up at the first row stays there.
    split.cursor = st->to;
  }
  return {};
}

std::vector<std::string> splitHints(const model&) {
  return hints({&kSplitAdd, &kSplitRemove, &kSplitRun, &kSplitBack});
}

loop::Cmd handleSplitInput(model& m, const loop::Key& key) {
  auto& split = m.settings.split;
  const std::string k = key.String();
  const int hits = static_cast<int>(split.results.size());
  if (kSplitPick.answers(k)) {
    // Stops at both ends: with 3 hits down stays at 2, and with none the inner max keeps the pick
    // at 0 instead of -1.
    split.pick = k == "up" ? std::max(0, split.pick - 1) : std::min(std::max(0, hits - 1), split.pick + 1);
    return {};
  }
  if (kSplitSearchCancel.answers(k)) {
    leaveAdding(m);
    return {};
  }
  if (kSplitPickAdd.answers(k)) {
    leaveAdding(m);
    // With no hits the pick of 0 is not below 0, so the typed text is added instead.
    if (split.pick >= 0 && split.pick < hits) {
      return addSplitApp(m, split.results[static_cast<size_t>(split.pick)].Command);
    }
    return addSplitApp(m, split.input.Value());
  }
  loop::Cmd c = split.input.Update(key);
  // The search follows the edit so that the hits match the new text.
  searchApps(m);
  return c;
}

}  // namespace veltra::tui
