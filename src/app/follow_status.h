// The live state of a follow in a few words, for the listing's frame: "live · rev <rev> ·
// 08:44", "reconnecting in 8 s", and the like.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "data/live_follow.h"

namespace kelpo {

// The longest form of `state` that fits `room` cells, empty when none does:
// - live: "live · rev <rev> · <time>", then without the time, then "live" alone; the time is
//   the moment the rev (a TID) names, the time of the account's last commit, in the local
//   zone: "08:44" on the day of `wallNow`, "2024-11-19 08:44" on another (none for a rev that
//   is no TID);
// - waiting: "reconnecting in 8 s" or "downloading again in 8 s" (whole seconds left, rounded
//   up, from `steadyNow`), then "reconnecting" or "downloading again";
// - "connecting", "downloading".
std::string FollowStatusText(const FollowState& state, std::string_view rev,
                             std::chrono::steady_clock::time_point steadyNow,
                             std::chrono::system_clock::time_point wallNow, int64_t room);

}  // namespace kelpo
