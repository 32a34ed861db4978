// Settings: the program's configuration as one typed value, read from the configuration
// store and checked in one step. The table of keys below is the one place where a key or
// its environment variable is named; everything else uses these names.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "atproto/identity/identity.h"
#include "atproto/net/xrpc.h"
#include "core/error.h"
#include "platform/terminal/graphics_form.h"

namespace kelpo {

class ConfigStore;

// The prefix of every environment variable: a key's variable is the prefix, "_" and the key
// in upper case (the store forms it).
inline constexpr std::string_view kSettingsEnvPrefix = "KELPO";

// One configuration key: its name as set and read (the store ignores case and writes it in
// lower case), its environment variable, and its default as text, as the README gives it
// (empty for none; the defaults of config and data depend on the configuration directory).
// The defaults themselves are Settings' initial values; a test holds the two together.
struct SettingKey {
  std::string_view name;
  std::string_view env;
  std::string_view fallback;
};

namespace setting {
inline constexpr SettingKey kConfig{"config", "KELPO_CONFIG", ""};
inline constexpr SettingKey kData{"data", "KELPO_DATA", ""};
inline constexpr SettingKey kDebug{"debug", "KELPO_DEBUG", "false"};
inline constexpr SettingKey kVimMode{"vimMode", "KELPO_VIMMODE", "false"};
inline constexpr SettingKey kPlcHost{"plc_host", "KELPO_PLC_HOST", "https://plc.directory"};
inline constexpr SettingKey kHandleResolver{"handle_resolver", "KELPO_HANDLE_RESOLVER", ""};
inline constexpr SettingKey kIdentityTimeout{"identity_timeout", "KELPO_IDENTITY_TIMEOUT", "30"};
inline constexpr SettingKey kMaxRepoSize{"max_repo_size", "KELPO_MAX_REPO_SIZE", "4294967296"};
inline constexpr SettingKey kDownloadMinRate{"download_min_rate", "KELPO_DOWNLOAD_MIN_RATE", "1024"};
inline constexpr SettingKey kDownloadRateWindow{"download_rate_window", "KELPO_DOWNLOAD_RATE_WINDOW",
                                                "60"};
inline constexpr SettingKey kLexiconDirs{"lexicon_dirs", "KELPO_LEXICON_DIRS", ""};
inline constexpr SettingKey kLexiconShippedDir{"lexicon_shipped_dir", "KELPO_LEXICON_SHIPPED_DIR", ""};
inline constexpr SettingKey kLexiconResolution{"lexicon_resolution", "KELPO_LEXICON_RESOLUTION", "on"};
inline constexpr SettingKey kDnsServer{"dns_server", "KELPO_DNS_SERVER", ""};
inline constexpr SettingKey kBackupParallel{"backup_parallel", "KELPO_BACKUP_PARALLEL", "4"};
inline constexpr SettingKey kGraphics{"graphics", "KELPO_GRAPHICS", "auto"};
}  // namespace setting

// Every key the program reads, in the order the README and the manual page list them.
inline constexpr std::array<SettingKey, 16> kSettingKeys{
    setting::kConfig,          setting::kData,         setting::kDebug,
    setting::kVimMode,         setting::kPlcHost,      setting::kIdentityTimeout,
    setting::kMaxRepoSize,     setting::kDownloadMinRate, setting::kDownloadRateWindow,
    setting::kHandleResolver,  setting::kLexiconDirs,  setting::kLexiconShippedDir,
    setting::kLexiconResolution, setting::kDnsServer,
    setting::kBackupParallel,
    setting::kGraphics,
};

struct Settings {
  std::string configDir;  // config: carried and written only
  std::string dataDir;    // data: where repositories and blobs are downloaded
  bool debug = false;     // debug: carried and written only
  bool vimMode = false;   // vimMode: j and k move in lists
  // plc_host: the PLC directory of did:plc accounts.
  std::string plcHost = std::string(atproto::kDefaultPlcHost);
  // handle_resolver: an XRPC service asked for handles DNS and HTTPS do not resolve (empty: none).
  std::string handleResolver;
  // identity_timeout: every identity request (DID document, well-known, PLC) ends within this
  // (0: never).
  std::chrono::seconds identityTimeout = atproto::kDefaultIdentityTimeout;
  // max_repo_size: repository downloads hold at most this many bytes (0: no limit) ...
  uint64_t maxRepoSize = atproto::kDefaultMaxRepoSize;
  // ... download_min_rate, download_rate_window: and downloads (repositories and blobs)
  // bring at least downloadMinRate bytes a second on average over each window (0: no rule).
  uint64_t downloadMinRate = atproto::kDefaultMinDownloadRate;
  std::chrono::seconds downloadRateWindow = atproto::kDefaultDownloadRateWindow;
  // lexicon_dirs: folders of lexicon documents read before the shipped ones, best first (a
  // list; the environment's text is split at ':').
  std::vector<std::string> lexiconDirs;
  // lexicon_shipped_dir: the folder of the shipped lexicons (empty: beside the program).
  std::string lexiconShippedDir;
  // lexicon_resolution: documents no folder has are looked up over the network ("off": never).
  bool lexiconResolution = true;
  // dns_server: the name server ("host:port") asked for TXT records (lexicon authorities and
  // handles); empty: the system's resolver.
  std::string dnsServer;
  // backup_parallel: how many blobs a backup downloads at once (1 to kMaxBackupParallel).
  unsigned backupParallel = 4;
  // graphics: how pictures are drawn (nullopt: auto, from the terminal's environment).
  std::optional<GraphicsForm> graphics;
};

inline constexpr unsigned kMaxBackupParallel = 32;

// The settings as `config` holds them now (its run-time values, environment, file and
// defaults). A value that is not a whole number fails with "invalid <key> setting
// \"<value>\": expected a whole number of <unit>"; a duration beyond a century with
// "invalid <key> setting: too large"; lexicon_resolution other than on/off (or true/false)
// with "invalid lexicon_resolution setting \"<value>\": expected on or off"; a dns_server
// that is no host:port with "invalid dns_server setting \"<value>\": expected host:port".
// An unset key keeps its default.
Result<Settings> ReadSettings(const ConfigStore& config);

}  // namespace kelpo
