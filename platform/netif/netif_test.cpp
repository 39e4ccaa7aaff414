#include "platform/netif/netif.h"

#include <net/if.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

namespace veltra::platform::netif {
namespace {

TEST(NetifTest, Loopback) {
  const auto lo = SystemLookup("lo");
  ASSERT_TRUE(lo) << lo.error();
  EXPECT_TRUE(lo->Up());
  EXPECT_TRUE(lo->flags & IFF_LOOPBACK);
  EXPECT_EQ(lo->FirstIPv4(), "127.0.0.1");
  const auto missing = SystemLookup("veltra-none0");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "no network interface named veltra-none0");
}

TEST(NetifTest, IPv4Forms) {
  Address v4{.family = AF_INET, .bytes = {10, 7, 0, 2}};
  EXPECT_EQ(v4.IPv4(), "10.7.0.2");
  Address mapped{.family = AF_INET6, .bytes = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 192, 0, 2, 1}};
  EXPECT_EQ(mapped.IPv4(), "192.0.2.1");
  // Bytes 10 and 11 match the mapped form, but the leading 0xfd does not, so the whole 12-byte
  // prefix must be compared.
  Address v6{.family = AF_INET6, .bytes = {0xfd, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 192, 0, 2, 1}};
  EXPECT_EQ(v6.IPv4(), std::nullopt);
  const Interface only_v6{.name = "wg", .flags = IFF_UP, .addresses = {v6}};
  EXPECT_EQ(only_v6.FirstIPv4(), "");
  // v6 is skipped and mapped comes before v4, so list order decides.
  const Interface both{.name = "wg", .flags = IFF_UP, .addresses = {v6, mapped, v4}};
  EXPECT_EQ(both.FirstIPv4(), "192.0.2.1");
}

TEST(NetifTest, TheLookupCanBeReplaced) {
  {
    ScopedLookup fake([](std::string_view name) -> std::expected<Interface, std::string> {
      return Interface{.name = std::string(name), .flags = 0};
    });
    const auto i = Find("veltravpn0");
    ASSERT_TRUE(i);
    EXPECT_FALSE(i->Up());
  }
  EXPECT_FALSE(Find("veltra-none0"));  // the system's lookup again
}

}  // namespace
}  // namespace veltra::platform::netif
