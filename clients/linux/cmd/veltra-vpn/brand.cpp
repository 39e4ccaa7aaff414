#include "veltra-vpn/brand.h"

#include "ui/live/badge.h"

namespace veltra::cmd {

// The art is there only on an interactive terminal that shows Unicode;
// elsewhere the badge is the text lines indented by two.
std::vector<std::string> besideBanner(const std::vector<std::string>& text) {
  return live::Badge(live::Banner(), text);
}

std::vector<std::string> besideMark(const std::vector<std::string>& text) { return live::Badge(live::Mark(), text); }

}  // namespace veltra::cmd
