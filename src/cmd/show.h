// The `show` sub-command: one record's value, named by its at:// URI or web address.
#pragma once

#include <string_view>

#include "cmd/root.h"
#include "core/error.h"

namespace kelpo::atproto {
struct AtUri;
}

namespace kelpo::cmd {

// Adds `show` to the root command.
void RegisterShow(CLI::App& root, Commands& commands);

// The record an address names: "at://<account>/<collection>/<rkey>" or a web address of a
// record. An address of an account or a collection is refused, saying what it names.
Result<atproto::AtUri> ParseRecordAddress(std::string_view text);

}  // namespace kelpo::cmd
