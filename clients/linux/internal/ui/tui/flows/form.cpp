/*
 * Keeps one form step in the model and carries it from keys to answer. showForm builds the inputs,
 * handleFormKey edits them until enter, and submitForm checks the texts and starts the step's run,
 * whose answer comes back through afterForm. Two values in m.form hold this together: a non-empty
 * `working` means busy and blocks the keys, and `gen` goes up whenever a form is shown or closed,
 * so that an answer can be matched to the form that asked.
 */
#include "ui/tui/flows/form.h"

#include <algorithm>
#include <utility>

#include "config/validate.h"
#include "ui/tui/kit/clean.h"
#include "ui/tui/kit/site.h"
#include "ui/tui/notice.h"
#include "ui/tui/overlay.h"
#include "ui/tui/state/model.h"

namespace veltra::tui {

namespace {

// On a screen 80 columns wide the text gets 80 - 2 - 20 - 1 = 57 columns; on a very narrow one it
// keeps 8. The cursor goes to the end so that typing continues a prefilled value.
input::TextInput fieldInput(const model& m, const formField& f) {
  input::TextInput in;
  in.prompt = "";
  in.limit = kFormInputLimit;
  in.placeholder = f.placeholder;
  if (f.mask) {
    in.echo = input::Echo::kMasked;
    in.mask = U'\u2022';
  }
  // Scrolls within what is left of the line after the marker and the label.
  in.width = std::max(8, m.screen.width - 2 - kFormLabelWidth - 1);
  in.SetValue(f.value);
  in.CursorEnd();
  return in;
}

// Newlines in an error become two blanks, so the error stays one line.
std::string oneLine(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') {
      out += "  ";
    } else {
      out += c;
    }
  }
  return clean(out);
}

// Messages of other types pass unchanged, so a step's command may answer with them too.
loop::Msg stamped(loop::Msg msg, int64_t gen) {
  const formMsg* f = msg.As<formMsg>();
  if (f == nullptr) return msg;
  formMsg copy = *f;
  copy.gen = gen;
  return copy;
}

// Wraps a command without running it, keeping its label and delay. The generation is fixed here,
// when the command is made; read at answer time it would always match and no late answer could be
// told apart.
loop::Cmd stamp(const loop::Cmd& cmd, int64_t gen) {
  using Kind = loop::Cmd::Kind;
  switch (cmd.kind()) {
    case Kind::kDo:
      return loop::Do(cmd.Label(), [cmd, gen] { return stamped(cmd.Run(), gen); });
    case Kind::kSuspend:
      return loop::Suspend(cmd.Label(), [cmd, gen] { return stamped(cmd.Run(), gen); });
    case Kind::kTick:
      return loop::Tick(cmd.Label(), cmd.Delay(), [cmd, gen](auto) { return stamped(cmd.Run(), gen); });
    case Kind::kBatch: {
      std::vector<loop::Cmd> children;
      for (const auto& c : cmd.Children()) children.push_back(stamp(c, gen));
      return loop::Batch(std::move(children));
    }
    default:
      return cmd;
  }
}

}  // namespace

// `step` must not refer to m.form.step, because the form's state is reset before the step is
// copied in.
void showForm(model& m, const formStep& step) {
  closeOverlays(m);
  m.shown.help = false;
  m.shown.log = false;
  m.settings.editing = false;
  m.settings.editor.Blur();
  m.settings.choosing = false;
  m.list.filtering = false;
  m.list.filter.Blur();
  m.palette.open = false;
  m.palette.input.Blur();

  // The step replaced takes what it showed with it, unless the new one
  // shows the same.
  if (m.form.step.secret && m.form.step.secret != step.secret) m.form.step.secret->wipe();
  // Taken before the reset, which would lose the count. If the form replaced had 4, this one gets
  // 5 and answers stamped 4 no longer fit.
  const int64_t gen = m.form.gen + 1;
  m.form = formState{};
  m.form.open = true;
  m.form.step = step;
  m.form.gen = gen;
  for (const auto& f : step.fields) m.form.inputs.push_back(fieldInput(m, f));
  focusField(m, 0);
}

void showLoadingForm(model& m, std::string title, std::string working) {
  formStep s;
  s.title = std::move(title);
  s.working = working;
  showForm(m, s);
  // Has to follow showForm, which clears the busy text along with the rest of the state.
  m.form.working = std::move(working);
}

void closeForm(model& m) {
  if (m.form.step.secret) m.form.step.secret->wipe();
  // Closing raises the count as well, so an answer still under way cannot match the closed form.
  const int64_t gen = m.form.gen + 1;
  m.form = formState{};
  m.form.gen = gen;
}

void focusField(model& m, int index) {
  auto& inputs = m.form.inputs;
  if (inputs.empty()) return;
  // Clamping means no wrap-around: with two fields, -1 stays at 0 and 2 stays at 1.
  index = std::clamp(index, 0, static_cast<int>(inputs.size()) - 1);
  for (size_t i = 0; i < inputs.size(); ++i) {
    if (static_cast<int>(i) == index) {
      (void)inputs[i].Focus();
    } else {
      inputs[i].Blur();
    }
  }
  m.form.cursor = index;
}

std::vector<std::string> formValues(const model& m) {
  std::vector<std::string> out;
  for (const auto& in : m.form.inputs) out.push_back(in.Value());
  return out;
}

loop::Cmd handleFormKey(model& m, const loop::Key& key) {
  formState& f = m.form;
  // Comes before every other key, so even esc does nothing while an answer is awaited.
  if (!f.working.empty()) return {};
  const std::string k = key.String();
  if (kFormPrev.answers(k)) {
    focusField(m, f.cursor - 1);
    return {};
  }
  if (kFormNext.answers(k)) {
    focusField(m, f.cursor + 1);
    return {};
  }
  if (kFormCancel.answers(k)) {
    closeForm(m);
    return notice("cancelled", noticeLevel::info);
  }
  if (kFormSubmit.answers(k)) return submitForm(m);
  // Tried after the form's own keys, which an action therefore cannot take over, and before the
  // input, so that its key is not typed into the field.
  for (const auto& a : f.step.actions) {
    if (a.key == k && a.run) return formCommand(m, a.run(m));
  }
  if (f.inputs.empty()) return {};
  return f.inputs[static_cast<size_t>(f.cursor)].Update(key);
}

loop::Cmd submitForm(model& m) {
  const std::vector<std::string> values = formValues(m);
  const auto& fields = m.form.step.fields;
  // Stops at the first field that fails, so one error shows at a time and the focus is on its
  // field.
  for (size_t i = 0; i < fields.size() && i < values.size(); ++i) {
    if (!fields[i].validate) continue;
    if (auto st = fields[i].validate(values[i]); !st) {
      m.form.errText = oneLine(st.error().Message());
      focusField(m, static_cast<int>(i));
      return {};
    }
  }
  m.form.errText.clear();
  if (!m.form.step.run) return {};
  // Set before the run, which may open another form: set afterwards, it would make that new form
  // busy.
  m.form.working = m.form.step.working.empty() ? "Working" : m.form.step.working;
  // The step is copied: its run may replace the form it belongs to.
  const auto run = m.form.step.run;
  loop::Cmd cmd = formCommand(m, run(m, values));
  // A run that started nothing would leave the form busy for good.
  if (!cmd) m.form.working.clear();
  return cmd;
}

loop::Cmd afterForm(model& m, const formMsg& msg) {
  // An answer for a form that was cancelled, moved on or replaced.
  if (!m.form.open || msg.gen != m.form.gen) return {};
  m.form.working.clear();
  if (msg.then) {
    m.form.errText.clear();
    m.form.working = msg.working.empty() ? "Working" : msg.working;
    return formCommand(m, msg.then);
  }
  if (msg.next) {
    showForm(m, *msg.next);
    // Follows showForm, which empties the error line; this is how a step is shown together with a
    // complaint about the last one.
    if (msg.err) m.form.errText = oneLine(msg.err->Message());
    return {};
  }
  // The inputs are left alone, so the user can correct the text and submit again.
  if (msg.err) {
    m.form.errText = oneLine(msg.err->Message());
    return {};
  }
  closeForm(m);
  if (!msg.done) return {};
  // done may open the next form; what it starts belongs to that one.
  return formCommand(m, msg.done(m));
}

// The generation is read after the argument has been evaluated. In formCommand(m, run(m, values))
// a run that opens a form has already done so, and its command is stamped for the new form.
loop::Cmd formCommand(const model& m, loop::Cmd cmd) { return stamp(cmd, m.form.gen); }

loop::Cmd formError(core::Error err) {
  // The message carries no generation of its own; an opener has to pass this command through
  // formCommand or afterForm drops the answer.
  return loop::Do("formError", [err = std::move(err)]() -> loop::Msg {
    formMsg f;
    f.err = err;
    return f;
  });
}

formMsg formFailed(core::Error err) {
  formMsg f;
  f.err = std::move(err);
  return f;
}

formMsg formFinished(std::function<loop::Cmd(model&)> done) {
  formMsg f;
  f.done = std::move(done);
  return f;
}

loop::Cmd noAccountService() { return formError(core::Error("the account service is not set up")); }

fieldCheck requiredField(std::string name) {
  return [name = std::move(name)](std::string_view text) -> core::Status {
    // Only an empty text fails: a single blank passes, as it may be part of a password.
    if (text.empty()) return core::Fail(name + " cannot be empty");
    return {};
  };
}

formField emailField() {
  formField f;
  f.label = "Email";
  f.placeholder = examplePlaceholderEmail();
  f.validate = [](std::string_view text) -> core::Status {
    if (auto r = config::ValidateEmail(text); !r) return std::unexpected(r.error());
    return {};
  };
  return f;
}

formField codeField() {
  formField f;
  f.label = "Code";
  f.placeholder = "123456";
  // Blanks around the code are accepted, as in " 123456 ", and the step's run still gets the text
  // with them.
  f.validate = [](std::string_view text) -> core::Status {
    if (auto r = config::ValidateTOTPCode(text); !r) return std::unexpected(r.error());
    return {};
  };
  return f;
}

}  // namespace veltra::tui
