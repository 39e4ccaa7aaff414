/*
 * Starts xdg-open with the link as its one argument and its output discarded; only a missing tool
 * or a failed start is reported.
 */
#include "ui/browser/browser.h"

#include "core/process.h"

namespace veltra::browser {

core::Status Open(const std::string& url) {
  auto tool = core::LookPath("xdg-open");
  if (!tool) return std::unexpected(core::Error("xdg-open is not installed"));
  core::RunOptions opts;
  opts.stdout_mode = core::Output::kDiscard;
  opts.stderr_mode = core::Output::kDiscard;
  auto pid = core::Start({*tool, url}, opts);
  if (!pid) return std::unexpected(pid.error());
  return {};
}

}  // namespace veltra::browser
