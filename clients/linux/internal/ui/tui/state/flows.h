// The records of the form engine (form.h) as the model holds them: a step
// with its fields and extra keys, and the open form. Types only; what
// shows, submits and closes a form is in form.h.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "platform/input/text_input.h"
#include "platform/loop/cmd.h"
#include "ui/tui/kit/scroller.h"
#include "ui/tui/kit/shown_secret.h"

namespace veltra::tui {

namespace loop = platform::loop;
namespace input = platform::input;
struct model;

// What a field accepts: an error stops the submit.
using fieldCheck = std::function<core::Status(std::string_view)>;

struct formField {
  std::string label;
  std::string placeholder;
  std::string value;  // the input's first text
  bool mask = false;  // echoes U+2022 for every character
  fieldCheck validate;
};

// An extra key of a step ("ctrl+k").
struct formAction {
  std::string key;
  std::string label;
  std::function<loop::Cmd(model&)> run;
};

struct formStep {
  std::string title;
  std::string caption;
  std::vector<std::string> notes;  // already styled by the step's builder
  // What the user must copy (a new secret), drawn after the notes; the
  // engine wipes it when the form closes or is replaced.
  std::shared_ptr<shownSecret> secret;
  std::vector<formField> fields;
  std::string submit;   // the enter hint; "continue" when empty
  std::string working;  // the busy text; "Working" when empty
  std::vector<formAction> actions;
  std::function<loop::Cmd(model&, const std::vector<std::string>&)> run;
};

struct formState {
  bool open = false;
  formStep step;
  std::vector<input::TextInput> inputs;  // one per field of `step`
  int cursor = 0;                        // the focused input
  std::string working;                   // non-empty while a command is in flight: keys are ignored
  std::string errText;
  scroller scroll;
  int64_t gen = 0;  // raised by every show and close
};

}  // namespace veltra::tui
