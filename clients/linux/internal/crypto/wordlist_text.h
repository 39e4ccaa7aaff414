// The compiled-in English word list of the recovery phrase: 2048 words in
// list order, one per line, each ended by a line feed.
#pragma once

#include <string_view>

namespace veltra::crypto {

std::string_view wordlistText();

}  // namespace veltra::crypto
