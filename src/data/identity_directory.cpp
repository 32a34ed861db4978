// Building the identity directory from the configuration.
#include "data/identity_directory.h"

#include "data/network_settings.h"
#include "platform/config/config_store.h"

namespace kelpo {

// Builds a new directory on each call from the configuration; the network settings are read first,
// and their error is returned unchanged before a directory exists.
Result<atproto::Directory> IdentityDirectory(const ConfigStore& config) {
  auto settings = ReadNetworkSettings(config);
  if (!settings) return std::unexpected(settings.error());
  return atproto::DefaultDirectory(config.GetString("plc_host"), settings->identityTimeout,
                                   config.GetString("handle_resolver"));
}

}  // namespace kelpo
