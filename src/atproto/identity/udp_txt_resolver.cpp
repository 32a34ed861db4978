// TXT queries over UDP to one configured name server.
#include "atproto/identity/udp_txt_resolver.h"

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <random>
#include <vector>

#include "core/file.h"

namespace kelpo::atproto {
namespace {

// Builds a DNS question for TXT records, sends it over a connected UDP socket and waits for the
// matching reply. LookupTXT passes the name to Lookup and adds it to the error text. Lookup
// encodes the question with TxtQuery, repeats it until a reply or the deadline comes, and hands a
// good reply to ParseTxtAnswer. Each lookup has its own socket, id and buffer, and the members are
// only read after construction, so lookups share no changing state. ParseDnsServer and
// DnsServerAddress::Text convert a server address from and to text.
constexpr uint16_t kTypeTxt = 16;
constexpr uint16_t kClassIn = 1;

// High byte first, the byte order of DNS: 0x0100 is appended as 01 00.
void PutU16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(uint8_t(v >> 8));
  out.push_back(uint8_t(v & 0xff));
}

// The query message for the TXT records of `name`, or an error for a name DNS cannot carry.
Result<std::vector<uint8_t>> TxtQuery(std::string_view name, uint16_t id) {
  std::vector<uint8_t> q;
  PutU16(q, id);
  PutU16(q, 0x0100);  // a standard query, recursion desired
  PutU16(q, 1);       // one question
  // The answer, authority and additional counts are zero, which completes the 12-byte header.
  PutU16(q, 0);
  PutU16(q, 0);
  PutU16(q, 0);
  // Only one final dot is dropped, so "example.com." and "example.com" ask the same question,
  // while "." becomes empty and is refused.
  if (!name.empty() && name.back() == '.') name.remove_suffix(1);
  if (name.empty() || name.size() > 253) return Fail(ErrorKind::InvalidInput, "not a DNS name");
  size_t start = 0;
  // The "<=" matters: "a.." is cut to "a.", and the extra pass at the end finds an empty label and
  // refuses it. After a proper last label start is size + 1, which ends the loop.
  while (start <= name.size()) {
    size_t end = name.find('.', start);
    if (end == std::string_view::npos) end = name.size();
    const size_t length = end - start;
    // A label's length byte has six usable bits, since the top two mark compression, hence 63.
    if (length == 0 || length > 63) return Fail(ErrorKind::InvalidInput, "not a DNS name");
    // "a.bc" is written as 1 'a' 2 'b' 'c', and the zero byte after the loop ends the name.
    q.push_back(uint8_t(length));
    q.insert(q.end(), name.begin() + start, name.begin() + end);
    start = end + 1;
  }
  q.push_back(0);
  PutU16(q, kTypeTxt);
  PutU16(q, kClassIn);
  return q;
}

class UdpTxtResolver final : public TxtResolver {
 public:
  // A zero or negative timeout becomes kMaxDnsWait, so the deadline in Lookup lies ahead when its
  // loop starts.
  UdpTxtResolver(DnsServerAddress server, std::chrono::milliseconds timeout)
      : server_(std::move(server)),
        timeout_(timeout.count() > 0 ? timeout : std::chrono::milliseconds(kMaxDnsWait)) {}

  Result<std::vector<std::string>> LookupTXT(const std::string& name) override {
    auto values = Lookup(name);
    if (!values) return Wrap("DNS lookup of " + name, values.error());
    return values;
  }

 private:
  Result<std::vector<std::string>> Lookup(const std::string& name) {
    std::random_device random;
    const uint16_t id = uint16_t(random());
    auto query = TxtQuery(name, id);
    // A bad name fails here, before any socket is opened.
    if (!query) return std::unexpected(query.error());

    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_DGRAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const std::string port = std::to_string(server_.port);
    if (int rc = ::getaddrinfo(server_.host.c_str(), port.c_str(), &hints, &found); rc != 0) {
      return Fail(ErrorKind::Unreachable,
                  "name server " + server_.Text() + ": " + ::gai_strerror(rc));
    }
    // Only the first address found is used.
    UniqueFd fd(::socket(found->ai_family, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    // Connected: the kernel passes on datagrams of this peer only.
    const bool connected = fd.Valid() && ::connect(fd.Get(), found->ai_addr, found->ai_addrlen) == 0;
    // Saved before freeaddrinfo, which may change errno. When socket() failed, connect is skipped
    // and this is the error of socket().
    const int err = errno;
    ::freeaddrinfo(found);
    if (!connected) {
      return Fail(ErrorKind::Unreachable, "name server " + server_.Text() + ": " + ErrnoText(err));
    }

    using Clock = std::chrono::steady_clock;
    // The steady clock keeps the wait right when the system time is changed.
    const auto deadline = Clock::now() + timeout_;
    // Due at once, so the first pass of the loop sends the query. With a timeout of 2500 ms and an
    // interval of 1000 ms, sends fall at about 0, 1000 and 2000 ms.
    auto resend = Clock::now();
    // One byte more than accepted, so that a larger answer shows.
    std::vector<uint8_t> answer(kMaxDnsAnswerBytes + 1);
    while (true) {
      const auto now = Clock::now();
      if (now >= deadline) break;
      if (now >= resend) {
        // A send that fails (nothing listens: ICMP refused) is retried like a lost answer.
        (void)::send(fd.Get(), query->data(), query->size(), MSG_NOSIGNAL);
        resend = now + kDnsResendInterval;
      }
      const auto wake = std::min(deadline, resend);
      // The cast rounds down, so 0.4 ms left would give 0 and poll would return at once, over and
      // over. Adding 1 makes it wait at least 1 ms.
      const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(wake - now).count() + 1;
      pollfd p{fd.Get(), POLLIN, 0};
      // A timeout and an interrupted poll both go back to the top, where the clock decides between
      // sending again and giving up.
      if (::poll(&p, 1, int(wait)) <= 0) continue;
      const ssize_t n = ::recv(fd.Get(), answer.data(), answer.size(), 0);
      // poll also wakes for a pending socket error, though only POLLIN was asked for, and recv
      // then reports it.
      if (n < 0 && errno == ECONNREFUSED) {
        // The host said nothing listens there: no use waiting.
        return Fail(ErrorKind::Unreachable, "no name server at " + server_.Text() + " (connection refused)");
      }
      if (n < 0) continue;
      if (size_t(n) > kMaxDnsAnswerBytes) {
        return Fail(ErrorKind::CheckFailed,
                    "answer exceeds " + std::to_string(kMaxDnsAnswerBytes) + " bytes");
      }
      // Not an answer to this query: ignored, as a stray or spoofed datagram.
      if (n < 12 || answer[0] != uint8_t(id >> 8) || answer[1] != uint8_t(id & 0xff) ||
          (answer[2] & 0x80) == 0) {
        // Neither deadline nor resend moves, so stray datagrams cannot prolong the lookup.
        continue;
      }
      // The code is the low four bits of the fourth byte: 0x83 gives 3, the high bit being another
      // flag.
      const int rcode = answer[3] & 0x0f;
      if (rcode == 3) return std::vector<std::string>{};  // no such name
      if (rcode == 2) return Fail("server failure");
      if (rcode != 0) return Fail("answer code " + std::to_string(rcode));
      return ParseTxtAnswer(std::span<const uint8_t>(answer.data(), size_t(n)));
    }
    return Fail(ErrorKind::Unreachable, "no answer from the name server " + server_.Text());
  }

  DnsServerAddress server_;
  std::chrono::milliseconds timeout_;
};

}  // namespace

std::string DnsServerAddress::Text() const {
  // "::1" with port 53 gives "[::1]:53", which ParseDnsServer reads back; without brackets the
  // port would look like part of the address.
  const std::string h = host.find(':') != std::string::npos ? "[" + host + "]" : host;
  return h + ":" + std::to_string(port);
}

// "[::1]:5353" gives host "::1" and port 5353, while "ns.example" keeps the default port 53.
Result<DnsServerAddress> ParseDnsServer(std::string_view text) {
  auto bad = [] { return Fail(ErrorKind::InvalidInput, "expected host:port"); };
  DnsServerAddress out;
  std::string_view host = text;
  std::string_view port;
  if (text.starts_with('[')) {
    const size_t close = text.find(']');
    if (close == std::string_view::npos) return bad();
    host = text.substr(1, close - 1);
    std::string_view rest = text.substr(close + 1);
    if (!rest.empty()) {
      if (!rest.starts_with(':')) return bad();
      port = rest.substr(1);
      // A colon with nothing after it is refused, not read as the default port.
      if (port.empty()) return bad();
    }
  } else if (size_t colon = text.rfind(':'); colon != std::string_view::npos) {
    if (text.find(':') != colon) return bad();  // an IPv6 address needs its brackets
    host = text.substr(0, colon);
    port = text.substr(colon + 1);
    if (port.empty()) return bad();
  }
  if (host.empty()) return bad();
  for (char c : host) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '.' || c == '-' || c == ':' || c == '_';
    if (!ok) return bad();
  }
  if (!text.starts_with('[') && host.find(':') != std::string_view::npos) return bad();
  // Empty here means that no port was written, since "host:" was refused above.
  if (!port.empty()) {
    unsigned value = 0;
    auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
    // The end check refuses trailing text such as "53x", and ec reports a missing or overflowing
    // number.
    if (ec != std::errc() || end != port.data() + port.size() || value == 0 || value > 65535) {
      return bad();
    }
    out.port = uint16_t(value);
  }
  out.host = std::string(host);
  return out;
}

std::shared_ptr<TxtResolver> NewUdpTxtResolver(DnsServerAddress server,
                                               std::chrono::milliseconds timeout) {
  return std::make_shared<UdpTxtResolver>(std::move(server), timeout);
}

}  // namespace kelpo::atproto
