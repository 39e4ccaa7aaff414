// An environment made of the given variables, for the tests of what the
// console detects from the environment (colour depth, capabilities).
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "ui/color.h"

namespace veltra::ui::testing {

inline EnvLookup EnvOf(std::map<std::string, std::string> vars) {
  return [vars = std::move(vars)](std::string_view name) {
    auto it = vars.find(std::string(name));
    return it == vars.end() ? std::string() : it->second;
  };
}

}  // namespace veltra::ui::testing
