/*
 * Reads a comma-separated list of subnets into Subnet records and tests client addresses against
 * them by their leading bits. IPv4-mapped IPv6 addresses are reduced to plain IPv4 on both sides,
 * entries while they are parsed and peers in allowed(), so the comparison itself only has to deal
 * with equal families.
 */
#include "apps/vexlink-ippd/access.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstring>

namespace ippd {
namespace {

// An IPv4 client is matched as IPv4 whatever socket it came on, so an entry
// in IPv4-mapped form (::ffff:a.b.c.d/N) is kept as the IPv4 entry it
// names. Below /96 it would reach past the mapped addresses: refused.
bool to_ipv4(Subnet& s) {
  in6_addr v6{};
  std::memcpy(&v6, s.address.data(), sizeof v6);
  if (!IN6_IS_ADDR_V4MAPPED(&v6)) return true;
  if (s.prefix < 96) return false;
  s.family = AF_INET;
  s.prefix -= 96;
  // The IPv4 address is the last four of the sixteen bytes. Moved to the front with the rest
  // zeroed, the entry looks just like one parsed from IPv4 text.
  std::memmove(s.address.data(), s.address.data() + 12, 4);
  std::fill(s.address.begin() + 4, s.address.end(), 0);
  return true;
}

// Null when text is a subnet; otherwise what is wrong with it.
const char* parse_subnet(const std::string& text, Subnet& s) {
  constexpr const char* kNoSubnet = "is no address or subnet (e.g. 192.168.10.0/24)";
  std::string addr = text, bits;
  if (auto slash = text.find('/'); slash != std::string::npos) {
    addr = text.substr(0, slash);
    bits = text.substr(slash + 1);
    // At most three digits reach std::stoi, so it cannot throw. A bare slash, a sign or a space is
    // refused here.
    if (bits.empty() || bits.size() > 3 ||
        bits.find_first_not_of("0123456789") != std::string::npos)
      return kNoSubnet;
  }
  if (inet_pton(AF_INET, addr.c_str(), s.address.data()) == 1) {
    s.family = AF_INET;
    s.prefix = 32;
  } else if (inet_pton(AF_INET6, addr.c_str(), s.address.data()) == 1) {
    s.family = AF_INET6;
    s.prefix = 128;
  } else {
    return kNoSubnet;
  }
  if (!bits.empty()) {
    int n = std::stoi(bits);
    // s.prefix still holds the full width of the family, 32 or 128, and so is the upper bound.
    if (n > s.prefix) return kNoSubnet;
    s.prefix = n;
  }
  if (s.family == AF_INET6 && !to_ipv4(s))
    return "is IPv4-mapped with a prefix below 96, which reaches past the IPv4 addresses: give "
           "the IPv4 clients in IPv4 form (e.g. 192.168.10.0/24)";
  return nullptr;
}

bool matches(const Subnet& s, int family, const unsigned char* a) {
  if (s.family != family) return false;
  // Whole bytes are compared first, then the leftover bits: /20 gives two bytes and 4 bits, mask
  // 0xf0 on the third byte. A full-length prefix leaves no rest and returns before a byte past the
  // address is read.
  int whole = s.prefix / 8, rest = s.prefix % 8;
  if (std::memcmp(s.address.data(), a, static_cast<size_t>(whole)) != 0) return false;
  if (!rest) return true;
  unsigned mask = (0xffu << (8 - rest)) & 0xffu;
  return (s.address[static_cast<size_t>(whole)] & mask) == (a[whole] & mask);
}

}  // namespace

bool parse_subnets(const std::string& text, std::vector<Subnet>& out, std::string* why) {
  // Collected apart, so out keeps its old content when a later item fails. Empty text or a
  // trailing comma yields an empty item, which is refused.
  std::vector<Subnet> list;
  size_t start = 0;
  for (;;) {
    size_t comma = text.find(',', start);
    std::string item = text.substr(start, comma == std::string::npos ? comma : comma - start);
    Subnet s;
    if (const char* wrong = parse_subnet(item, s)) {
      if (why) *why = "'" + item + "' " + wrong;
      return false;
    }
    list.push_back(s);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  out = std::move(list);
  return true;
}

std::vector<Subnet> loopback_subnets() {
  std::vector<Subnet> out;
  parse_subnets("127.0.0.0/8,::1", out, nullptr);
  return out;
}

bool allowed(const std::vector<Subnet>& subnets, const sockaddr_storage& peer) {
  int family = peer.ss_family;
  const unsigned char* a = nullptr;
  if (family == AF_INET) {
    a = reinterpret_cast<const unsigned char*>(
        &reinterpret_cast<const sockaddr_in*>(&peer)->sin_addr);
  } else if (family == AF_INET6) {
    const in6_addr& v6 = reinterpret_cast<const sockaddr_in6*>(&peer)->sin6_addr;
    a = v6.s6_addr;
    if (IN6_IS_ADDR_V4MAPPED(&v6)) {
      family = AF_INET;
      a += 12;
    }
  } else {
    // Peers of other families are refused, and so is everyone when the list is empty.
    return false;
  }
  for (const Subnet& s : subnets)
    if (matches(s, family, a)) return true;
  return false;
}

bool is_loopback_address(const std::string& address) {
  unsigned char a[16];
  // Only numeric addresses parse, so a host name such as localhost gives false.
  if (inet_pton(AF_INET, address.c_str(), a) == 1) return a[0] == 127;
  in6_addr v6{};
  if (inet_pton(AF_INET6, address.c_str(), &v6) == 1)
    return IN6_IS_ADDR_LOOPBACK(&v6) || (IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127);
  return false;
}

}  // namespace ippd
