// DNS TXT lookups behind a small interface, with the system resolver
// (res_nquery) as the real implementation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "core/error.h"

namespace kelpo::atproto {

// Answers larger than this are refused.
inline constexpr size_t kMaxDnsAnswerBytes = 16 * 1024;

class TxtResolver {
 public:
  virtual ~TxtResolver() = default;
  // The TXT values at `name`, each the join of its character-strings. A name
  // that does not exist or has no TXT records gives an empty list; a failed
  // lookup gives an error: Unreachable when no name server answered, InvalidInput for a
  // malformed answer, Other for a server failure.
  virtual Result<std::vector<std::string>> LookupTXT(const std::string& name) = 0;
};

// The resolver configured for this machine (resolv.conf).
std::shared_ptr<TxtResolver> NewSystemTxtResolver();

// The TXT values in the answer section of a DNS response message.
Result<std::vector<std::string>> ParseTxtAnswer(std::span<const uint8_t> message);

}  // namespace kelpo::atproto
