/*
 * Sets up a network namespace named after the current process and writes its hosts file. The test
 * service is then started inside it through "ip netns exec". A failed step leaves its message in
 * error_; name_ is set only once the namespace exists, which tells the destructor whether there is
 * one to delete.
 */
#include "testing/service/service_netns.h"

#include <unistd.h>

#include <filesystem>

#include "testing/support/support.h"

namespace veltra::testing {

namespace fs = std::filesystem;

namespace {

// Namespaces of this prefix whose test process died before its clean-up.
void removeStale(std::string_view prefix) {
  std::error_code ec;
  for (const auto& e : fs::directory_iterator("/etc/netns", ec)) {
    const std::string name = e.path().filename().string();
    // The name ends in its maker's pid: with prefix "vlt-", "vlt-812" is kept while /proc/812
    // exists.
    if (!name.starts_with(prefix) || fs::exists("/proc/" + name.substr(prefix.size()))) continue;
    (void)Sh("ip netns del " + name + " 2>/dev/null");
    fs::remove_all(e.path(), ec);
  }
}

}  // namespace

ServiceNetns::ServiceNetns(std::string_view prefix) {
  removeStale(prefix);
  const std::string name = std::string(prefix) + std::to_string(::getpid());
  if (Sh("ip netns add " + name + " && ip -n " + name + " link set lo up && echo ok") != "ok\n") {
    error_ = "ip netns add " + name + " failed";
    return;
  }
  name_ = name;
  etc_ = "/etc/netns/" + name;
  fs::create_directories(etc_);
  WriteFile(etc_ + "/hosts", "127.0.0.1 localhost " + std::string(TestService::host()) + "\n");
  ServiceOptions o;
  o.host = "127.0.0.1";
  o.port = 8443;
  o.prefix = {"ip", "netns", "exec", name_};
  svc_ = std::make_unique<TestService>(o);
  if (!svc_->ok()) error_ = svc_->error();
}

ServiceNetns::~ServiceNetns() {
  // The service runs inside the namespace, so it goes first.
  svc_.reset();
  if (name_.empty()) return;
  (void)Sh("ip netns del " + name_ + " 2>/dev/null");
  std::error_code ec;
  fs::remove_all(etc_, ec);
}

}  // namespace veltra::testing
