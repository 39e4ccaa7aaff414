// The console's colour vocabulary: nine colour roles filled from one of three
// palettes, one process-wide switch that decides whether any escape sequence
// is written, and the formatting operations every coloured line is built
// with. With colour off they return their text untouched.
#pragma once

#include <array>
#include <functional>
#include <string>
#include <string_view>

namespace veltra::ui {

// A getenv-like lookup; an unset variable reads as the empty text (no rule
// of the console tells unset from empty).
using EnvLookup = std::function<std::string(std::string_view name)>;
// The process's own environment.
EnvLookup ProcessEnv();

enum ColorProfile : int {
  kProfileTrueColor = 0,
  kProfile256 = 1,
  kProfile16 = 2,
};

// Role order is the index into every palette.
enum Role : int { kBrand, kSuccess, kAccent, kWarning, kDanger, kMuted, kDim, kFaint, kStrong, kRoleCount };

using Palette = std::array<std::string_view, kRoleCount>;
extern const Palette kPaletteTrueColor;
extern const Palette kPalette256;
extern const Palette kPalette16;

// The role sequences. Written once by SetColorProfile at program start,
// before any other thread exists, and read without a lock afterwards. They
// point at the static palettes, so they are valid during static
// initialisation too (true colour until the profile is set).
extern std::string_view Brand;
extern std::string_view Success;
extern std::string_view Accent;
extern std::string_view Warning;
extern std::string_view Danger;
extern std::string_view Muted;
extern std::string_view Dim;
extern std::string_view Faint;
extern std::string_view Strong;

inline constexpr std::string_view kReset = "\033[0m";
inline constexpr std::string_view kBold = "\033[1m";

// The colour depth from COLORTERM and TERM.
int DetectColorProfile(const EnvLookup& env = ProcessEnv());
// Loads a palette into the nine roles: 1 the 256-colour table, 2 the
// 16-colour table, anything else true colour.
void SetColorProfile(int profile);

void SetColorEnabled(bool on);
bool ColorEnabled();

// Role(text): colour + text + reset.
std::string Colored(std::string_view color, std::string_view text);
// Bold(text): bold + text + reset.
std::string Bold(std::string_view text);
// Bold+Role(text): bold, then the colour.
std::string BoldColored(std::string_view color, std::string_view text);
// Role+Bold(text): the colour, then bold.
std::string ColoredBold(std::string_view color, std::string_view text);

std::string FormatHeader(std::string_view text);  // Bold+Brand
std::string FormatLabel(std::string_view text);   // Dim
std::string FormatValue(std::string_view text);   // Strong+Bold
std::string FormatBadge(std::string_view text);   // Accent("[text]")

// The role for a server load given as a fraction of 1; the bare sequence
// whatever the switch says, for passing to Colored.
std::string_view LoadColor(double load);
// A rule of n "-" in Faint.
std::string Separator(int n);

}  // namespace veltra::ui
