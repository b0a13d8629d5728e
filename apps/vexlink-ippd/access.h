// Who may connect to the I++ DME server: subnets in CIDR form, matched
// against a client's address. The protocol itself has no authentication, so
// this list (and what stands in front of the server) is all there is.
#pragma once

#include <sys/socket.h>

#include <array>
#include <string>
#include <vector>

namespace ippd {

struct Subnet {
  int family = AF_INET;  // AF_INET or AF_INET6
  std::array<unsigned char, 16> address{};
  int prefix = 32;  // leading bits that must match
};

// "ADDR[/BITS][,ADDR[/BITS]...]" (IPv4 or IPv6; without BITS a single
// address). An IPv4-mapped entry (::ffff:192.168.10.0/120) is taken as its
// IPv4 form (192.168.10.0/24). On failure returns false and sets why.
bool parse_subnets(const std::string& text, std::vector<Subnet>& out, std::string* why);

// 127.0.0.0/8 and ::1.
std::vector<Subnet> loopback_subnets();

// Whether the address is in one of the subnets; an IPv4 client on an IPv6
// socket (::ffff:a.b.c.d) is matched as IPv4.
bool allowed(const std::vector<Subnet>& subnets, const sockaddr_storage& peer);

// Whether a numeric listening address is a loopback one (127.x.x.x, ::1).
bool is_loopback_address(const std::string& address);

}  // namespace ippd
