#include "tunnel/handshake_age.h"

#include "health/health.h"
#include "tunnel/binaries.h"
#include "tunnel/runtime_dir.h"

namespace veltra::tunnel {

core::Result<std::optional<std::chrono::nanoseconds>> LatestHandshakeAge() {
  core::RunOptions opts;
  opts.stderr_mode = core::Output::kDiscard;
  auto r = runProgram("wg", {"show", std::string(kInterfaceName), "latest-handshakes"}, opts);
  if (!r) return core::Fail(r.error());
  if (!r->Ok()) return core::Fail(exitError(*r));
  const auto newest = health::NewestHandshakeUnix(r->out);
  if (!newest) return std::optional<std::chrono::nanoseconds>{};
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  // A time ahead of the clock (or past what a time point holds) counts as
  // just now rather than overflowing.
  if (*newest >= std::chrono::duration_cast<std::chrono::seconds>(now).count()) {
    return std::optional<std::chrono::nanoseconds>(std::chrono::nanoseconds{0});
  }
  return std::optional<std::chrono::nanoseconds>(now - std::chrono::seconds(*newest));
}

}  // namespace veltra::tunnel
