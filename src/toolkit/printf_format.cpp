// The printf-style formatter: parsing of conversions and rendering of each argument kind.
#include "toolkit/printf_format.h"

#include <charconv>
#include <cstdio>
#include <vector>

#include "toolkit/helpers/text_helpers.h"

namespace kelpo::toolkit {

namespace {

using Kind = PrintfArg::Kind;

// One parsed conversion. A width or precision of -1 means that none was given. The verb is kept as
// bytes too, so that markers can repeat a verb that is not ASCII; `v` is 0 then and matches none
// of the known verbs.
struct Directive {
  bool minus = false;
  bool plus = false;
  bool space = false;
  bool zero = false;
  bool sharp = false;
  int64_t width = -1;
  int64_t prec = -1;
  std::string_view verb;  // the verb's bytes (one UTF-8 character)
  char v = 0;             // the verb when it is ASCII, else 0
};

const char* KindName(Kind k) {
  switch (k) {
    case Kind::Bool:
      return "bool";
    case Kind::Char:
      return "char";
    case Kind::Int:
      return "int";
    case Kind::Uint:
      return "uint";
    case Kind::Float:
      return "float";
    case Kind::String:
      return "string";
    case Kind::Error:
      return "error";
    case Kind::Pointer:
      return "pointer";
    case Kind::Nil:
      return "nil";
    case Kind::Other:
      return "value";
  }
  return "value";
}

// Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), so a character of several
// bytes counts once.
size_t CodePoints(std::string_view s) {
  size_t n = 0;
  for (unsigned char c : s) {
    if ((c & 0xC0) != 0x80) ++n;
  }
  return n;
}

// The first `n` characters of s.
std::string_view FirstChars(std::string_view s, int64_t n) {
  int64_t seen = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
      // The cut falls on the first byte of character n+1, so a multi-byte character is never
      // split. With n = 0 the result is empty.
      if (seen == n) return s.substr(0, i);
      ++seen;
    }
  }
  return s;
}

// Width is measured in characters, not bytes. An absent width (-1) is below any length and leaves
// the text alone. Only blanks are added here; the '0' flag is dealt with in Integer and, through
// snprintf, in Float.
std::string Pad(std::string text, const Directive& sp) {
  const auto len = static_cast<int64_t>(CodePoints(text));
  if (sp.width <= len) return text;
  const std::string fill(static_cast<size_t>(sp.width - len), ' ');
  return sp.minus ? text + fill : fill + text;
}

std::string CharText(uint64_t code) {
  // Surrogates and values past the last Unicode code point have no UTF-8 form, so U+FFFD takes
  // their place. This must happen before the cast narrows the value to 32 bits.
  if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) code = 0xFFFD;
  return EncodeUtf8(static_cast<char32_t>(code));
}

// Works byte by byte. Bytes from 0x80 up are copied as they are, which keeps UTF-8 text readable,
// and only the quote character in use is escaped. A control byte such as 0x1B becomes \x1b.
std::string Quote(std::string_view s, char q) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out(1, q);
  for (unsigned char c : s) {
    switch (c) {
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\\':
        out += "\\\\";
        break;
      default:
        if (c == static_cast<unsigned char>(q)) {
          out += '\\';
          out += static_cast<char>(c);
        } else if (c < 0x20 || c == 0x7F) {
          out += "\\x";
          out += kHex[c >> 4];
          out += kHex[c & 15];
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += q;
  return out;
}

std::string HexBytes(std::string_view s, bool upper) {
  const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  std::string out;
  out.reserve(s.size() * 2);
  for (unsigned char c : s) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// An integer of the given sign and magnitude in printf manner.
std::string Integer(bool negative, uint64_t magnitude, const Directive& sp) {
  int base = 10;
  std::string prefix;
  switch (sp.v) {
    case 'x':
    case 'X':
      base = 16;
      if (sp.sharp) prefix = sp.v == 'x' ? "0x" : "0X";
      break;
    case 'o':
      base = 8;
      if (sp.sharp) prefix = "0";
      break;
    case 'b':
      base = 2;
      if (sp.sharp) prefix = "0b";
      break;
    default:
      break;
  }
  // The longest case is base 2, where a 64-bit value takes 64 digits, so to_chars cannot run out
  // of room.
  char buf[72];
  auto res = std::to_chars(buf, buf + sizeof buf, magnitude, base);
  std::string digits(buf, res.ptr);
  if (sp.v == 'X') {
    for (char& c : digits) {
      if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
    }
  }
  // As in C, the value 0 with an explicit precision of 0 has no digits at all; a sign or prefix
  // still appears.
  if (sp.prec == 0 && magnitude == 0) digits.clear();
  if (sp.prec > static_cast<int64_t>(digits.size())) {
    digits.insert(0, static_cast<size_t>(sp.prec) - digits.size(), '0');
  }
  std::string sign;
  if (negative) {
    sign = "-";
  } else if (sp.plus) {
    sign = "+";
  } else if (sp.space) {
    sign = " ";
  }
  const auto len = static_cast<int64_t>(sign.size() + prefix.size() + digits.size());
  // Zeros go between the prefix and the digits, which is why Pad cannot add them. '-' or a
  // precision turns this off. "%#06x" with 255: "0x" and "ff" make 4, so 2 zeros are put in,
  // giving "0x00ff".
  if (sp.zero && !sp.minus && sp.prec < 0 && sp.width > len) {
    digits.insert(0, static_cast<size_t>(sp.width - len), '0');
  }
  return Pad(sign + prefix + digits, sp);
}

std::string Float(double f, const Directive& sp) {
  // %v uses the shortest text that reads back as the same double. Of the flags and sizes, only
  // width and '-' count here, by way of Pad.
  if (sp.v == 'v') {
    try {
      return Pad(fmt::format("{}", f), sp);
    } catch (const std::exception&) {
      return "?";
    }
  }
  // The conversion is rebuilt for snprintf from the parsed parts. Render lets only f, F, e, E, g
  // and G through to this point, so the verb always fits the double being passed. A new verb must
  // keep to that.
  std::string cfmt = "%";
  if (sp.minus) cfmt += '-';
  if (sp.plus) cfmt += '+';
  if (sp.space) cfmt += ' ';
  if (sp.zero) cfmt += '0';
  if (sp.sharp) cfmt += '#';
  if (sp.width >= 0) cfmt += std::to_string(sp.width);
  if (sp.prec >= 0) cfmt += "." + std::to_string(sp.prec);
  cfmt += sp.v;
  // Width and precision are bounded, so the result is bounded too; ask for its size first.
  const int n = std::snprintf(nullptr, 0, cfmt.c_str(), f);
  if (n < 0) return "?";
  // snprintf's count leaves out the terminating NUL it writes, hence one byte more.
  std::vector<char> buf(static_cast<size_t>(n) + 1);
  std::snprintf(buf.data(), buf.size(), cfmt.c_str(), f);
  return std::string(buf.data(), static_cast<size_t>(n));
}

// The default (%v) text of an argument, as used inside markers.
std::string PlainText(const PrintfArg& a) {
  switch (a.kind) {
    case Kind::Bool:
      return a.u ? "true" : "false";
    case Kind::Char:
      return CharText(a.u);
    case Kind::Int:
      return std::to_string(a.i);
    case Kind::Uint:
      return std::to_string(a.u);
    case Kind::Float: {
      // A fresh directive has neither width nor precision, so the value inside a marker is not
      // padded.
      Directive plain;
      plain.v = 'v';
      return Float(a.f, plain);
    }
    case Kind::String:
    case Kind::Error:
    case Kind::Other:
      return a.s;
    case Kind::Pointer: {
      char buf[20];
      auto res = std::to_chars(buf, buf + sizeof buf, a.u, 16);
      return "0x" + std::string(buf, res.ptr);
    }
    case Kind::Nil:
      return "<nil>";
  }
  return {};
}

// Width and precision are not applied to the marker. A nil has no value to show after a kind name,
// so %d gives "%!d(<nil>)".
std::string Mismatch(const Directive& sp, const PrintfArg& a) {
  std::string out = "%!";
  out += sp.verb;
  out += '(';
  if (a.kind == Kind::Nil) {
    out += "<nil>";
  } else {
    out += KindName(a.kind);
    out += '=';
    out += PlainText(a);
  }
  out += ')';
  return out;
}

// A verb that suits the argument's kind returns from inside its case; one that does not breaks out
// of the switch and ends in Mismatch. A new verb therefore has to be accepted under each kind it
// should work for.
std::string Render(const Directive& sp, const PrintfArg& a) {
  const char v = sp.v;
  switch (a.kind) {
    case Kind::String:
    case Kind::Error:
    case Kind::Other:
      if (v == 's' || v == 'v' || v == 'w') {
        // Precision cuts first and width pads the result, both in characters: "%-5.2s" with
        // "héllo" gives "hé" and three blanks.
        return Pad(std::string(sp.prec >= 0 ? FirstChars(a.s, sp.prec) : a.s), sp);
      }
      if (v == 'q') return Pad(Quote(sp.prec >= 0 ? FirstChars(a.s, sp.prec) : a.s, '"'), sp);
      if ((v == 'x' || v == 'X') && a.kind == Kind::String) return Pad(HexBytes(a.s, v == 'X'), sp);
      break;
    case Kind::Bool:
      if (v == 't' || v == 'v') return Pad(a.u ? "true" : "false", sp);
      break;
    case Kind::Char:
      if (v == 'c' || v == 'v' || v == 's') return Pad(CharText(a.u), sp);
      if (v == 'q') return Pad(Quote(CharText(a.u), '\''), sp);
      if (v == 'd' || v == 'i' || v == 'u' || v == 'x' || v == 'X' || v == 'o' || v == 'b') {
        return Integer(false, a.u, sp);
      }
      break;
    case Kind::Int:
    case Kind::Uint: {
      if (v == 'c') {
        if (a.kind == Kind::Uint) return Pad(CharText(a.u), sp);
        // A negative number is no code point. It is replaced before the cast to unsigned.
        return Pad(CharText(a.i < 0 ? 0xFFFD : static_cast<uint64_t>(a.i)), sp);
      }
      if (v == 'd' || v == 'i' || v == 'u' || v == 'v' || v == 'x' || v == 'X' || v == 'o' ||
          v == 'b') {
        if (a.kind == Kind::Uint) return Integer(false, a.u, sp);
        const bool negative = a.i < 0;
        // The magnitude of the most negative value does not fit in int64_t; compute unsigned.
        const uint64_t magnitude =
            negative ? uint64_t{0} - static_cast<uint64_t>(a.i) : static_cast<uint64_t>(a.i);
        return Integer(negative, magnitude, sp);
      }
      break;
    }
    case Kind::Float:
      if (v == 'v' || v == 'f' || v == 'F' || v == 'e' || v == 'E' || v == 'g' || v == 'G') {
        return Float(a.f, sp);
      }
      break;
    case Kind::Pointer:
      if (v == 'p' || v == 'v') return Pad(PlainText(a), sp);
      break;
    case Kind::Nil:
      if (v == 'v' || v == 'p') return Pad("<nil>", sp);
      break;
  }
  return Mismatch(sp, a);
}

// Reads a decimal number at s[i...]; marks it too large past kMaxPrintfField.
int64_t ReadNumber(std::string_view s, size_t& i, bool& tooLarge) {
  int64_t n = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
    n = n * 10 + (s[i] - '0');
    // Holding n just above the limit keeps the next multiplication small, so a digit run of any
    // length cannot overflow. The loop still consumes all the digits, so that the verb is found
    // behind them.
    if (n > kMaxPrintfField) {
      tooLarge = true;
      n = kMaxPrintfField + 1;
    }
    ++i;
  }
  // No digits at all gives 0, not -1. The caller relies on this for a '.' without a number.
  return tooLarge ? -1 : n;
}

// Judges by the lead byte alone. A stray continuation byte counts as 1, so the parser always moves
// forward.
size_t Utf8Length(unsigned char lead) {
  if (lead >= 0xF0) return 4;
  if (lead >= 0xE0) return 3;
  if (lead >= 0xC0) return 2;
  return 1;
}

}  // namespace

// `i` walks the format once from left to right and `next` is the first unused argument. Only a
// conversion that reaches Render uses one up, so after a marker for a missing argument or a "%%"
// the position is unchanged.
std::string FormatPrintfArgs(std::string_view format, std::span<const PrintfArg> args) {
  std::string out;
  out.reserve(format.size() + 16 * args.size());
  size_t next = 0;
  size_t i = 0;
  while (i < format.size()) {
    const size_t pct = format.find('%', i);
    if (pct == std::string_view::npos) {
      out += format.substr(i);
      break;
    }
    out += format.substr(i, pct - i);
    i = pct + 1;

    Directive sp;
    // Flags may come in any order and may repeat. The first other character, a digit from 1 to 9
    // included, ends them.
    for (; i < format.size(); ++i) {
      const char c = format[i];
      if (c == '-') {
        sp.minus = true;
      } else if (c == '+') {
        sp.plus = true;
      } else if (c == ' ') {
        sp.space = true;
      } else if (c == '0') {
        sp.zero = true;
      } else if (c == '#') {
        sp.sharp = true;
      } else {
        break;
      }
    }
    bool badWidth = false;
    bool badPrec = false;
    sp.width = ReadNumber(format, i, badWidth);
    if (i < format.size() && format[i] == '.') {
      ++i;
      // A '.' without digits means precision 0, as in C, so "%.f" prints no decimals.
      sp.prec = ReadNumber(format, i, badPrec);
      if (badPrec) sp.prec = -1;
    } else {
      sp.prec = -1;
    }
    // '0' is read as a flag, so a width of 0 means that none was given.
    if (sp.width == 0) sp.width = -1;
    // The kind was captured with the argument, so C's length modifiers carry no information here.
    while (i < format.size() && (format[i] == 'h' || format[i] == 'l' || format[i] == 'L' ||
                                 format[i] == 'j' || format[i] == 'z')) {
      ++i;
    }
    if (i >= format.size()) {
      // Leaving the loop does not skip the check for surplus arguments: "%" with the integer 5
      // gives "%!(NOVERB)%!(EXTRA int=5)".
      out += "%!(NOVERB)";
      break;
    }
    // A format may end in the middle of a character, so the length is limited to the bytes that
    // are left.
    const size_t vlen =
        std::min(Utf8Length(static_cast<unsigned char>(format[i])), format.size() - i);
    sp.verb = format.substr(i, vlen);
    sp.v = vlen == 1 ? format[i] : 0;
    i += vlen;

    // Tested before the size markers and the argument check, so "%5%" is a plain percent sign and
    // takes no argument.
    if (sp.v == '%') {
      out += '%';
      continue;
    }
    // The marker is added in front of the value, which is still printed, without the rejected
    // size: "%2000d" with 7 gives "%!(BADWIDTH)7".
    if (badWidth) out += "%!(BADWIDTH)";
    if (badPrec) out += "%!(BADPREC)";
    if (next >= args.size()) {
      out += "%!";
      out += sp.verb;
      out += "(MISSING)";
      continue;
    }
    out += Render(sp, args[next++]);
  }
  // Surplus arguments are listed in one marker at the end: "x" with 1 and a null pointer gives
  // "x%!(EXTRA int=1, <nil>)".
  if (next < args.size()) {
    out += "%!(EXTRA ";
    for (size_t k = next; k < args.size(); ++k) {
      if (k > next) out += ", ";
      if (args[k].kind == Kind::Nil) {
        out += "<nil>";
      } else {
        out += KindName(args[k].kind);
        out += '=';
        out += PlainText(args[k]);
      }
    }
    out += ')';
  }
  return out;
}

}  // namespace kelpo::toolkit
