// The identity directory as the configuration sets it up: the PLC directory (plc_host),
// the handle resolver service (handle_resolver, none unless set) and the identity
// request time limit (identity_timeout).
#pragma once

#include "atproto/identity/identity.h"
#include "core/error.h"

namespace kelpo {

class ConfigStore;

// A fresh directory; fails only for an invalid identity_timeout setting.
Result<atproto::Directory> IdentityDirectory(const ConfigStore& config);

}  // namespace kelpo
