// The form engine: every account flow (sign-in, second factor, registration,
// two-factor setup, the recovery phrase, ...) is a chain of steps shown one
// at a time in the body, one text input per field.
//
//   formStep s{.title = "Sign in", .fields = {emailField(), passwordField},
//              .submit = "sign in", .working = "Authenticating",
//              .run = [](model& m, const std::vector<std::string>& v) { return signIn(m.run.client, v); }};
//   showForm(m, s);
//   return input::TextInput::Blink();
//
// A step's run gets the raw field texts and returns a command that ends
// with one formMsg: `then` (stay busy with a further command), `next` (show
// another step), `err` (show the error line) or none of them (close, then
// `done`). The engine knows nothing of any flow and never calls the API.
//
// Answers come back late: every formMsg is stamped with the generation of
// the form that asked for it, and one for an older form (cancelled, moved
// on, replaced) is dropped. The engine stamps what it starts itself (a
// step's run, an action, a `then`, a `done`); an opener that returns a
// command of its own after showLoadingForm wraps it in formCommand. State
// that several submissions of one step share (a try counter) lives behind
// a shared pointer captured by the step's run, since the step is copied.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"
#include "platform/loop/cmd.h"
#include "platform/loop/key.h"
#include "ui/tui/kit/binding.h"
#include "ui/tui/state/flows.h"

namespace veltra::tui {

namespace loop = platform::loop;
struct model;

// The answer of every form command; `then` before `next` before `err`.
struct formMsg {
  std::optional<formStep> next;
  loop::Cmd then;
  std::string working;  // the busy text for `then`
  std::optional<core::Error> err;
  std::function<loop::Cmd(model&)> done;  // runs once the form has closed
  int64_t gen = 0;                        // set by formCommand
};

inline constexpr int kFormInputLimit = 200;
inline constexpr int kFormLabelWidth = 20;

// Opens the form with `step` (replacing any open one): overlays, help, the
// log, the settings editor and choice list, the filter and the palette
// close; one input per field, the first focused.
void showForm(model& m, const formStep& step);
// A step of only a title and a busy text, busy at once: the spinner shows
// and keys are ignored until the flow's first formMsg arrives.
void showLoadingForm(model& m, std::string title, std::string working);
void closeForm(model& m);
void focusField(model& m, int index);
std::vector<std::string> formValues(const model& m);

// The form's keys: "enter" submits (shown with the step's submit word, or
// "continue"), "tab"/"down" and "shift+tab"/"up" move between fields,
// "esc" cancels; a step's actions carry their own key and word; every
// other key edits the focused field.
inline constexpr binding kFormSubmit{.keys = {"enter"}, .help = "continue"};
inline constexpr binding kFormNext{.keys = {"down", "tab"}, .shown = "tab", .help = "next field"};
inline constexpr binding kFormPrev{.keys = {"up", "shift+tab"}};
inline constexpr binding kFormCancel{.keys = {"esc"}, .help = "cancel"};
loop::Cmd handleFormKey(model& m, const loop::Key& key);
loop::Cmd submitForm(model& m);
// The update loop's handler of every formMsg.
loop::Cmd afterForm(model& m, const formMsg& msg);

// `cmd` with every formMsg it answers stamped with the open form's
// generation, so the answer is dropped once that form is gone.
loop::Cmd formCommand(const model& m, loop::Cmd cmd);

// A command answering a formMsg that carries only `err`.
loop::Cmd formError(core::Error err);
// The answers a flow's own commands give: only `err`, or only `done`.
formMsg formFailed(core::Error err);
formMsg formFinished(std::function<loop::Cmd(model&)> done);
// formError for a flow started without an account service.
loop::Cmd noAccountService();

// Shared fields and checks.
fieldCheck requiredField(std::string name);  // "<name> cannot be empty"
formField emailField();
formField codeField();

}  // namespace veltra::tui
