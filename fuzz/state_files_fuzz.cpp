// The runtime state file and the public status file (the first byte picks
// which): a file that decodes is written back to one that decodes the same.
#include "fuzz/fuzz_check.h"
#include "tunnel/public_status.h"
#include "tunnel/runtime_state/runtime_state.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace veltra;
  if (size == 0) return 0;
  const auto text = fuzz::Text(data + 1, size - 1);
  if (data[0] % 2 == 0) {
    auto s = tunnel::decodeState(text);
    if (!s) return 0;
    auto back = tunnel::decodeState(tunnel::encodeState(*s));
    fuzz::Require(back.has_value(), "a written state reads back");
    fuzz::Require(back->config_path == s->config_path && back->connection_id == s->connection_id &&
                      back->interface == s->interface && back->pid == s->pid && back->connected_at == s->connected_at,
                  "the state survives a write and a read");
  } else {
    auto s = tunnel::decodePublicStatus(text);
    if (!s) return 0;
    auto back = tunnel::decodePublicStatus(tunnel::encodePublicStatus(*s));
    fuzz::Require(back.has_value(), "a written status reads back");
    fuzz::Require(*back == *s, "the status survives a write and a read");
  }
  return 0;
}
