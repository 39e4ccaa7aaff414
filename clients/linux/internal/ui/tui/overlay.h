// What stands in front of the panes: the yes/no line, the help screen, the
// settings' choice list and editor, forms, the split-tunnel page and its
// search, the palette, the filter, the panels, the passkeys (and their
// rename input), the devices and the server detail. Each is one `overlay`
// record, defined beside its handler and view and declared in its owner's
// header; app/overlay_order.cpp puts them in one order, and the key dispatch,
// the body, the input line, the footer and closing all walk it:
//
//   if (const overlay* o = keyOwner(m)) return o->keys(m, k);
//   if (const overlay* o = bodyOwner(m)) return o->view(m);
//
// The order is the keys' (innermost first). Where the body or the footer
// puts a row before one that comes earlier in the order, the earlier row
// names it in its yields: it gives way while that row would show its own
// body (or footer).
//
// A new overlay: its state (with its `open` flag) in its wing's record of
// state/<wing>.h; its opener, keys, view and hints in its own files, with
// its record defined beside them and declared in its header; then one row
// in app/overlay_order.cpp at its place among the keys, naming its pane
// when it belongs to one and yields only where the body or the footer must
// show a later row first. Its `close` is what opening a panel or another
// overlay does to it (closeOverlays).
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/loop/cmd.h"
#include "platform/loop/key.h"

namespace veltra::tui {

namespace loop = platform::loop;
struct model;
struct pane;

struct overlay {
  std::string_view name;                                      // "passkeys", for tests and readers
  bool (*open)(const model&);                                 // it is open
  bool (*hinted)(const model&) = nullptr;                     // its footer's condition; null: open on its pane
  loop::Cmd (*keys)(model&, const loop::Key&) = nullptr;      // null: it takes no keys
  std::string (*view)(model&) = nullptr;                      // its body; null: the body beneath shows
  std::string (*line)(const model&) = nullptr;                // the input line under the body; null: none
  std::vector<std::string> (*hints)(const model&) = nullptr;  // the footer: key hints at the full width,
  std::string (*plain)(const model&) = nullptr;               // or one text as it stands; neither: none
  void (*close)(model&) = nullptr;                            // what closeOverlays does; null: stays open
};

// One place in the order.
struct overlayRow {
  const overlay* o;
  std::vector<const overlay*> bodyYieldsTo;    // later rows whose body comes before this one's
  std::vector<const overlay*> footerYieldsTo;  // later rows whose footer comes before this one's
  const pane* on = nullptr;                    // its keys and body only while this pane is shown;
                                               // null: on any pane
};

// Every overlay, innermost first (app/overlay_order.cpp, the one file that
// includes every owner).
std::span<const overlayRow> overlayOrder();

// What each use asks of a row, by the row's own conditions.
bool takesKeys(const overlay& o, const model& m);
bool showsBody(const overlay& o, const model& m);
bool showsLine(const overlay& o, const model& m);
bool showsFooter(const overlay& o, const model& m);

// The first row that takes the keys; null: the global keys, the header and
// the pane have them.
const overlay* keyOwner(const model& m);
// The first row that shows its body and yields to none; null: the pane's.
const overlay* bodyOwner(const model& m);
// The first row with an input line under the body; null: no input line.
const overlay* lineOwner(const model& m);
// The first row that shows its footer and yields to none; null: the pane's.
const overlay* footerOwner(const model& m);

// Closes every overlay that closes (the split-tunnel page, the panel, the
// passkeys and the devices); forms, help, the log, the detail, the palette
// and the compatibility page stay.
void closeOverlays(model& m);

}  // namespace veltra::tui
