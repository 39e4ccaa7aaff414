// Token refreshes against the test service, by the order of events: the
// service holds a refresh's answer until the test releases it, so whatever
// must happen while the answer is under way happens then, however busy the
// machine. The upper bounds on times are loose, far below the refresh's
// own 30 s.
#include <optional>
#include <stop_token>
#include <thread>

#include "api/client_testing.h"
#include "config/config_testing.h"
#include "config/tokens.h"

namespace veltra::api {
namespace {

using namespace std::chrono_literals;
using testutil::JwtExpiringIn;
using veltra::testing::WaitUntil;

constexpr const char* kRefreshPath = "/api/v1/auth/refresh";
constexpr const char* kDisconnectPath = "/api/v1/connect/c-1";
const models::TokenPair kOldPair{"at-1", "rt-1"};

class Refresh : public testutil::ServiceTest {
 protected:
  // The refresh's answer, a new pair, held until ReleaseHeld.
  void HoldTheRefresh() {
    ASSERT_TRUE(svc().Script({.method = "POST",
                              .path = kRefreshPath,
                              .body = R"({"access_token":"at-2","refresh_token":"rt-2"})",
                              .hold = true}));
  }
  bool RefreshArrived(size_t n = 1) {
    return WaitUntil([&] { return svc().RequestsTo(kRefreshPath).size() >= n; });
  }
};

// A request that gave up on the refresh: kErrAccessNotRenewed with the
// wait's end as its cause, never taken for the end of the session.
void ExpectNotRenewed(const core::Status& st, const core::Sentinel& cause, std::string_view text) {
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(), text);
  EXPECT_TRUE(st.error().Is(kErrAccessNotRenewed));
  EXPECT_TRUE(st.error().Is(cause));
  EXPECT_FALSE(IsTerminalAuthError(st.error()));
}

// The token file's own lock in a sandboxed home, held by "another process"
// (another open of the file, which flock keeps apart the same way).
struct LockedTokenFile {
  veltra::testing::TempDir tmp;
  config::testing::Sandbox box{tmp.path()};
  privilege::ScopedHost host{box.machine.MakeHost()};
  core::Result<config::TokenLock> other = config::LockTokens();

  ClientOptions Options(const testing::TestService& svc, testutil::FakeTokens& tokens) const {
    ClientOptions o = testutil::OptionsFor(svc, tokens);
    o.tokens.lock = ConfigTokenStore().lock;
    return o;
  }
};

TEST_F(Refresh, CallersWaitOnlyWithinTheirOwnDeadlineOrStop) {
  ASSERT_TRUE(svc().Script({.method = "DELETE",
                            .path = kDisconnectPath,
                            .status = 401,
                            .body = R"({"error":"token expired"})",
                            .count = 3}));
  ASSERT_TRUE(svc().Script("DELETE", kDisconnectPath, 200, "{}"));
  HoldTheRefresh();

  // The disconnect at a session's end, with its short deadline.
  const auto start = Clock::now();
  ExpectNotRenewed(client().DisconnectCtx(Context::WithTimeout(2s), "c-1"), kErrDeadlineExceeded,
                   "could not renew the access token: context deadline exceeded (token refresh)");
  EXPECT_LT(Clock::now() - start, 10s);
  ASSERT_TRUE(RefreshArrived()) << "the refresh goes on without it";

  // Two more wait for the same refresh: one is stopped, the other keeps
  // its own distant deadline.
  std::stop_source stop;
  std::optional<core::Status> stopped, patient;
  std::jthread a([&] { stopped = client().DisconnectCtx(Context::WithTimeout(60s, stop.get_token()), "c-1"); });
  std::jthread b([&] { patient = client().DisconnectCtx(Context::WithTimeout(60s), "c-1"); });
  ASSERT_TRUE(WaitUntil([&] { return client().RefreshWaiters() == 2; }));
  stop.request_stop();
  a.join();
  ExpectNotRenewed(*stopped, kErrCanceled, "could not renew the access token: context canceled");
  EXPECT_EQ(tokens_.Get(), kOldPair);
  EXPECT_EQ(client().RefreshWaiters(), 1u);

  // The answer comes: saved once, and the one still waiting goes on with it.
  ASSERT_TRUE(svc().ReleaseHeld());
  b.join();
  ASSERT_TRUE(*patient) << patient->error().Message();
  client().WaitForPreRefresh();
  EXPECT_EQ(tokens_.Get(), (models::TokenPair{"at-2", "rt-2"}));
  EXPECT_EQ(tokens_.saves, 1);
  EXPECT_EQ(svc().RequestsTo(kRefreshPath).size(), 1u);
  const auto ops = svc().RequestsTo(kDisconnectPath);
  ASSERT_EQ(ops.size(), 4u);
  EXPECT_EQ(ops[3].Header("authorization"), "Bearer at-2");
}

TEST_F(Refresh, ACallerWaitingOnAnotherProcesssLockReturnsByItsDeadline) {
  LockedTokenFile file;
  ASSERT_TRUE(file.other) << file.other.error().Message();
  Client client(file.Options(svc(), tokens_));
  ASSERT_TRUE(svc().Script("DELETE", kDisconnectPath, 401, R"({"error":"token expired"})"));

  const auto start = Clock::now();
  ExpectNotRenewed(client.DisconnectCtx(Context::WithTimeout(2s), "c-1"), kErrDeadlineExceeded,
                   "could not renew the access token: context deadline exceeded (token refresh)");
  EXPECT_LT(Clock::now() - start, 10s);
  EXPECT_TRUE(svc().RequestsTo(kRefreshPath).empty());

  // The other process is done and left the tokens as they were: the
  // refresh goes on and saves what the service gives.
  ASSERT_TRUE(file.other->Unlock());
  client.WaitForPreRefresh();
  EXPECT_EQ(svc().RequestsTo(kRefreshPath).size(), 1u);
  EXPECT_EQ(tokens_.saves, 1);
  EXPECT_NE(tokens_.Get(), kOldPair);
}

TEST_F(Refresh, AnEndedClientWaitsOnlyItsBoundAndSendsNoRefreshNotStarted) {
  // On the wire, its answer held past the bound.
  tokens_.tokens = models::TokenPair{JwtExpiringIn(30), "rt-1"};
  const auto before = tokens_.Get();
  HoldTheRefresh();
  ASSERT_TRUE(client().GetServers());  // starts the refresh ahead of the expiry
  ASSERT_TRUE(RefreshArrived());
  const auto start = Clock::now();
  client_.reset();
  const auto took = Clock::now() - start;
  EXPECT_GE(took, kEndBound) << "the answer had its bound";
  EXPECT_LT(took, kEndBound + 10s);
  EXPECT_EQ(tokens_.Get(), before);
  EXPECT_EQ(tokens_.saves, 0);

  // Not sent yet, waiting for another process's lock: never sent.
  LockedTokenFile file;
  ASSERT_TRUE(file.other) << file.other.error().Message();
  Client waiting(file.Options(svc(), tokens_));
  ASSERT_TRUE(waiting.GetServers());
  ASSERT_TRUE(waiting.PreRefreshing());
  waiting.Close();
  ASSERT_TRUE(file.other->Unlock());
  EXPECT_FALSE(waiting.PreRefreshing());
  // Nor does a 401 after the end start one.
  ASSERT_TRUE(svc().Script("DELETE", kDisconnectPath, 401, R"({"error":"token expired"})"));
  ExpectNotRenewed(waiting.DisconnectCtx({}, "c-1"), kErrAccessNotRenewed,
                   "could not renew the access token: the client is ending");
  EXPECT_EQ(svc().RequestsTo(kRefreshPath).size(), 1u);
  EXPECT_EQ(tokens_.saves, 0);
}

TEST_F(Refresh, AnAnswerThatComesWithinTheBoundIsSaved) {
  tokens_.tokens = models::TokenPair{JwtExpiringIn(30), "rt-1"};
  HoldTheRefresh();
  ASSERT_TRUE(client().GetServers());
  ASSERT_TRUE(RefreshArrived());
  // A bound that the released answer meets however busy the machine.
  std::jthread closer([&] { client().Close(60s); });
  ASSERT_TRUE(WaitUntil([&] { return client().Closing(); }));
  ASSERT_TRUE(svc().ReleaseHeld());
  closer.join();
  EXPECT_EQ(tokens_.Get(), (models::TokenPair{"at-2", "rt-2"}));
  EXPECT_EQ(tokens_.saves, 1);

  // The next process refreshes with the saved refresh token, which the
  // service takes.
  client_ = std::make_unique<Client>(testutil::OptionsFor(svc(), tokens_));
  ASSERT_TRUE(svc().Script("GET", "/api/v1/account", 401, R"({"error":"token expired"})"));
  auto account = client().GetAccount();
  ASSERT_TRUE(account) << account.error().Message();
  const auto refreshes = svc().RequestsTo(kRefreshPath);
  ASSERT_EQ(refreshes.size(), 2u);
  EXPECT_EQ(refreshes[1].body, R"({"refresh_token":"rt-2"})");
  EXPECT_NE(tokens_.Get(), (models::TokenPair{"at-2", "rt-2"}));
}

}  // namespace
}  // namespace veltra::api
