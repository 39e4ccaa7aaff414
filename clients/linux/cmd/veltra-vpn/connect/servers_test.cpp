#include "veltra-vpn/connect/servers.h"

#include <gtest/gtest.h>

namespace veltra::cmd {
namespace {

models::ServerInfo S(std::string id, std::string city, double load, bool online = true) {
  models::ServerInfo s;
  s.ID = std::move(id);
  s.City = std::move(city);
  s.Load = load;
  s.Online = online;
  return s;
}

ServerList Of(std::vector<models::ServerInfo> v) {
  return [v] { return core::Result<std::vector<models::ServerInfo>>(v); };
}
const ServerList kBroken = [] { return core::Result<std::vector<models::ServerInfo>>(core::Fail("HTTP 502")); };

TEST(Servers, LowestLoadSkipsOfflineAndKeepsTheFirstOfEquals) {
  auto list =
      Of({S("off", "Stockholm", 0.01, false), S("a", "Berlin", 0.2), S("b", "Zurich", 0.2), S("c", "Oslo", 0.5)});
  EXPECT_EQ(pickLowestLoadServer(list), (std::pair<std::string, std::string>{"a", "Berlin"}));
  // Zero load is a load like any other.
  EXPECT_EQ(pickLowestLoadServer(Of({S("a", "", 0.3), S("z", "", 0.0)})).first, "z");
  EXPECT_EQ(pickLowestLoadServer(Of({S("off", "x", 0.1, false)})), (std::pair<std::string, std::string>{}));
  EXPECT_EQ(pickLowestLoadServer(kBroken), (std::pair<std::string, std::string>{}));
}

TEST(Servers, FindIsExactAndIgnoresOnline) {
  auto list = Of({S("de-1", "Berlin", 0.2, false)});
  ASSERT_TRUE(findServerByID(list, "de-1"));
  EXPECT_FALSE(findServerByID(list, "DE-1"));
  EXPECT_FALSE(findServerByID(kBroken, "de-1"));
}

TEST(Servers, DisplayName) {
  auto list = Of({S("de-1", "Berlin", 0.2)});
  EXPECT_EQ(serverDisplayName(list, "de-1", "Frankfurt", ""), "Frankfurt [de-1]");
  EXPECT_EQ(serverDisplayName(list, "", "", "de-1"), "Berlin [de-1]");
  EXPECT_EQ(serverDisplayName(list, "", "", "xx-9"), "xx-9");
  EXPECT_EQ(serverDisplayName(kBroken, "", "", "de-1"), "de-1");
  EXPECT_EQ(serverDisplayName(list, "", "Paris", ""), "Paris");
}

}  // namespace
}  // namespace veltra::cmd
