// The form engine driven by keys and answers: focus, validation, the busy
// state, what each kind of answer does, and answers that come too late.
#include "ui/tui/flows/form.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/cells/width.h"
#include "ui/tui/flows/form_view.h"
#include "ui/tui/kit/keys_testing.h"
#include "ui/tui/kit/theme.h"
#include "ui/tui/layout.h"
#include "ui/tui/state/messages.h"
#include "ui/tui/state/tui_testing.h"

namespace veltra::tui {
namespace {

using testutil::Key;
using testutil::TestUI;

formMsg withErr(std::string text) {
  formMsg f;
  f.err = core::Error(std::move(text));
  return f;
}

class FormTest : public ::testing::Test {
 protected:
  // Two fields, the second required; the run records what it was given
  // and answers `answer`.
  formStep Step(std::string title, formMsg answer) {
    formStep s;
    s.title = std::move(title);
    s.fields = {{.label = "Name", .value = "ann"},
                {.label = "Secret", .mask = true, .validate = requiredField("secret")}};
    s.working = "Saving";
    s.run = [this, answer](model&, const std::vector<std::string>& v) {
      seen = v;
      return loop::Do("step", [answer]() -> loop::Msg { return answer; });
    };
    return s;
  }
  loop::Cmd Press(std::string_view name) { return handleFormKey(ui.m, Key(name)); }
  void TypeText(std::string_view text) {
    testutil::Type(text, [&](const loop::Key& k) { (void)handleFormKey(ui.m, k); });
  }
  std::string Body() { return viewForm(ui.m); }

  TestUI ui;
  std::vector<std::string> seen;
};

TEST_F(FormTest, FocusValidationAndTheBusyState) {
  showForm(ui.m, Step("Profile", {}));
  const formState& f = ui.m.form;
  ASSERT_TRUE(f.open);
  ASSERT_EQ(f.inputs.size(), 2u);
  EXPECT_EQ(f.cursor, 0);
  // No wrap-around at either end.
  (void)Press("shift+tab");
  EXPECT_EQ(f.cursor, 0);
  (void)Press("tab");
  (void)Press("tab");
  EXPECT_EQ(f.cursor, 1);
  (void)Press("up");
  EXPECT_EQ(f.cursor, 0);

  // The empty second field stops the submit and takes the focus.
  EXPECT_FALSE(Press("enter"));
  EXPECT_EQ(f.errText, "secret cannot be empty");
  EXPECT_EQ(f.cursor, 1);
  EXPECT_TRUE(f.working.empty());
  EXPECT_TRUE(seen.empty());

  TypeText(" x");
  loop::Cmd c = Press("enter");
  ASSERT_TRUE(c);
  EXPECT_EQ(c.Label(), "step");
  EXPECT_EQ(seen, (std::vector<std::string>{"ann", " x"}));  // raw texts, not trimmed
  EXPECT_EQ(f.working, "Saving");
  EXPECT_TRUE(f.errText.empty());
  EXPECT_NE(Body().find("Saving\u2026"), std::string::npos);
  // Busy: every key is ignored, esc included.
  EXPECT_FALSE(Press("esc"));
  TypeText("zz");
  EXPECT_TRUE(f.open);
  EXPECT_EQ(formValues(ui.m)[1], " x");
}

TEST_F(FormTest, WhatEachAnswerDoes) {
  formStep next = Step("Second", {});
  next.fields.resize(1);
  struct Case {
    const char* name;
    formMsg answer;
    bool open;
    std::string title, errText, working;
  };
  formMsg both = withErr("line one\nline two");
  both.next = next;
  formMsg then;
  then.then = loop::Do("more", [] { return loop::Msg(); });
  formMsg quiet;
  formMsg done;
  done.done = [](model& mm) {
    showLoadingForm(mm, "Third", "Loading");  // done may open another form
    return loop::Do("after", [] { return loop::Msg(); });
  };
  const Case cases[] = {
      {"next and err", both, true, "Second", "line one  line two", ""},
      {"err alone", withErr("refused"), true, "First", "refused", ""},
      {"then", then, true, "First", "", "Working"},
      {"nothing", quiet, false, "", "", ""},
      {"done", done, true, "Third", "", "Loading"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    showForm(ui.m, Step("First", c.answer));
    TypeText("pw");
    ui.m.form.cursor = 1;
    (void)Press("tab");
    TypeText("s");
    const loop::Cmd cmd = Press("enter");
    ASSERT_TRUE(cmd);
    const loop::Cmd after = ui.Send(cmd.Run());
    EXPECT_EQ(ui.m.form.open, c.open);
    EXPECT_EQ(ui.m.form.step.title, c.title);
    EXPECT_EQ(ui.m.form.errText, c.errText);
    EXPECT_EQ(ui.m.form.working, c.working);
    if (std::string(c.name) == "err alone") {
      EXPECT_EQ(formValues(ui.m)[1], "s");  // the texts stay
    }
    if (std::string(c.name) == "nothing") {
      EXPECT_FALSE(after);  // no notice
    }
  }
}

TEST_F(FormTest, AnAnswerForAFormThatIsGoneIsDropped) {
  // Cancelled, then another form opened: the first form's late answer must
  // not show its error (or close, or replace) the second.
  formMsg closeIt;
  showForm(ui.m, Step("First", closeIt));
  (void)Press("tab");
  TypeText("s");
  const loop::Cmd late = Press("enter");
  ui.m.form.working.clear();  // as if esc had been possible
  (void)Press("esc");
  EXPECT_FALSE(ui.m.form.open);
  showForm(ui.m, Step("Second", {}));
  EXPECT_FALSE(ui.Send(late.Run()));
  EXPECT_TRUE(ui.m.form.open);
  EXPECT_EQ(ui.m.form.step.title, "Second");

  // Moved on by one answer, then a second answer of the old step arrives.
  formMsg moveOn;
  moveOn.next = Step("Next", {});
  showForm(ui.m, Step("First", moveOn));
  (void)Press("tab");
  TypeText("s");
  const loop::Cmd first = Press("enter");
  const loop::Msg answer = first.Run();
  (void)ui.Send(answer);
  ASSERT_EQ(ui.m.form.step.title, "Next");
  (void)ui.Send(answer);  // the same step's answer again
  EXPECT_EQ(ui.m.form.step.title, "Next");

  // An unstamped answer belongs to no form.
  (void)ui.Send(withErr("stray"));
  EXPECT_TRUE(ui.m.form.errText.empty());
}

TEST_F(FormTest, EscCancelsAndStepsWithoutFieldsOrRun) {
  showForm(ui.m, Step("First", {}));
  EXPECT_EQ(loop::Labels(Press("esc")), std::vector<std::string>{"notice:cancelled"});
  EXPECT_FALSE(ui.m.form.open);

  formStep bare;
  bare.title = "Failed";
  showForm(ui.m, bare);
  ui.m.form.errText = "could not start";
  EXPECT_FALSE(Press("x"));
  EXPECT_FALSE(Press("enter"));  // no run: enter only clears the error line
  EXPECT_TRUE(ui.m.form.errText.empty());
  EXPECT_TRUE(ui.m.form.open);
  EXPECT_EQ(formHints(ui.m), (std::vector<std::string>{key("enter", "continue"), key("esc", "cancel")}));

  // A loading step is busy from the start.
  showLoadingForm(ui.m, "Two-factor authentication", "Starting setup");
  EXPECT_FALSE(Press("esc"));
  EXPECT_TRUE(ui.m.form.open);
  EXPECT_NE(Body().find("Starting setup\u2026"), std::string::npos);
}

TEST_F(FormTest, ViewAndHints) {
  formStep s = Step("Profile", {});
  s.caption = "Who you are.";
  s.notes = {"a note"};
  s.fields[0].label = "A label much longer than twenty";
  s.actions = {{"ctrl+k", "use your security key", [](model&) { return loop::Cmd(); }}};
  s.submit = "save";
  showForm(ui.m, s);
  (void)Press("tab");
  TypeText("abc");
  ui.m.form.errText = "bad\nworse";
  const std::vector<std::string> lines = splitLines(platform::cells::StripEscapes(Body()));
  ASSERT_EQ(lines.size(), 9u);
  EXPECT_EQ(lines[0], "  Profile");
  EXPECT_EQ(lines[1], "  Who you are.");
  EXPECT_EQ(lines[3], "  a note");
  EXPECT_EQ(lines[5], "  A label much longer ann");
  EXPECT_EQ(lines[6].substr(0, 22), "> Secret              ");
  EXPECT_NE(lines[6].find("\u2022\u2022\u2022"), std::string::npos);  // masked
  EXPECT_EQ(lines[6].find("abc"), std::string::npos);
  EXPECT_EQ(lines[8], "  bad  worse");  // one line
  EXPECT_EQ(formHints(ui.m), (std::vector<std::string>{key("enter", "save"), key("ctrl+k", "use your security key"),
                                                       key("tab", "next field"), key("esc", "cancel")}));
  s.fields.resize(1);
  showForm(ui.m, s);
  EXPECT_EQ(formHints(ui.m).size(), 3u);  // one field: no tab hint
}

TEST_F(FormTest, FieldInputIsCutSanitisedAndLimited) {
  formStep s = Step("Paste", {});
  s.fields = {{.label = "Name", .value = "a\x1b[2J\x07z"}};
  showForm(ui.m, s);
  EXPECT_EQ(formValues(ui.m)[0], "a[2Jz");  // the controls dropped: no escape reaches the screen
  TypeText(std::string(10000, 'x'));
  EXPECT_EQ(formValues(ui.m)[0].size(), static_cast<size_t>(kFormInputLimit));
  // Invalid UTF-8 arrives decoded as U+FFFD keys; control keys never insert.
  (void)handleFormKey(ui.m, loop::RuneKey(U'\uFFFD'));
  (void)Press("ctrl+x");
  EXPECT_EQ(formValues(ui.m)[0].size(), static_cast<size_t>(kFormInputLimit));
  EXPECT_LE(visibleWidth(Body()), 80);
}

TEST(FormFields, Checks) {
  struct Case {
    formField field;
    const char* text;
    const char* err;  // empty: accepted
  };
  const Case cases[] = {
      {emailField(), "", "email cannot be empty"},
      {emailField(), "user@", "invalid email address format"},
      {emailField(), "user@veltra.test", ""},
      {codeField(), "12345", "invalid code: must be 6-8 digits"},
      {codeField(), "12a456", "invalid code: must be 6-8 digits"},
      {codeField(), " 123456 ", ""},
      {codeField(), "12345678", ""},
      {{.label = "Password", .validate = requiredField("password")}, "", "password cannot be empty"},
      {{.label = "Password", .validate = requiredField("password")}, " ", ""},
  };
  for (const auto& c : cases) {
    const auto st = c.field.validate(c.text);
    EXPECT_EQ(st ? "" : st.error().Message(), c.err) << c.field.label << " " << c.text;
  }
}

}  // namespace
}  // namespace veltra::tui
