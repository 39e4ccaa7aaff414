// A network namespace of a test's own in which api.veltra.test is the local
// test service on port 8443, the address the test build's program dials:
// the namespace "PREFIX<pid>" with lo up, its hosts file in
// /etc/netns/PREFIX<pid>/, and the service inside it. A namespace of this
// prefix whose test process died is removed first; the destructor removes
// this one.
//
//   ServiceNetns net("vlt-mytest-");
//   ASSERT_TRUE(net.ok()) << net.error();
//   net.service().Script(...);
//   ... enter /run/netns/<net.name()> with <net.etc()>/hosts bound over /etc/hosts ...
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "testing/service/service_fixture.h"

namespace veltra::testing {

class ServiceNetns {
 public:
  explicit ServiceNetns(std::string_view prefix);
  ~ServiceNetns();
  ServiceNetns(const ServiceNetns&) = delete;
  ServiceNetns& operator=(const ServiceNetns&) = delete;

  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }
  const std::string& name() const { return name_; }
  // "/etc/netns/<name>", holding the namespace's hosts file.
  const std::string& etc() const { return etc_; }
  TestService& service() { return *svc_; }

 private:
  std::string name_;
  std::string etc_;
  std::unique_ptr<TestService> svc_;
  std::string error_;
};

}  // namespace veltra::testing
