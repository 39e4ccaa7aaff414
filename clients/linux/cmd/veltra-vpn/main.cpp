#include <fmt/core.h>

int main() {
  fmt::print("veltra-vpn\n");
  return 0;
}
