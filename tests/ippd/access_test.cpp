// Who may connect: subnets parsed from --allow and matched against client
// addresses, IPv4 clients on an IPv6 socket included; which listening
// addresses are loopback ones.
#include "apps/vexlink-ippd/access.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

sockaddr_storage peer(const std::string& text) {
  sockaddr_storage a{};
  // Both pointers view the same zeroed storage. Only the one matching the family set below is
  // meaningful.
  auto* v4 = reinterpret_cast<sockaddr_in*>(&a);
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&a);
  if (inet_pton(AF_INET, text.c_str(), &v4->sin_addr) == 1) {
    a.ss_family = AF_INET;
  } else {
    // EXPECT, not ASSERT: a gtest ASSERT returns without a value, which this function cannot do. A
    // mistyped address in a table still fails its test, with the text shown.
    EXPECT_EQ(inet_pton(AF_INET6, text.c_str(), &v6->sin6_addr), 1) << text;
    a.ss_family = AF_INET6;
  }
  return a;
}

TEST(IppdAccess, SubnetsMatchTheirAddressesOnly) {
  struct Case {
    const char* allow;
    const char* client;
    // The pairs sit on either side of a prefix boundary. A /25 fixes the top bit of the last byte,
    // so .127 (01111111) is in and .128 (10000000) is out. For mapped entries 96 bits go to the
    // ::ffff: part: /120 acts as an IPv4 /24 and /121 as a /25.
    bool allowed;
  } cases[] = {
      {"192.168.10.0/24", "192.168.10.77", true},
      {"192.168.10.0/24", "192.168.11.1", false},
      {"192.168.10.0/25", "192.168.10.127", true},
      {"192.168.10.0/25", "192.168.10.128", false},
      {"192.168.10.5", "192.168.10.5", true},
      {"192.168.10.5", "192.168.10.6", false},
      {"192.168.10.5,192.168.10.6", "192.168.10.6", true},
      {"0.0.0.0/0", "8.8.8.8", true},
      {"10.0.0.0/8", "::ffff:10.1.2.3", true},  // IPv4 on an IPv6 socket
      {"10.0.0.0/8", "::ffff:11.1.2.3", false},
      {"fd00::/8", "fd12::1", true},
      {"fd00::/8", "fe80::1", false},
      {"127.0.0.0/8,::1", "::1", true},
      {"127.0.0.0/8,::1", "127.0.0.1", true},
      {"127.0.0.0/8,::1", "192.168.1.1", false},
      // IPv4-mapped entries match what their IPv4 form matches.
      {"::ffff:192.168.1.0/120", "192.168.1.9", true},
      {"::ffff:192.168.1.0/120", "::ffff:192.168.1.9", true},
      {"::ffff:192.168.1.0/120", "192.168.2.9", false},
      {"::ffff:192.168.1.0/121", "192.168.1.127", true},
      {"::ffff:192.168.1.0/121", "192.168.1.128", false},
      {"::FFFF:192.168.1.5", "192.168.1.5", true},
      {"::ffff:c0a8:105", "192.168.1.5", true},
      {"::ffff:192.168.1.5", "192.168.1.6", false},
      {"::ffff:0.0.0.0/96", "8.8.8.8", true},
      {"::ffff:0.0.0.0/96", "fd00::1", false},
      {"::ffff:127.0.0.1", "::1", false},
  };
  for (const Case& c : cases) {
    std::vector<ippd::Subnet> subnets;
    std::string why;
    // A list that does not parse leaves nothing worth matching, so the test stops here.
    ASSERT_TRUE(ippd::parse_subnets(c.allow, subnets, &why)) << c.allow << ": " << why;
    EXPECT_EQ(ippd::allowed(subnets, peer(c.client)), c.allowed) << c.allow << " " << c.client;
  }
}

TEST(IppdAccess, BadSubnetsAreRefusedWithTheirText) {
  for (const char* bad : {"", "10.0.0.0/33", "10.0.0.0/", "10.0.0.0/x", "::1/129", "host.example",
                          "10.0.0.0/8,", "10.0.0.0/8,,10.1.0.0/16", "10.0.0.0/1000"}) {
    std::vector<ippd::Subnet> subnets = ippd::loopback_subnets();
    std::string why;
    EXPECT_FALSE(ippd::parse_subnets(bad, subnets, &why)) << bad;
    EXPECT_NE(why.find("is no address or subnet"), std::string::npos) << bad << ": " << why;
    EXPECT_EQ(subnets.size(), 2u) << "changed on failure: " << bad;
  }
}

TEST(IppdAccess, AnIpv4MappedEntryBelowNinetySixBitsIsRefusedNamingTheIpv4Form) {
  // One bit short of the 96 that mark an address as IPv4-mapped is already refused, while /96
  // itself is accepted above.
  for (const char* bad :
       {"::ffff:10.0.0.0/95", "::ffff:0.0.0.0/0", "10.0.0.0/8,::ffff:10.0.0.0/64"}) {
    std::vector<ippd::Subnet> subnets = ippd::loopback_subnets();
    std::string why;
    EXPECT_FALSE(ippd::parse_subnets(bad, subnets, &why)) << bad;
    EXPECT_NE(why.find("prefix below 96"), std::string::npos) << bad << ": " << why;
    EXPECT_NE(why.find("in IPv4 form (e.g. 192.168.10.0/24)"), std::string::npos) << why;
    EXPECT_EQ(subnets.size(), 2u) << "changed on failure: " << bad;
  }
}

TEST(IppdAccess, LoopbackListeningAddresses) {
  for (const char* a : {"127.0.0.1", "127.1.2.3", "::1", "::ffff:127.0.0.1"})
    EXPECT_TRUE(ippd::is_loopback_address(a)) << a;
  // The wildcard addresses listen on every interface, so they do not count as loopback. Neither
  // does the name "localhost": only numeric addresses pass.
  for (const char* a : {"0.0.0.0", "::", "192.168.10.1", "fe80::1", "localhost", ""})
    EXPECT_FALSE(ippd::is_loopback_address(a)) << a;
}

}  // namespace
