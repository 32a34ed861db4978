// TXT lookups through glibc's resolver and the parsing of their answers.
#include "atproto/identity/dns.h"

#include <arpa/nameser.h>
#include <netdb.h>
#include <netinet/in.h>
#include <resolv.h>

#include <cstring>

namespace kelpo::atproto {
namespace {

// Holds no fields: a lookup opens, uses and closes its own resolver state, so calls share nothing
// through this object.
class SystemTxtResolver final : public TxtResolver {
 public:
  Result<std::vector<std::string>> LookupTXT(const std::string& name) override {
    struct __res_state state;
    // res_ninit expects zeroed memory, so the clearing has to come first.
    std::memset(&state, 0, sizeof state);
    if (res_ninit(&state) != 0) {
      return Fail(ErrorKind::Unreachable, "DNS lookup of " + name + ": resolver unavailable");
    }
    std::vector<uint8_t> answer(kMaxDnsAnswerBytes);
    int length = res_nquery(&state, name.c_str(), ns_c_in, ns_t_txt, answer.data(),
                            static_cast<int>(answer.size()));
    // The error code lives in the state, so it is copied out before res_nclose ends that state's
    // use.
    int herr = state.res_h_errno;
    res_nclose(&state);
    if (length < 0) {
      // A missing name and a name without TXT records are answers, not failures; the empty list
      // lets ResolveHandleDNS report NotFound.
      switch (herr) {
        case HOST_NOT_FOUND:
        case NO_DATA:
          return std::vector<std::string>{};
        case TRY_AGAIN:
          return Fail(ErrorKind::Unreachable,
                      "DNS lookup of " + name + ": no answer from the name server");
        default:
          return Fail("DNS lookup of " + name + ": " + hstrerror(herr));
      }
    }
    // res_nquery may report the full length of an answer that did not fit, so this check also
    // keeps the span below inside the buffer.
    if (static_cast<size_t>(length) >= answer.size()) {
      return Fail(ErrorKind::CheckFailed, "DNS lookup of " + name + ": answer exceeds " +
                  std::to_string(kMaxDnsAnswerBytes) + " bytes");
    }
    auto values = ParseTxtAnswer(std::span<const uint8_t>(answer.data(), length));
    if (!values) return Wrap("DNS lookup of " + name, values.error());
    return values;
  }
};

}  // namespace

Result<std::vector<std::string>> ParseTxtAnswer(std::span<const uint8_t> message) {
  if (message.size() > kMaxDnsAnswerBytes) {
    return Fail(ErrorKind::CheckFailed,
                "answer exceeds " + std::to_string(kMaxDnsAnswerBytes) + " bytes");
  }
  ns_msg msg;
  if (ns_initparse(message.data(), static_cast<int>(message.size()), &msg) < 0) {
    return Fail(ErrorKind::InvalidInput, "malformed DNS answer");
  }
  // A partial record list could hide a second did= value and so a conflict, hence the refusal.
  if (ns_msg_getflag(msg, ns_f_tc)) return Fail(ErrorKind::InvalidInput, "DNS answer was truncated");
  std::vector<std::string> values;
  int count = ns_msg_count(msg, ns_s_an);
  for (int i = 0; i < count; ++i) {
    ns_rr rr;
    if (ns_parserr(&msg, ns_s_an, i, &rr) < 0) return Fail(ErrorKind::InvalidInput, "malformed DNS answer");
    // The answer section may also carry other types, such as the CNAME records that led here.
    if (ns_rr_type(rr) != ns_t_txt || ns_rr_class(rr) != ns_c_in) continue;
    const uint8_t* data = ns_rr_rdata(rr);
    size_t size = ns_rr_rdlen(rr);
    std::string value;
    size_t pos = 0;
    while (pos < size) {
      size_t part = data[pos];
      // A length byte precedes each string. Data 3 a b c 2 d e has size 7: 0+1+3=4 fits, then
      // 4+1+2=7 fits, giving "abcde". A second length of 3 would reach 8 and fail the whole
      // answer.
      if (pos + 1 + part > size) return Fail(ErrorKind::InvalidInput, "malformed TXT record");
      value.append(reinterpret_cast<const char*>(data + pos + 1), part);
      pos += 1 + part;
    }
    values.push_back(std::move(value));
  }
  return values;
}

std::shared_ptr<TxtResolver> NewSystemTxtResolver() {
  return std::make_shared<SystemTxtResolver>();
}

}  // namespace kelpo::atproto
