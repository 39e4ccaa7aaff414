/*
 * Checks how the API's base address becomes a list of permitted endpoints, and how that list
 * survives failed lookups and restarts. The fixture points the runtime directory at a temporary
 * one, pretends to be root and swaps in a scripted resolver, so its tests need neither privileges
 * nor a network. Most follow the order the code expects: set the resolver's answer, call
 * SetControlPlane, then compare controlPlanePermits, ControlPlaneCache and the file. The Resolve
 * tests at the end exercise canonicalIP and ResolveHost directly, without the fixture.
 */
#include "tunnel/control_plane.h"

#include <netdb.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "core/lookup_testing.h"
#include "testing/support/support.h"
#include "tunnel/runtime_dir.h"

namespace veltra::tunnel {
namespace {

namespace fs = std::filesystem;
using Endpoints = std::vector<controlPlaneEndpoint>;
using Texts = std::vector<std::string>;

class ControlPlaneTest : public ::testing::Test {
 protected:
  // The reset also clears the resolver, so Answer has to come after it; otherwise the tests would
  // fall through to the real ResolveHost.
  void SetUp() override {
    dir_ = (tmp_.path() / "veltra-vpn").string();
    SetRuntimeDirForTesting(dir_);
    SetEffectiveUidForTesting(0);
    ResetControlPlaneForTesting();
    Answer({"203.0.113.7"});
  }
  // The resolver installed by Answer captures this fixture, so it must be dropped before the
  // fixture is destroyed.
  void TearDown() override {
    ResetControlPlaneForTesting();
    SetRuntimeDirForTesting("");
    SetEffectiveUidForTesting(std::nullopt);
  }
  // The resolver answers `addrs` (an empty list means failure) and records
  // the host and limit it was asked with.
  void Answer(std::vector<std::string> addrs) {
    SetResolverForTesting([this, addrs](const std::string& host,
                                        std::chrono::milliseconds limit) -> core::Result<std::vector<std::string>> {
      ++lookups_;
      asked_host_ = host;
      asked_limit_ = limit;
      if (addrs.empty()) return core::Fail("lookup " + host + ": timed out");
      return addrs;
    });
  }
  std::string CacheFile() {
    std::ifstream in(fs::path(dir_) / "controlplane.json");
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // Creates the directory itself, because SetUp merely names it and the code under test makes it
  // only when saving.
  void PutCacheFile(std::string_view text) {
    fs::create_directories(dir_);
    std::ofstream(fs::path(dir_) / "controlplane.json") << text;
  }

  testing::TempDir tmp_;
  std::string dir_;
  std::atomic<int> lookups_{0};
  std::string asked_host_;
  std::chrono::milliseconds asked_limit_{0};
};

TEST_F(ControlPlaneTest, BaseAddressGivesHostAndPort) {
  struct Case {
    const char* url;
    Endpoints permits;
  };
  const Case cases[] = {
      {"https://198.51.100.1:8443/api/v1/", {{"198.51.100.1", 8443}}},
      {"https://198.51.100.1", {{"198.51.100.1", 443}}},
      {"https://198.51.100.1:/x", {{"198.51.100.1", 443}}},
      {"https://user@198.51.100.1:8443", {{"198.51.100.1", 8443}}},
      {"https://[2001:DB8::7]:8443", {{"2001:db8::7", 8443}}},
      {"https://[2001:db8::7]", {{"2001:db8::7", 443}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    // Without a reset, a text that failed to parse would leave the previous case's host in place
    // and blur which case went wrong.
    ResetControlPlaneForTesting();
    SetControlPlane(c.url);
    EXPECT_EQ(controlPlanePermits(), c.permits);
  }
  EXPECT_EQ(lookups_, 0) << "an IP address host is never resolved";
}

// A valid address is set first, so each bad text must leave exactly that endpoint behind. The list
// covers a missing scheme, an empty host, a signed or mixed port, an unclosed bracket, forbidden
// host characters and a scheme that starts with a digit.
TEST_F(ControlPlaneTest, TextThatIsNotABaseAddressChangesNothing) {
  SetControlPlane("https://198.51.100.1:8443");
  for (const char* bad : {"", "not a url", "198.51.100.1:8443", "https://", "https://:8443", "https:///path",
                          "https://198.51.100.1:+8443", "https://198.51.100.1:84x3", "https://[2001:db8::7",
                          "https://bad host:8443", "https://h\n:8443", "1https://h"}) {
    SetControlPlane(bad);
    EXPECT_EQ(controlPlanePermits(), (Endpoints{{"198.51.100.1", 8443}})) << bad;
  }
  EXPECT_FALSE(fs::exists(fs::path(dir_) / "controlplane.json")) << "an IP host writes no cache file";
}

// Walks one list through its life: resolved, written to the file, reused when a lookup fails, and
// read back after a reset that stands for a new process.
TEST_F(ControlPlaneTest, ResolvedAddressesBecomeTheCacheAndTheFile) {
  Answer({"203.0.113.7", "2001:db8::7"});
  SetControlPlane("https://api.example:8443");
  EXPECT_EQ(controlPlanePermits(), (Endpoints{{"203.0.113.7", 8443}, {"2001:db8::7", 8443}}));
  EXPECT_EQ(asked_host_, "api.example");
  EXPECT_EQ(asked_limit_, std::chrono::seconds(3));
  EXPECT_EQ(ControlPlaneCache(), (Texts{"203.0.113.7:8443", "[2001:db8::7]:8443"}));
  EXPECT_EQ(CacheFile(), R"([{"ip":"203.0.113.7","port":8443},{"ip":"2001:db8::7","port":8443}])");
  struct stat st {};
  ASSERT_EQ(stat((dir_ + "/controlplane.json").c_str(), &st), 0);
  // The mask keeps the permission bits with setuid, setgid and sticky, and drops the file type
  // that st_mode also carries.
  EXPECT_EQ(st.st_mode & 07777, 0600u);

  // A failed resolution falls back to the last good addresses.
  Answer({});
  EXPECT_EQ(controlPlanePermits(), (Endpoints{{"203.0.113.7", 8443}, {"2001:db8::7", 8443}}));

  // A new process finds them in the file without resolving anything.
  ResetControlPlaneForTesting();
  // No host is set yet and memory is empty, so this answer can come from the file alone.
  EXPECT_EQ(ControlPlaneCache(), (Texts{"203.0.113.7:8443", "[2001:db8::7]:8443"}));
  // The reset removed the scripted resolver, so the failing one is installed again before anything
  // resolves.
  Answer({});
  SetControlPlane("https://api.example:8443");
  EXPECT_EQ(ControlPlaneCache(), (Texts{"203.0.113.7:8443", "[2001:db8::7]:8443"}));
  EXPECT_EQ(controlPlanePermits(), (Endpoints{{"203.0.113.7", 8443}, {"2001:db8::7", 8443}}));
}

// With no cache file and no earlier success there is nothing to fall back on, so both lists are
// empty instead of holding a guess.
TEST_F(ControlPlaneTest, FailedResolutionWithNothingCachedPermitsNothing) {
  Answer({});
  SetControlPlane("https://api.example");
  EXPECT_TRUE(controlPlanePermits().empty());
  EXPECT_TRUE(ControlPlaneCache().empty());
}

// Saving returns early for a non-zero uid, yet the in-memory cache is still replaced, so the
// dialer keeps its fallback within this process.
TEST_F(ControlPlaneTest, WithoutRootTheCacheStaysInMemory) {
  SetEffectiveUidForTesting(1000);
  SetControlPlane("https://api.example:8443");
  EXPECT_EQ(controlPlanePermits(), (Endpoints{{"203.0.113.7", 8443}}));
  EXPECT_EQ(ControlPlaneCache(), (Texts{"203.0.113.7:8443"}));
  EXPECT_FALSE(fs::exists(fs::path(dir_) / "controlplane.json"));
}

// Of the five entries two survive: the second has an empty address, the third has port 0 and the
// last has no "ip" at all. They are skipped one by one, unlike malformed entries, which void the
// list.
TEST_F(ControlPlaneTest, CacheListSkipsEntriesWithoutAddressOrPort) {
  PutCacheFile(R"([{"ip":"203.0.113.7","port":8443},{"ip":"","port":8443},{"ip":"2001:0db8::0007","port":0},)"
               R"({"ip":"2001:db8::8","port":443},{"port":1}])");
  EXPECT_EQ(ControlPlaneCache(), (Texts{"203.0.113.7:8443", "[2001:db8::8]:443"}));
}

// Covers broken JSON, a top level that is not an array, a port given as a string, a bad address, a
// port of 70000, an entry that is not an object and text after the array. No reset is needed
// between cases, since ControlPlaneCache does not keep what it reads from the file.
TEST_F(ControlPlaneTest, DamagedCacheFileCountsAsEmpty) {
  for (const char* bad : {"", "[", "{}", "null", R"([{"ip":"203.0.113.7","port":"8443"}])",
                          R"([{"ip":"nope","port":1}])", R"([{"ip":"203.0.113.7","port":70000}])",
                          R"(["203.0.113.7:8443"])", R"([{"ip":"203.0.113.7","port":8443}] x)"}) {
    SCOPED_TRACE(bad);
    PutCacheFile(bad);
    EXPECT_TRUE(loadControlPlaneCache().empty());
    EXPECT_TRUE(ControlPlaneCache().empty());
  }
}

// An IPv4-mapped IPv6 address becomes plain IPv4, so both spellings compare equal. Brackets, zone
// names, surrounding spaces and octets with a leading zero are refused.
TEST(Resolve, CanonicalAddressText) {
  EXPECT_EQ(canonicalIP("203.0.113.7"), "203.0.113.7");
  EXPECT_EQ(canonicalIP("2001:DB8:0:0::7"), "2001:db8::7");
  EXPECT_EQ(canonicalIP("::ffff:203.0.113.7"), "203.0.113.7");
  for (const char* bad : {"", "203.0.113", "203.0.113.07", " 203.0.113.7", "[::1]", "fe80::1%eth0", "host"}) {
    EXPECT_FALSE(canonicalIP(bad)) << bad;
  }
}

TEST(Resolve, LookupAnswersAndFailures) {
  struct Case {
    const char* name;
    core::LookupAnswer answer;
    bool held;         // answers only after the limit
    std::string want;  // the addresses, or the error
  };
  const Case cases[] = {
      {"canonical texts, each once", core::Found({"203.0.113.9", "::ffff:203.0.113.9", "2001:DB8::9"}), false,
       "203.0.113.9 2001:db8::9"},
      {"not answered within the limit", core::Found({"203.0.113.9"}), true, "lookup slow.example: timed out"},
      {"no such name", {.rc = EAI_NONAME}, false, std::string("lookup slow.example: ") + ::gai_strerror(EAI_NONAME)},
      {"no addresses is a failure, not an empty success", {}, false, "lookup slow.example: no addresses"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    core::LookupInPlace lookup(c.answer, c.held);
    // Far off unless the lookup is held: only a held one ends at the limit.
    auto r = ResolveHost("slow.example", c.held ? std::chrono::milliseconds(50) : std::chrono::milliseconds(30000));
    // Addresses are joined with spaces and errors give their message, so a single comparison
    // checks both outcomes.
    std::string got;
    if (r) {
      for (const auto& t : *r) got += (got.empty() ? "" : " ") + t;
    } else {
      got = r.error().Message();
    }
    EXPECT_EQ(got, c.want);
  }
}

TEST(Resolve, SystemResolverAnswersForNumericHost) {
  // Numeric hosts need no name server, so this stays on the machine.
  auto r = ResolveHost("127.0.0.1", std::chrono::seconds(3));
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_EQ(*r, (Texts{"127.0.0.1"}));
  auto v6 = ResolveHost("::1", std::chrono::seconds(3));
  ASSERT_TRUE(v6) << v6.error().Message();
  EXPECT_EQ(*v6, (Texts{"::1"}));
}

}  // namespace
}  // namespace veltra::tunnel
