// The fetch options a sub-command downloads with: what the download has to tell (an
// incremental download that did not work) goes to standard error, a line each, as the
// sub-commands' other messages for people do.
#pragma once

#include <ostream>

#include "data/models/pds_fetch.h"

namespace kelpo::cmd {

FetchOptions FetchTellingOn(std::ostream& err);

}  // namespace kelpo::cmd
