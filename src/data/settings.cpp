// Reading the settings from the configuration store, each key by its name in the table.
#include "data/settings.h"

#include <algorithm>
#include <charconv>
#include <initializer_list>
#include <string>

#include "atproto/identity/udp_txt_resolver.h"
#include "core/ascii_case.h"
#include "platform/config/config_store.h"

namespace kelpo {
namespace {

// Durations beyond a century are as good as none and would overflow the clocks.
constexpr uint64_t kMaxSeconds = uint64_t{100} * 365 * 24 * 3600;

// The key's whole number, or `fallback` when the key is unset or empty.
Result<uint64_t> ReadCount(const ConfigStore& config, const SettingKey& key, uint64_t fallback,
                           const char* unit) {
  // The store answers with an empty text for a list or a mapping too, so these also give the
  // fallback.
  const std::string text = config.GetString(key.name);
  if (text.empty()) return fallback;
  uint64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Parsing must use up the whole text: "30s" stops at the "s" and fails, as do "-5", " 30" and a
  // number beyond 64 bits.
  if (ec != std::errc() || end != text.data() + text.size()) {
    return Fail("invalid " + std::string(key.name) + " setting \"" + text +
                "\": expected a whole number of " + unit);
  }
  return value;
}

// The key's text, or `fallback` when it is unset or empty.
std::string ReadText(const ConfigStore& config, const SettingKey& key, std::string fallback) {
  std::string text = config.GetString(key.name);
  // An empty value in the configuration file therefore cannot blank a setting that has a default.
  return text.empty() ? fallback : text;
}

}  // namespace

Result<Settings> ReadSettings(const ConfigStore& config) {
  // Starts out with the member defaults, which are handed to the readers below as fallbacks. An
  // error at a later step drops the whole value, so a caller gets either complete settings or
  // none.
  Settings s;
  s.configDir = config.GetString(setting::kConfig.name);
  s.dataDir = config.GetString(setting::kData.name);
  s.debug = config.GetBool(setting::kDebug.name);
  s.vimMode = config.GetBool(setting::kVimMode.name);
  s.plcHost = ReadText(config, setting::kPlcHost, s.plcHost);
  s.handleResolver = config.GetString(setting::kHandleResolver.name);
  s.lexiconDirs = config.GetStringList(setting::kLexiconDirs.name);
  s.lexiconShippedDir = config.GetString(setting::kLexiconShippedDir.name);
  // In the order the checks always ran, so that the first bad key is the one named.
  auto timeout = ReadCount(config, setting::kIdentityTimeout,
                           static_cast<uint64_t>(s.identityTimeout.count()), "seconds");
  if (!timeout) return std::unexpected(timeout.error());
  auto size = ReadCount(config, setting::kMaxRepoSize, s.maxRepoSize, "bytes");
  if (!size) return std::unexpected(size.error());
  auto rate = ReadCount(config, setting::kDownloadMinRate, s.downloadMinRate, "bytes per second");
  if (!rate) return std::unexpected(rate.error());
  auto window = ReadCount(config, setting::kDownloadRateWindow,
                          static_cast<uint64_t>(s.downloadRateWindow.count()), "seconds");
  if (!window) return std::unexpected(window.error());
  auto parallel = ReadCount(config, setting::kBackupParallel, s.backupParallel, "downloads");
  if (!parallel) return std::unexpected(parallel.error());
  // Ranges are checked only once all five counts have parsed. With identity_timeout at 9999999999
  // (above the limit of 3153600000) and max_repo_size at "big", the error names max_repo_size.
  if (*timeout > kMaxSeconds) return Fail("invalid identity_timeout setting: too large");
  // Zero is refused here, while for the other four counts it passes. The upper bound also makes
  // the later narrowing to unsigned lossless.
  if (*parallel < 1 || *parallel > kMaxBackupParallel) {
    return Fail("invalid backup_parallel setting: expected 1 to " + std::to_string(kMaxBackupParallel));
  }
  if (*window > kMaxSeconds) return Fail("invalid download_rate_window setting: too large");
  // The conversion to seconds comes after the limit check, so the unsigned count fits the signed
  // duration.
  s.identityTimeout = std::chrono::seconds(*timeout);
  s.maxRepoSize = *size;
  s.downloadMinRate = *rate;
  s.downloadRateWindow = std::chrono::seconds(*window);
  const std::string resolution = config.GetString(setting::kLexiconResolution.name);
  // Compares the whole word without regard to ASCII case, so "OFF" and "No" match but "offline"
  // does not.
  auto is = [&](std::initializer_list<std::string_view> words) {
    return std::ranges::any_of(words, [&](std::string_view w) { return EqualsIgnoringAsciiCase(resolution, w); });
  };
  // Three outcomes: an "off" word clears the flag, an "on" word or an empty text leaves the
  // default of true, and other text fails.
  if (is({"off", "false", "no", "0"})) {
    s.lexiconResolution = false;
  } else if (!resolution.empty() && !is({"on", "true", "yes", "1"})) {
    return Fail("invalid lexicon_resolution setting \"" + resolution + "\": expected on or off");
  }
  s.dnsServer = config.GetString(setting::kDnsServer.name);
  // The parsed result serves only as a test; the setting keeps the text as given. Empty text skips
  // the test because it selects the system's resolver.
  if (!s.dnsServer.empty() && !atproto::ParseDnsServer(s.dnsServer)) {
    return Fail("invalid dns_server setting \"" + s.dnsServer + "\": expected host:port");
  }
  s.backupParallel = static_cast<unsigned>(*parallel);
  auto graphics = ParseGraphicsSetting(config.GetString(setting::kGraphics.name));
  // A bad graphics value is the last error that can be reported, since this check follows the
  // others.
  if (!graphics) return std::unexpected(graphics.error());
  s.graphics = *graphics;
  return s;
}

}  // namespace kelpo
