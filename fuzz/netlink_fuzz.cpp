// A datagram on the path watcher's netlink socket: the kernel's address
// notifications, or whatever else reaches the socket.
#include <span>

#include "fuzz/fuzz_check.h"
#include "tunnel/pathwatch/pathwatch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace veltra;
  const std::span<const uint8_t> datagram(data, size);
  // The tunnel is index 7 now and was 5 and 3 before; index 9 is gone.
  const tunnel::tunnelIndexes tunnel{7, 5, 3};
  const auto exists = [](uint32_t index) { return index != 9; };
  tunnel::relevantAddrDatagram(0, datagram, tunnel, exists);
  fuzz::Require(!tunnel::relevantAddrDatagram(4242, datagram, tunnel, exists),
                "a datagram from another process is never relevant");
  return 0;
}
