// JsonIndenter: a byte-at-a-time state machine over strings and brackets.
#include "core/json_indenter.h"

namespace kelpo {

// Copies JSON bytes to the writer, replacing the whitespace between tokens with line breaks and
// indentation. The state lives in members, so one piece may end and the next begin anywhere. An
// opening bracket only sets openPending_; the next token either breaks the line through
// OpenPending or, if it is a closing bracket, cancels the break.
void JsonIndenter::NewLine() {
  out_.Put('\n');
  for (size_t i = 0; i < depth_ * indent_; ++i) out_.Put(' ');
}

void JsonIndenter::OpenPending() {
  if (!openPending_) return;
  openPending_ = false;
  ++depth_;
  NewLine();
}

void JsonIndenter::Write(std::string_view json) {
  for (const char c : json) {
    if (inString_) {
      out_.Put(c);
      // An escape covers one byte: in "\\" the second backslash clears escaped_, so the quote
      // after it ends the string.
      if (escaped_) {
        escaped_ = false;
      } else if (c == '\\') {
        escaped_ = true;
      } else if (c == '"') {
        inString_ = false;
      }
      continue;
    }
    switch (c) {
      case ' ':
      case '\t':
      case '\n':
      case '\r':
        break;
      case '{':
      case '[':
        OpenPending();
        out_.Put(c);
        openPending_ = true;
        break;
      case '}':
      case ']':
        if (openPending_) {
          openPending_ = false;  // an empty container stays on its line
        } else {
          // depth_ is unsigned, so an unmatched closing bracket at depth 0 must not wrap it to a
          // huge indentation.
          if (depth_ > 0) --depth_;
          NewLine();
        }
        out_.Put(c);
        break;
      case ',':
        out_.Put(',');
        NewLine();
        break;
      case ':':
        out_.Put(':');
        out_.Put(' ');
        break;
      case '"':
        OpenPending();
        inString_ = true;
        out_.Put(c);
        break;
      default:
        OpenPending();
        out_.Put(c);
        break;
    }
  }
}

}  // namespace kelpo
