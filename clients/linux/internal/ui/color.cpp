/*
 * Turns text into coloured terminal output by wrapping it in escape sequences. DetectColorProfile
 * works out a colour depth from the environment, SetColorProfile copies the matching palette into
 * nine global role views, and the formatters put a role's sequence before the text and a reset
 * after it. Detecting does not load anything: the caller has to hand the result to
 * SetColorProfile. The formatters share one on/off switch, tested on each call, and return plain
 * text while it is off.
 */
#include "ui/color.h"

#include <atomic>
#include <cstdlib>

#include "core/text.h"

namespace veltra::ui {

// The role variables below repeat these sequences, so change both together; otherwise colours used
// before SetColorProfile would differ from those after it.
const Palette kPaletteTrueColor = {
    "\033[38;2;9;107;222m",   "\033[38;2;32;201;151m", "\033[38;2;99;102;241m",
    "\033[38;2;245;158;11m",  "\033[38;2;239;68;68m",  "\033[38;2;148;163;184m",
    "\033[38;2;100;116;139m", "\033[38;2;50;56;62m",   "\033[38;2;255;255;255m",
};
const Palette kPalette256 = {
    "\033[38;5;33m",  "\033[38;5;43m",  "\033[38;5;99m",  "\033[38;5;214m", "\033[38;5;203m",
    "\033[38;5;145m", "\033[38;5;102m", "\033[38;5;238m", "\033[38;5;231m",
};
// Bright codes 90-97, except Muted (37); Dim and Faint coincide.
const Palette kPalette16 = {
    "\033[94m", "\033[92m", "\033[95m", "\033[93m", "\033[91m", "\033[37m", "\033[90m", "\033[90m", "\033[97m",
};

// Literals, not kPaletteTrueColor[i]: a string_view initialised from a
// literal is constant-initialised, so other translation units can colour
// text during their own static initialisation.
std::string_view Brand = "\033[38;2;9;107;222m";
std::string_view Success = "\033[38;2;32;201;151m";
std::string_view Accent = "\033[38;2;99;102;241m";
std::string_view Warning = "\033[38;2;245;158;11m";
std::string_view Danger = "\033[38;2;239;68;68m";
std::string_view Muted = "\033[38;2;148;163;184m";
std::string_view Dim = "\033[38;2;100;116;139m";
std::string_view Faint = "\033[38;2;50;56;62m";
std::string_view Strong = "\033[38;2;255;255;255m";

namespace {

std::atomic<int> g_color_enabled{1};

std::string Cat(std::initializer_list<std::string_view> parts) {
  std::string out;
  size_t n = 0;
  // Adds up the sizes first so that the appends need only one allocation.
  for (auto p : parts) n += p.size();
  out.reserve(n);
  for (auto p : parts) out.append(p);
  return out;
}

}  // namespace

EnvLookup ProcessEnv() {
  return [](std::string_view name) -> std::string {
    // getenv needs a null-terminated name, which a string_view does not promise, hence the copy.
    const char* v = std::getenv(std::string(name).c_str());
    return v ? std::string(v) : std::string();
  };
}

int DetectColorProfile(const EnvLookup& env) {
  const std::string colorterm = core::AsciiLower(env("COLORTERM"));
  // COLORTERM must match as a whole and outranks TERM: "24BIT" with TERM "xterm" gives true
  // colour, while "truecolour" matches nothing and leaves the choice to TERM.
  if (colorterm == "truecolor" || colorterm == "24bit") return kProfileTrueColor;
  const std::string term = core::AsciiLower(env("TERM"));
  if (term.find("truecolor") != std::string::npos || term.find("direct") != std::string::npos) {
    return kProfileTrueColor;
  }
  if (term.find("256color") != std::string::npos) return kProfile256;
  return kProfile16;
}

void SetColorProfile(int profile) {
  const Palette& p = profile == kProfile256 ? kPalette256 : profile == kProfile16 ? kPalette16 : kPaletteTrueColor;
  Brand = p[kBrand];
  Success = p[kSuccess];
  Accent = p[kAccent];
  Warning = p[kWarning];
  Danger = p[kDanger];
  Muted = p[kMuted];
  Dim = p[kDim];
  Faint = p[kFaint];
  Strong = p[kStrong];
}

void SetColorEnabled(bool on) { g_color_enabled.store(on ? 1 : 0); }
bool ColorEnabled() { return g_color_enabled.load() != 0; }

std::string Colored(std::string_view color, std::string_view text) {
  if (!ColorEnabled()) return std::string(text);
  return Cat({color, text, kReset});
}

std::string Bold(std::string_view text) {
  if (!ColorEnabled()) return std::string(text);
  return Cat({kBold, text, kReset});
}

std::string BoldColored(std::string_view color, std::string_view text) {
  if (!ColorEnabled()) return std::string(text);
  return Cat({kBold, color, text, kReset});
}

std::string ColoredBold(std::string_view color, std::string_view text) {
  if (!ColorEnabled()) return std::string(text);
  return Cat({color, kBold, text, kReset});
}

std::string FormatHeader(std::string_view text) { return BoldColored(Brand, text); }
std::string FormatLabel(std::string_view text) { return Colored(Dim, text); }
std::string FormatValue(std::string_view text) { return ColoredBold(Strong, text); }
// The brackets are joined before colouring, so they take the accent colour and stay when colour is
// off.
std::string FormatBadge(std::string_view text) { return Colored(Accent, Cat({"[", text, "]"})); }

std::string_view LoadColor(double load) {
  // Each bound belongs to the higher band: 0.5 gives Warning and 0.8 gives Danger. NaN fails both
  // comparisons and also ends as Danger.
  if (load < 0.5) return Success;
  if (load < 0.8) return Warning;
  return Danger;
}

// A negative n would convert to a huge string length, so it counts as 0.
std::string Separator(int n) { return Colored(Faint, std::string(n > 0 ? n : 0, '-')); }

}  // namespace veltra::ui
