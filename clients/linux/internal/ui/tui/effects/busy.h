// The one privileged action tracked at a time (connect, switch, cancel,
// disconnect): its label, command word, start and identifier live in the
// model. An action ends when the link changes state, when its child exits,
// or when a new action replaces its identifier.
#pragma once

namespace veltra::tui {

struct model;

// Idle again: no label, no action word, not slow, identifier 0 (which no
// action has, so late answers of the ended action change nothing). The
// start time stays.
void clearBusy(model& m);

}  // namespace veltra::tui
