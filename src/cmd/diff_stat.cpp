// The summary of a comparison for people, in the manner of a version control's diffstat.
#include "cmd/diff_stat.h"

#include <algorithm>
#include <string>

namespace kelpo::cmd {

namespace {

constexpr size_t kBarWidth = 40;

// `count` marks of `total`, scaled so that `largest` takes the bar's width; never none for a
// count above zero.
size_t Marks(size_t count, size_t largest) {
  if (count == 0 || largest <= kBarWidth) return count;
  return std::max<size_t>(1, count * kBarWidth / largest);
}

std::string Plural(size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

void WriteDiffStat(const atproto::RepoDiff& diff, std::ostream& out) {
  const std::vector<atproto::CollectionChanges> collections = diff.ByCollection();
  if (collections.empty()) {
    out << "no changes\n";
    return;
  }
  size_t nameWidth = 0;
  size_t largest = 0;
  for (const auto& c : collections) {
    nameWidth = std::max(nameWidth, c.nsid.size());
    largest = std::max(largest, c.created + c.updated + c.deleted);
  }
  const size_t countWidth = std::to_string(largest).size();
  size_t created = 0, updated = 0, deleted = 0;
  for (const auto& c : collections) {
    const std::string count = std::to_string(c.created + c.updated + c.deleted);
    out << ' ' << c.nsid << std::string(nameWidth - c.nsid.size(), ' ') << " | "
        << std::string(countWidth - count.size(), ' ') << count << ' '
        << std::string(Marks(c.created, largest), '+') << std::string(Marks(c.updated, largest), '~')
        << std::string(Marks(c.deleted, largest), '-') << '\n';
    created += c.created;
    updated += c.updated;
    deleted += c.deleted;
  }
  out << ' ' << Plural(collections.size(), "collection", "collections") << " changed, "
      << created << " created (+), " << updated << " updated (~), " << deleted
      << " deleted (-)\n";
}

}  // namespace kelpo::cmd
