// Sep and Path: the application's path separator and the joining of path parts.
#pragma once

#include <array>
#include <span>
#include <string>
#include <string_view>

namespace kelpo {

inline constexpr std::string_view Sep = "/";

// Joins the parts with Sep between neighbours and nothing else: no cleaning, empty
// parts kept ("" and "data" give "/data"; "/a/" and "b" give "/a//b").
std::string JoinPath(std::span<const std::string_view> parts);

template <class... Parts>
std::string Path(const Parts&... parts) {
  const std::array<std::string_view, sizeof...(Parts)> list{std::string_view(parts)...};
  return JoinPath(list);
}

}  // namespace kelpo
