// Reading the known-answer files of testing/vectors (tests and benchmarks
// only).
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace veltra::platform::slhdsa::testdata {

// Takes digits of either case, two to a byte, so "0aFF" gives 10 and 255. An odd digit at the end
// is dropped.
inline std::vector<uint8_t> Hex(const std::string& s) {
  std::vector<uint8_t> out;
  out.reserve(s.size() / 2);
  auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  for (size_t i = 0; i + 1 < s.size(); i += 2) {
    out.push_back(static_cast<uint8_t>(nibble(s[i]) << 4 | nibble(s[i + 1])));
  }
  return out;
}

// A file that cannot be opened reads as empty input, and the parser throws on that as it does on
// malformed JSON.
inline nlohmann::json LoadJson(const std::filesystem::path& path) {
  std::ifstream in(path);
  return nlohmann::json::parse(in);
}

}  // namespace veltra::platform::slhdsa::testdata
