// TXT lookups sent straight to one name server over UDP, instead of the machine's resolver:
// for private networks, and for tests with a local server. Each query carries a random id;
// datagrams with another id, or from another peer, are ignored. A query is sent again while
// no answer has come, until the deadline.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "atproto/identity/dns.h"
#include "core/error.h"

namespace kelpo::atproto {

struct DnsServerAddress {
  std::string host;  // an IP address (IPv6 without brackets) or a host name
  uint16_t port = 53;

  // "host:port", with brackets around an IPv6 address.
  std::string Text() const;
};

// "host:port", "[v6-address]:port", or a bare host or IPv4 address (port 53). Errors:
// "expected host:port".
Result<DnsServerAddress> ParseDnsServer(std::string_view text);

// How long one lookup waits at most when no deadline is given.
inline constexpr std::chrono::seconds kMaxDnsWait{30};
// How long a query waits for its answer before it is sent again.
inline constexpr std::chrono::milliseconds kDnsResendInterval{1000};

// A resolver asking `server` only; each lookup ends after `timeout` (0: kMaxDnsWait) with
// "DNS lookup of <name>: no answer from the name server <host:port>" (Unreachable), or at
// once with "... no name server at <host:port> (connection refused)" when the host says
// nothing listens there. A name
// the server says does not exist gives an empty list; its other failures are errors
// ("... server failure", "... answer code <n>"); an answer is parsed as ParseTxtAnswer does.
std::shared_ptr<TxtResolver> NewUdpTxtResolver(DnsServerAddress server,
                                               std::chrono::milliseconds timeout);

}  // namespace kelpo::atproto
