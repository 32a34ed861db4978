// FormatPrintf: printf-style formatting that is safe for any format and any arguments.
// Every argument is captured together with its kind, so a conversion that does not suit
// its argument, a missing or surplus argument or a stray '%' never fails or reads past
// the arguments; it is written into the text as a marker instead:
//   "%!d(string=abc)"  wrong kind      "%!s(MISSING)"     no argument left
//   "%!(EXTRA int=1)"  unused ones     "%!(NOVERB)"       '%' at the end
//   "%!z(int=5)"       unknown verb    "%!(BADWIDTH)"     width or precision too large
// Verbs: %s %v %w %q (texts, errors), %d %i %u %x %X %o %b %c (integers), %f %F %e %E
// %g %G (floats), %t (bools), %p (pointers), %% (a percent sign). Flags "-+ 0#",
// width and precision as in printf; C length modifiers (h l L j z) are skipped.
#pragma once

#include <fmt/format.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <exception>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

#include "core/error.h"

namespace kelpo::toolkit {

// The largest field width or precision a format may ask for.
inline constexpr int64_t kMaxPrintfField = 1024;

// One argument as the formatter sees it.
struct PrintfArg {
  enum class Kind { Bool, Char, Int, Uint, Float, String, Error, Pointer, Nil, Other };

  Kind kind = Kind::Nil;
  int64_t i = 0;   // Int
  uint64_t u = 0;  // Uint, Char (code point), Bool (0 or 1), Pointer (address)
  double f = 0;    // Float
  std::string s;   // String, Error, Other
};

namespace printf_detail {

template <class>
inline constexpr bool kAlwaysFalse = false;

inline PrintfArg Text(PrintfArg::Kind kind, std::string_view s) {
  PrintfArg a;
  a.kind = kind;
  a.s = std::string(s);
  return a;
}

}  // namespace printf_detail

template <class T>
PrintfArg MakePrintfArg(const T& v) {
  using D = std::remove_cvref_t<T>;
  using K = PrintfArg::Kind;
  PrintfArg a;
  if constexpr (std::is_same_v<D, bool>) {
    a.kind = K::Bool;
    a.u = v ? 1 : 0;
  } else if constexpr (std::is_same_v<D, char>) {
    a.kind = K::Char;
    a.u = static_cast<unsigned char>(v);
  } else if constexpr (std::is_same_v<D, char8_t> || std::is_same_v<D, char16_t> ||
                       std::is_same_v<D, char32_t> || std::is_same_v<D, wchar_t>) {
    a.kind = K::Char;
    a.u = static_cast<uint64_t>(v);
  } else if constexpr (std::is_enum_v<D>) {
    return MakePrintfArg(static_cast<std::underlying_type_t<D>>(v));
  } else if constexpr (std::is_integral_v<D> && std::is_signed_v<D>) {
    a.kind = K::Int;
    a.i = static_cast<int64_t>(v);
  } else if constexpr (std::is_integral_v<D>) {
    a.kind = K::Uint;
    a.u = static_cast<uint64_t>(v);
  } else if constexpr (std::is_floating_point_v<D>) {
    a.kind = K::Float;
    a.f = static_cast<double>(v);
  } else if constexpr (std::is_same_v<D, const char*> || std::is_same_v<D, char*>) {
    if (v == nullptr) {
      a.kind = K::Nil;
    } else {
      return printf_detail::Text(K::String, std::string_view(v));
    }
  } else if constexpr (std::is_array_v<D> &&
                       std::is_same_v<std::remove_cv_t<std::remove_extent_t<D>>, char>) {
    // A char array need not be terminated: stop at its first NUL or its end.
    return printf_detail::Text(K::String, std::string_view(v, strnlen(v, std::extent_v<D>)));
  } else if constexpr (std::is_convertible_v<const D&, std::string_view>) {
    return printf_detail::Text(K::String, std::string_view(v));
  } else if constexpr (std::is_same_v<D, kelpo::Error>) {
    return printf_detail::Text(K::Error, v.message);
  } else if constexpr (std::is_same_v<D, std::nullptr_t>) {
    a.kind = K::Nil;
  } else if constexpr (std::is_pointer_v<D>) {
    if (v == nullptr) {
      a.kind = K::Nil;
    } else {
      a.kind = K::Pointer;
      a.u = reinterpret_cast<uintptr_t>(static_cast<const void*>(v));
    }
  } else if constexpr (fmt::is_formattable<D>::value) {
    try {
      return printf_detail::Text(K::Other, fmt::format("{}", v));
    } catch (const std::exception&) {
      return printf_detail::Text(K::Other, "?");
    }
  } else {
    static_assert(printf_detail::kAlwaysFalse<D>, "FormatPrintf cannot print this type");
  }
  return a;
}

// Formats `format` with already captured arguments.
std::string FormatPrintfArgs(std::string_view format, std::span<const PrintfArg> args);

template <class... Args>
std::string FormatPrintf(std::string_view format, const Args&... args) {
  const std::array<PrintfArg, sizeof...(Args)> list{MakePrintfArg(args)...};
  return FormatPrintfArgs(format, list);
}

}  // namespace kelpo::toolkit
