// Shared pieces of the client tests: an in-memory token store that counts
// what the client does with it, and clients pointed at the test service.
#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "api/client.h"
#include "core/encoding.h"
#include "testing/service/service_fixture.h"

namespace veltra::api::testutil {

struct FakeTokens {
  std::mutex mu;
  std::optional<models::TokenPair> tokens;
  int loads = 0, saves = 0, clears = 0, locks = 0;
  // Runs while the cross-process lock is held (stands in for another
  // process that refreshed first).
  std::function<void()> on_lock;

  std::optional<models::TokenPair> Get() {
    std::lock_guard l(mu);
    return tokens;
  }

  TokenStore Store() {
    TokenStore s;
    s.load = [this]() -> core::Result<models::TokenPair> {
      std::lock_guard l(mu);
      ++loads;
      if (!tokens) return core::Fail("read token file: no such file");
      return *tokens;
    };
    s.save = [this](const models::TokenPair& p) -> core::Status {
      std::lock_guard l(mu);
      ++saves;
      tokens = p;
      return {};
    };
    s.clear = [this] {
      std::lock_guard l(mu);
      ++clears;
      tokens.reset();
    };
    s.lock = [this](std::stop_token, std::chrono::steady_clock::time_point) -> core::Result<std::function<void()>> {
      {
        std::lock_guard l(mu);
        ++locks;
      }
      if (on_lock) on_lock();
      return [] {};
    };
    return s;
  }
};

// A login hash stand-in of the right form (48 hex digits) that remembers
// the e-mail address it was given.
struct FakeHash {
  std::string last_email;
  LoginHashFn Fn() {
    return [this](std::string_view, std::string_view email) -> core::Result<std::string> {
      last_email = std::string(email);
      return std::string(48, 'a');
    };
  }
};

// An access token whose payload carries `exp` this many seconds from now.
inline std::string JwtExpiringIn(int seconds) {
  const auto now =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  const std::string payload = fmt::format(R"({{"sub":"u","exp":{}}})", now + seconds);
  return "eyJhbGciOiJIUzI1NiJ9." +
         core::Base64URLEncode(
             std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(payload.data()), payload.size())) +
         ".c2ln";
}

inline std::vector<std::string> Pins() { return SplitPins(testing::pki::kPins); }

// Options for a client of `svc` at its address origin, with the test
// build's pins and CA.
inline ClientOptions OptionsFor(const testing::TestService& svc, FakeTokens& tokens) {
  ClientOptions o;
  o.origin = svc.AddressOrigin();
  o.pins = Pins();
  o.ca_file = std::string(testing::pki::kCaFile);
  o.tokens = tokens.Store();
  return o;
}

// A client signed in with fake tokens, talking to the suite's service.
class ServiceTest : public testing::ServiceSuite {
 protected:
  void SetUp() override {
    ServiceSuite::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    tokens_.tokens = models::TokenPair{"at-1", "rt-1"};
    auto o = OptionsFor(*svc_, tokens_);
    o.login_hash = hash_.Fn();
    client_ = std::make_unique<Client>(std::move(o));
  }
  void TearDown() override {
    if (client_) client_->WaitForPreRefresh();
  }

  Client& client() { return *client_; }

  FakeTokens tokens_;
  FakeHash hash_;
  std::unique_ptr<Client> client_;
};

}  // namespace veltra::api::testutil
