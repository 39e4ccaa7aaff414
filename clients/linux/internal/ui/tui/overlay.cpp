/*
 * Finds which overlay owns the keys, body, input line and footer by walking overlayOrder and
 * taking the first row that qualifies. A row qualifies when it has the callback for that use and
 * isHere finds it open on its pane; the footer may use its own condition instead. Nothing is
 * cached, so each answer follows the model as it is at the call.
 */
#include "ui/tui/overlay.h"

#include <algorithm>

#include "ui/tui/pane.h"

namespace veltra::tui {

namespace {

using Shows = bool (*)(const overlay&, const model&);
using Yields = std::vector<const overlay*> overlayRow::*;

// Open, and on the pane its row names, if any.
bool isHere(const overlay& o, const model& m) {
  if (!o.open(m)) return false;
  for (const overlayRow& r : overlayOrder()) {
    if (r.o == &o) return r.on == nullptr || showing(m, *r.on);
  }
  return true;
}

// The first row that shows and does not give way to one of its `yields`
// that shows too.
const overlay* firstShown(const model& m, Shows shows, Yields yields = nullptr) {
  for (const overlayRow& r : overlayOrder()) {
    if (!shows(*r.o, m)) continue;
    if (yields != nullptr &&
        std::any_of((r.*yields).begin(), (r.*yields).end(), [&](const overlay* o) { return shows(*o, m); })) {
      continue;
    }
    return r.o;
  }
  return nullptr;
}

}  // namespace

bool takesKeys(const overlay& o, const model& m) { return o.keys != nullptr && isHere(o, m); }
bool showsBody(const overlay& o, const model& m) { return o.view != nullptr && isHere(o, m); }
bool showsLine(const overlay& o, const model& m) { return o.line != nullptr && isHere(o, m); }

bool showsFooter(const overlay& o, const model& m) {
  if (o.hints == nullptr && o.plain == nullptr) return false;
  // `hinted` replaces the whole isHere test, pane included, so a footer can show where the
  // overlay's keys and body do not.
  return o.hinted != nullptr ? o.hinted(m) : isHere(o, m);
}

const overlay* keyOwner(const model& m) { return firstShown(m, takesKeys); }
const overlay* bodyOwner(const model& m) { return firstShown(m, showsBody, &overlayRow::bodyYieldsTo); }
const overlay* lineOwner(const model& m) { return firstShown(m, showsLine); }
const overlay* footerOwner(const model& m) { return firstShown(m, showsFooter, &overlayRow::footerYieldsTo); }

void closeOverlays(model& m) {
  for (const overlayRow& r : overlayOrder()) {
    // Runs whether or not the overlay is open, so a close function must accept one that is already
    // closed.
    if (r.o->close != nullptr) r.o->close(m);
  }
}

}  // namespace veltra::tui
