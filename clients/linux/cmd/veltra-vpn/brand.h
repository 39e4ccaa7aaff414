// The brand art beside a few text lines (usage title, version banner).
#pragma once

#include <string>
#include <vector>

namespace veltra::cmd {

// The text lines beside the large brand art, as printable lines.
std::vector<std::string> besideBanner(const std::vector<std::string>& text);
// The text lines beside the small brand mark.
std::vector<std::string> besideMark(const std::vector<std::string>& text);

}  // namespace veltra::cmd
