/*
 * Runs the look-ups against fixed in-memory lists and one list that fails, so no API client is
 * involved. Each test covers a normal answer and the empty or fallback result.
 */
#include "veltra-vpn/connect/servers.h"

#include <gtest/gtest.h>

#include "models/server_testing.h"
#include "veltra-vpn/connect/servers_testing.h"

namespace veltra::cmd {
namespace {

using models::testing::Server;

const ServerList kBroken = [] { return core::Result<std::vector<models::ServerInfo>>(core::Fail("HTTP 502")); };

TEST(Servers, LowestLoadSkipsOfflineAndKeepsTheFirstOfEquals) {
  // The offline server has the lowest load, 0.01, so a pick that ignored Online would return it.
  // Of the rest, "a" and "b" tie at 0.2 and "a" comes first.
  auto list = ServersOf({Server("off", {.city = "Stockholm", .load = 0.01, .online = false}),
                         Server("a", {.city = "Berlin", .load = 0.2}), Server("b", {.city = "Zurich", .load = 0.2}),
                         Server("c", {.city = "Oslo", .load = 0.5})});
  EXPECT_EQ(pickLowestLoadServer(list), (std::pair<std::string, std::string>{"a", "Berlin"}));
  // Zero load is a load like any other.
  EXPECT_EQ(pickLowestLoadServer(ServersOf({Server("a", {.load = 0.3}), Server("z", {.load = 0.0})})).first, "z");
  // With the only server offline no candidate is ever set, which gives the same empty pair as a
  // failed fetch.
  EXPECT_EQ(pickLowestLoadServer(ServersOf({Server("off", {.city = "x", .load = 0.1, .online = false})})),
            (std::pair<std::string, std::string>{}));
  EXPECT_EQ(pickLowestLoadServer(kBroken), (std::pair<std::string, std::string>{}));
}

TEST(Servers, FindIsExactAndIgnoresOnline) {
  auto list = ServersOf({Server("de-1", {.city = "Berlin", .load = 0.2, .online = false})});
  ASSERT_TRUE(findServerByID(list, "de-1"));
  EXPECT_FALSE(findServerByID(list, "DE-1"));
  EXPECT_FALSE(findServerByID(kBroken, "de-1"));
}

TEST(Servers, DisplayName) {
  auto list = ServersOf({Server("de-1", {.city = "Berlin", .load = 0.2})});
  EXPECT_EQ(serverDisplayName(list, "de-1", "Frankfurt", ""), "Frankfurt [de-1]");
  // The empty id gives way to the fallback, whose city then comes from the list.
  EXPECT_EQ(serverDisplayName(list, "", "", "de-1"), "Berlin [de-1]");
  EXPECT_EQ(serverDisplayName(list, "", "", "xx-9"), "xx-9");
  EXPECT_EQ(serverDisplayName(kBroken, "", "", "de-1"), "de-1");
  EXPECT_EQ(serverDisplayName(list, "", "Paris", ""), "Paris");
}

}  // namespace
}  // namespace veltra::cmd
