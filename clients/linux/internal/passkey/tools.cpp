/*
 * Runs one command-line tool at a time under an optional deadline and translates its failure into
 * an error the package can act on. run starts the tool and passes a failure to toolError, which
 * reads the libfido2 code names in the error output. runWithPINRetry wraps run and repeats the
 * command with -v when pinRequired finds a code asking for user verification. The line helpers at
 * the end split tool output and build tool input.
 */
#include "passkey/tools.h"

#include <fcntl.h>
#include <string.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>

#include "core/files.h"
#include "core/process.h"
#include "core/text.h"
#include "passkey/passkey.h"

namespace veltra::passkey {
namespace {

// The terminal's settings from before a tool ran. A tool killed at the
// deadline while it asked for a PIN cannot turn echo back on itself.
class TerminalModes {
 public:
  // The terminal is opened by name because standard input may carry data for the tool. O_CLOEXEC
  // keeps this descriptor out of the tool.
  TerminalModes() : tty_(::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC)) {
    // Without a terminal saved_ stays false and Restore does nothing.
    saved_ = tty_ && ::tcgetattr(tty_.get(), &modes_) == 0;
  }
  void Restore() const {
    if (saved_) ::tcsetattr(tty_.get(), TCSANOW, &modes_);
  }

 private:
  core::Fd tty_;
  termios modes_{};
  bool saved_ = false;
};

// "exit status 1", or "signal: killed" for a tool that a signal ended.
core::Error exitError(const core::RunResult& r) {
  if (r.term_signal == 0) return core::Errorf("exit status {}", r.exit_code);
  const char* name = ::strsignal(r.term_signal);
  std::string text = name != nullptr ? name : fmt::format("signal {}", r.term_signal);
  // strsignal capitalises its text, so "Killed" is lowered to "killed".
  if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  return core::Errorf("signal: {}", text);
}

}  // namespace

core::Error missingTool(const std::string& tool) {
  return core::Error::WrapAs(fmt::format("{}: {} not found in PATH", kErrToolsMissing.text, tool), kErrToolsMissing);
}

Deadline deadlineAfter(std::chrono::nanoseconds timeout) {
  auto now = Clock::now();
  // A time-out beyond what the clock can hold is no limit at all.
  if (timeout > Clock::time_point::max() - now) return Clock::time_point::max();
  return now + std::chrono::duration_cast<Clock::duration>(timeout);
}

core::Result<std::string> run(const Deadline& deadline, const std::string& tool, const std::vector<std::string>& args,
                              const std::string& input) {
  auto path = core::LookPath(tool);
  if (!path) return core::Fail(missingTool(tool));

  core::RunOptions o;
  if (!input.empty()) o.stdin_data = input;
  // A process in a background group is stopped when it reads the terminal, so the tool has to stay
  // in this group to be able to ask for a PIN.
  o.keep_process_group = true;
  if (deadline) {
    // Rounded up, so that 0.4 ms left becomes 1 ms and not zero. A deadline already spent is
    // reported as cancelled without starting the tool.
    auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now());
    if (left.count() <= 0) return core::Fail(kErrCancelled);
    o.timeout = left;
  }
  std::vector<std::string> argv{*path};
  argv.insert(argv.end(), args.begin(), args.end());

  // Must be created before the tool starts, while echo is still as the user had it.
  TerminalModes terminal;
  auto r = core::Run(argv, o);
  bool expired = deadline && Clock::now() >= *deadline;
  if (!r && r.error().Is(core::kErrTimeout)) {
    terminal.Restore();
    return core::Fail(kErrCancelled);
  }
  // Success is tested before expiry: a tool that finished its work just as the deadline passed
  // still delivers its output, whereas a failure at that moment counts as cancelled.
  if (r && r->Ok()) return std::move(r->out);
  if (expired) return core::Fail(kErrCancelled);
  if (!r) return core::Fail(toolError(tool, "", r.error()));
  return core::Fail(toolError(tool, r->err, exitError(*r)));
}

core::Error toolError(std::string_view tool, std::string_view stderr_text, const core::Error& failure) {
  std::string_view text = core::TrimSpace(stderr_text);
  auto has = [&](std::string_view s) { return text.find(s) != std::string_view::npos; };
  if (has("FIDO_ERR_NO_CREDENTIALS")) return kErrNotOnKey;
  if (has("FIDO_ERR_ACTION_TIMEOUT") || has("FIDO_ERR_KEEPALIVE_CANCEL")) return kErrCancelled;
  if (has("FIDO_ERR_PIN_INVALID")) return core::Error("wrong PIN for this security key");
  if (has("FIDO_ERR_PIN_BLOCKED"))
    return core::Error("this security key is PIN-blocked; reset it before using it again");
  if (has("FIDO_ERR_PIN_AUTH_BLOCKED")) return core::Error("too many PIN attempts; unplug the key and try again");
  if (has("FIDO_ERR_CREDENTIAL_EXCLUDED"))
    return core::Error("this security key already holds a passkey for this account");
  if (has("Permission denied")) {
    return core::Error("cannot open the security key: add a udev rule or run this command with sudo");
  }
  // The codes that pinRequired looks for are not translated above, so they reach the message
  // through this first line. Giving one of them its own sentence here would stop the retry with
  // -v.
  if (!text.empty()) return core::Errorf("{}: {}", tool, firstLine(text));
  return core::Error::Wrap(tool, failure);
}

bool pinRequired(const core::Error& err) {
  const std::string& m = err.Message();
  for (std::string_view code :
       {"FIDO_ERR_PIN_REQUIRED", "FIDO_ERR_UNAUTHORIZED_PERM", "FIDO_ERR_UV_BLOCKED", "FIDO_ERR_OPERATION_DENIED"}) {
    if (m.find(code) != std::string::npos) return true;
  }
  return false;
}

std::vector<std::string> withUV(const std::vector<std::string>& args) {
  if (std::find(args.begin(), args.end(), "-v") != args.end() || args.empty()) return args;
  // The flag goes right after the first argument: {"-G", "-b"} becomes {"-G", "-v", "-b"}. A list
  // that already has it is returned unchanged.
  std::vector<std::string> out{args.front(), "-v"};
  out.insert(out.end(), args.begin() + 1, args.end());
  return out;
}

core::Result<std::string> runWithPINRetry(const Deadline& deadline, const std::string& tool,
                                          const std::vector<std::string>& args, const std::string& input) {
  auto r = run(deadline, tool, args, input);
  if (r || !pinRequired(r.error())) return r;
  // The deadline is a point in time, so the second run gets only what the first one left.
  return run(deadline, tool, withUV(args), input);
}

std::string firstLine(std::string_view text) {
  constexpr size_t kMaxLine = 64 * 1024;
  size_t nl = text.find('\n');
  // When the first line is longer than 65,536 bytes, the whole text is returned untrimmed.
  if (nl == std::string_view::npos ? text.size() > kMaxLine : nl > kMaxLine) return std::string(text);
  std::string_view line = text.substr(0, nl);
  if (line.ends_with('\r')) line.remove_suffix(1);
  return std::string(core::TrimSpace(line));
}

std::vector<std::string> nonEmptyLines(std::string_view text) {
  std::vector<std::string> out;
  while (!text.empty()) {
    size_t nl = text.find('\n');
    std::string_view piece = core::TrimSpace(text.substr(0, nl));
    if (!piece.empty()) out.emplace_back(piece);
    // The last piece may lack a line break; substr with npos has already taken it whole.
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return out;
}

std::string joinLines(const std::vector<std::string>& lines) {
  std::string out;
  // Every line ends with a line break, the last one too. No lines give an empty string, which run
  // treats as no input.
  for (const auto& l : lines) out += l + "\n";
  return out;
}

}  // namespace veltra::passkey
