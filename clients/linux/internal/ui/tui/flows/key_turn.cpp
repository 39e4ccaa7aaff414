/*
 * Chains two form messages, the first running the tool on the handed-over terminal and the second
 * the finish request, with the key's answer passed between them in a string that their closures
 * share and that only a successful tool run fills.
 */
#include "ui/tui/flows/key_turn.h"

#include <cstdio>
#include <memory>
#include <utility>

#include "passkey/passkey.h"
#include "ui/tui/effects/commands.h"
#include "ui/tui/kit/clean.h"

namespace veltra::tui {

formMsg keyTurn(const keyTurnLabels& labels, std::string options,
                std::function<core::Result<std::string>(std::string_view)> tool,
                std::function<loop::Msg(const std::string&)> finish) {
  // Filled on the handed-over terminal, read by the finish request after.
  auto answer = std::make_shared<std::string>();
  formMsg f;
  f.working = labels.working;
  f.then = suspend(
      labels.tool,
      [opts = std::move(options), tool = std::move(tool), answer]() -> core::Status {
        printTouchPrompt();
        auto a = tool(opts);
        if (!a) return std::unexpected(a.error());
        *answer = std::move(*a);
        return {};
      },
      [labels, answer, finish = std::move(finish)](core::Status st) -> loop::Msg {
        // Returning here keeps `finish` from running on an `answer` that was never filled.
        if (!st) return formFailed(clean(passkey::Describe(st.error())));
        // The finish request waits for the screen to be back.
        formMsg next;
        next.working = labels.working;
        next.then = loop::Do(labels.finish, [answer, finish]() -> loop::Msg { return finish(*answer); });
        return next;
      });
  return f;
}

// Flushes because stdout may be buffered, and the prompt has to be visible before the tool starts
// waiting.
void printTouchPrompt() {
  std::fputs("\n  Touch your security key now.\n  If it has a PIN, you will be asked for it here.\n", stdout);
  std::fflush(stdout);
}

}  // namespace veltra::tui
