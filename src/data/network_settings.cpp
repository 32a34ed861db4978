// Reading the network limits from the configuration.
#include "data/network_settings.h"

#include <charconv>
#include <string>

#include "platform/config/config_store.h"

namespace kelpo {
namespace {

// The key's whole number, or `fallback` when the key is unset or empty.
Result<uint64_t> ReadCount(const ConfigStore& config, const char* key, uint64_t fallback,
                           const char* unit) {
  const std::string text = config.GetString(key);
  if (text.empty()) return fallback;
  uint64_t value = 0;
  // from_chars accepts neither leading spaces nor a sign for an unsigned type, and reports a
  // number beyond 64 bits as an error.
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The end must be reached too: for "30s" parsing succeeds with 30 but stops at the "s", and the
  // setting is refused rather than cut short.
  if (ec != std::errc() || end != text.data() + text.size()) {
    return Fail("invalid " + std::string(key) + " setting \"" + text +
                "\": expected a whole number of " + unit);
  }
  return value;
}

}  // namespace

atproto::RepoDownloadOptions NetworkSettings::RepoDownload() const {
  atproto::RepoDownloadOptions options;
  options.maxBytes = maxRepoSize;
  options.minAverageRate = downloadMinRate;
  options.rateWindow = downloadRateWindow;
  return options;
}

Result<NetworkSettings> ReadNetworkSettings(const ConfigStore& config) {
  // Starts out with the built-in defaults, which also serve as the fallbacks below. The first bad
  // key ends the reading, so a caller gets either a full set of settings or an error.
  NetworkSettings s;
  auto timeout = ReadCount(config, "identity_timeout",
                           static_cast<uint64_t>(s.identityTimeout.count()), "seconds");
  if (!timeout) return std::unexpected(timeout.error());
  auto size = ReadCount(config, "max_repo_size", s.maxRepoSize, "bytes");
  if (!size) return std::unexpected(size.error());
  auto rate = ReadCount(config, "download_min_rate", s.downloadMinRate, "bytes per second");
  if (!rate) return std::unexpected(rate.error());
  auto window = ReadCount(config, "download_rate_window",
                          static_cast<uint64_t>(s.downloadRateWindow.count()), "seconds");
  if (!window) return std::unexpected(window.error());
  // Durations beyond a century are as good as none and would overflow the clocks.
  constexpr uint64_t kMaxSeconds = uint64_t{100} * 365 * 24 * 3600;
  // Both durations are tested while still unsigned, before the conversion to signed seconds. The
  // limit of 3,153,600,000 seconds is itself accepted; in nanoseconds it is about 3.15e18, which
  // fits a signed 64-bit count (about 9.22e18).
  if (*timeout > kMaxSeconds) return Fail("invalid identity_timeout setting: too large");
  if (*window > kMaxSeconds) return Fail("invalid download_rate_window setting: too large");
  s.identityTimeout = std::chrono::seconds(*timeout);
  s.maxRepoSize = *size;
  s.downloadMinRate = *rate;
  s.downloadRateWindow = std::chrono::seconds(*window);
  return s;
}

}  // namespace kelpo
