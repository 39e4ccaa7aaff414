// The update loop: Init's start-up commands, and Update, which hands each
// message to the handler of the file that owns it and returns that
// handler's command (at most one; several go out as one batch).
//
//   loop::Cmd c = Update(m, serversMsg{list, std::nullopt});
//   loop::Labels(c);   // {"ping:1"}: what was asked for, without running it
//
// How to add a message:
// 1. Declare its record in the header of the file that produces or owns
//    it (messages.h holds only the messages of the background commands).
// 2. Write its handler in that file: `loop::Cmd onThing(model&, const thingMsg&)`,
//    declared in the same header. The handler changes the model and
//    returns a command or none.
// 3. Add one line `on<thingMsg, onThing>(),` to the route table in
//    update.cpp. Nothing else there changes; a message no route names is
//    ignored and gives no command.
// Answers can arrive after the state they were meant for has changed: a
// handler overwrites (fetches), merges (latency), or compares an
// identifier (privileged actions).
#pragma once

#include "platform/loop/cmd.h"
#include "platform/loop/msg.h"

namespace veltra::tui {

namespace loop = platform::loop;
struct model;

// The start-up batch, in order: the tick, the link poll, the public
// address, the published versions, the canary, and with a token file the
// server list and the account.
loop::Cmd Init(model& m);

loop::Cmd Update(model& m, const loop::Msg& msg);

}  // namespace veltra::tui
