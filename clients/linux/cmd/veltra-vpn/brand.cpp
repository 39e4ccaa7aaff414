#include "brand.h"

namespace veltra::cmd {

namespace {

// Without art each text line is indented by two blanks; that is also what
// a terminal without Unicode or interactivity gets once the art is there.
std::vector<std::string> indented(const std::vector<std::string>& text) {
  std::vector<std::string> out;
  out.reserve(text.size());
  for (const auto& line : text) out.push_back("  " + line);
  return out;
}

}  // namespace

std::vector<std::string> besideBanner(const std::vector<std::string>& text) { return indented(text); }
std::vector<std::string> besideMark(const std::vector<std::string>& text) { return indented(text); }

}  // namespace veltra::cmd
