// The follow's live state as words.
#include "app/follow_status.h"

#include <vector>

#include "atproto/identity/syntax.h"
#include "core/time_text.h"
#include "core/utf8.h"

namespace kelpo {

namespace {

// Spelled once and used twice in the longest live form. Its dot takes two bytes in UTF-8, which is
// why widths are not measured in bytes below.
constexpr std::string_view kSep = " · ";

// The time of the commit a rev names, shorter on the day of `now`.
std::string CommitTime(std::string_view rev, std::chrono::system_clock::time_point now) {
  auto tid = atproto::ParseTID(rev);
  if (!tid) return {};
  const std::string when = LocalTimeToMinute(tid->Time());
  const std::string today = LocalTimeToMinute(now);
  // In "2024-11-19 08:44" the first 10 characters are the date and the time starts at index 11.
  // The length is tested first because substr(11) throws on a text shorter than 11.
  if (when.size() > 11 && when.substr(0, 10) == today.substr(0, 10)) return when.substr(11);
  return when;
}

}  // namespace

std::string FollowStatusText(const FollowState& state, std::string_view rev,
                             std::chrono::steady_clock::time_point steadyNow,
                             std::chrono::system_clock::time_point wallNow, int64_t room) {
  std::vector<std::string> forms;  // longest first
  switch (state.phase) {
    case FollowState::Phase::Live: {
      if (!rev.empty()) {
        const std::string revText = "live" + std::string(kSep) + "rev " + std::string(rev);
        if (const std::string time = CommitTime(rev, wallNow); !time.empty()) {
          forms.push_back(revText + std::string(kSep) + time);
        }
        forms.push_back(revText);
      }
      forms.emplace_back("live");
      break;
    }
    case FollowState::Phase::Waiting: {
      const std::string what = state.retryIsDownload ? "downloading again" : "reconnecting";
      using namespace std::chrono;
      // Rounding up makes 7.2 s left read as 8. Once retryAt is reached this is 0 or less and the
      // countdown form is left out.
      const auto left = ceil<seconds>(state.retryAt - steadyNow).count();
      if (left > 0) forms.push_back(what + " in " + std::to_string(left) + " s");
      forms.push_back(what);
      break;
    }
    case FollowState::Phase::Connecting:
      forms.emplace_back("connecting");
      break;
    case FollowState::Phase::Downloading:
      forms.emplace_back("downloading");
      break;
  }
  for (const std::string& form : forms) {
    // The first form that fits wins, so the pushes above must go from long to short. "live · rev
    // x" counts as 12 characters here, not its 13 bytes.
    if (static_cast<int64_t>(DecodeUtf8(form).size()) <= room) return form;
  }
  return {};
}

}  // namespace kelpo
