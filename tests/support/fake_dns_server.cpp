// The test name server: one thread reading queries and writing answers.
#include "support/fake_dns_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <optional>
#include <stdexcept>

namespace kelpo::testing {
namespace {

using Bytes = std::vector<uint8_t>;

// Answers TXT questions over UDP on the loopback address, writing the DNS messages byte by byte in
// network order. The constructor binds the socket before it starts the thread running Serve, which
// parses a query, records it, looks up the name and sends what the current turn asks for. Tests
// call the setters and counters from their own thread, so the records and logs are guarded by mu_,
// while the turn, the stop flag and the query count are atomics.
void PutU16(Bytes& out, uint16_t v) {
  out.push_back(uint8_t(v >> 8));
  out.push_back(uint8_t(v & 0xff));
}

void PutU32(Bytes& out, uint32_t v) {
  PutU16(out, uint16_t(v >> 16));
  PutU16(out, uint16_t(v & 0xffff));
}

// The question's name (lower case) and the end of the question section; false for a query
// this server does not read.
bool ReadQuestion(const Bytes& q, std::string& name, size_t& end) {
  if (q.size() < 12) return false;
  size_t pos = 12;
  name.clear();
  while (pos < q.size() && q[pos] != 0) {
    const size_t length = q[pos];
    // A length byte above 63 is not a plain label (compression pointers have the top two bits
    // set), and a label must end inside the datagram.
    if (length > 63 || pos + 1 + length > q.size()) return false;
    if (!name.empty()) name += '.';
    for (size_t i = 0; i < length; ++i) name += char(std::tolower(q[pos + 1 + i]));
    pos += 1 + length;
  }
  // For the name "a.b" the labels fill bytes 12 to 15, the root label is byte 16 and end is 21. A
  // name that runs out without its zero byte fails here too.
  if (pos + 5 > q.size()) return false;
  end = pos + 5;  // the root label, type and class
  return true;
}

// The TXT record's data: the value in character-strings of at most 255 bytes.
Bytes TxtData(const std::string& value) {
  Bytes data;
  size_t pos = 0;
  // The body runs at least once, so an empty value still gives one zero-length string. A value of
  // 300 bytes becomes strings of 255 and 45, 302 bytes of data in all.
  do {
    const size_t part = std::min<size_t>(255, value.size() - pos);
    data.push_back(uint8_t(part));
    data.insert(data.end(), value.begin() + pos, value.begin() + pos + part);
    pos += part;
  } while (pos < value.size());
  return data;
}

Bytes Answer(const Bytes& query, size_t questionEnd, const std::vector<std::string>* values,
             uint16_t extraFlags = 0) {
  Bytes out(query.begin(), query.begin() + 2);  // the id
  // A null `values` gives rcode 3, no such name; a list that is set but empty gives rcode 0 with
  // no answers.
  PutU16(out, uint16_t(0x8180 | extraFlags | (values ? 0 : 3)));  // answer, RD, RA, rcode
  PutU16(out, 1);
  PutU16(out, uint16_t(values ? values->size() : 0));
  PutU16(out, 0);
  PutU16(out, 0);
  // Only the question is echoed; whatever followed it in the query is left out, which agrees with
  // the zero counts above.
  out.insert(out.end(), query.begin() + 12, query.begin() + questionEnd);
  if (values) {
    for (const auto& v : *values) {
      // A compression pointer: the top two bits mark it, and the rest is offset 12, where the
      // echoed name begins.
      PutU16(out, 0xc00c);  // the question's name
      PutU16(out, 16);
      PutU16(out, 1);
      PutU32(out, 60);
      Bytes data = TxtData(v);
      PutU16(out, uint16_t(data.size()));
      out.insert(out.end(), data.begin(), data.end());
    }
  }
  return out;
}

}  // namespace

FakeDnsServer::FakeDnsServer() {
  fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel pick a free port, which getsockname then reads back.
  addr.sin_port = 0;
  socklen_t length = sizeof addr;
  if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &length) != 0) {
    throw std::runtime_error("test name server: no socket");
  }
  port_ = ntohs(addr.sin_port);
  thread_ = std::thread([this] { Serve(); });
}

FakeDnsServer::~FakeDnsServer() {
  // Serve sees the flag within one poll timeout of about 20 ms. The socket is closed only after
  // the join, since the thread still uses it until then.
  stop_ = true;
  thread_.join();
  ::close(fd_);
}

std::string FakeDnsServer::Address() const { return "127.0.0.1:" + std::to_string(port_); }

void FakeDnsServer::SetTxt(const std::string& name, std::vector<std::string> values) {
  std::string lower = name;
  std::ranges::transform(lower, lower.begin(), [](unsigned char c) { return std::tolower(c); });
  std::lock_guard lock(mu_);
  records_[lower] = std::move(values);
}

int FakeDnsServer::Lookups() const {
  std::lock_guard lock(mu_);
  return int(lookups_.size());
}

std::vector<std::string> FakeDnsServer::AskedNames() const {
  std::lock_guard lock(mu_);
  return asked_;
}

void FakeDnsServer::Serve() {
  Bytes query(4096);
  while (!stop_) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, 20) <= 0) continue;
    sockaddr_in peer{};
    socklen_t peerLength = sizeof peer;
    const ssize_t n = ::recvfrom(fd_, query.data(), query.size(), 0,
                                 reinterpret_cast<sockaddr*>(&peer), &peerLength);
    if (n <= 0) continue;
    Bytes q(query.begin(), query.begin() + n);
    std::string name;
    size_t end = 0;
    if (!ReadQuestion(q, name, end)) continue;
    std::optional<std::vector<std::string>> values;
    {
      std::lock_guard lock(mu_);
      asked_.push_back(name);
      // The key is the 16-bit query id with the name, so a resent query with the same id adds
      // nothing to the set.
      lookups_.emplace((q[0] << 8) | q[1], name);
      if (auto it = records_.find(name); it != records_.end()) values = it->second;
    }
    // Counted after the name is recorded and before the answer goes out, so a client holding its
    // answer finds its query in both.
    ++queries_;
    auto send = [&](const Bytes& b) {
      (void)::sendto(fd_, b.data(), b.size(), 0, reinterpret_cast<sockaddr*>(&peer), peerLength);
    };
    const std::vector<std::string>* found = values ? &*values : nullptr;
    switch (turn_.load()) {
      case Turn::Answer:
        send(Answer(q, end, found));
        break;
      case Turn::Silent:
        break;
      case Turn::Malformed: {
        Bytes b = Answer(q, end, nullptr);
        b[3] = 0x80;  // no error, and ...
        b[7] = 5;     // ... five answers that are not there
        send(b);
        break;
      }
      case Turn::Huge: {
        // Each record takes 12 bytes of fixed fields, a length byte and 200 characters: 213 bytes,
        // or 21300 for the hundred.
        const std::vector<std::string> many(100, std::string(200, 'x'));
        send(Answer(q, end, &many));
        break;
      }
      case Turn::StrayFirst: {
        const std::vector<std::string> lie{"did=did:plc:straystraystraystray2222"};
        Bytes stray = Answer(q, end, &lie);
        // Flipping all bits of one id byte makes the id differ from the query's whatever it was.
        stray[0] ^= 0xff;
        send(stray);
        send(Answer(q, end, found));
        break;
      }
      case Turn::Truncated:
        send(Answer(q, end, found, 0x0200));
        break;
    }
  }
}

}  // namespace kelpo::testing
