// JsonIndenter: re-indents JSON text as it streams past, a piece at a time, in the layout
// of jq and of nlohmann::json's dump(2): one member or element a line, "key": value, empty
// containers as {} and []. Nothing is parsed beyond strings and brackets, so numbers and
// strings come out byte for byte as they went in.
#pragma once

#include <cstddef>
#include <string_view>

#include "core/buffered_writer.h"

namespace kelpo {

class JsonIndenter {
 public:
  explicit JsonIndenter(BufferedWriter& out, size_t indent = 2) : out_(out), indent_(indent) {}

  // Writes the next piece of the JSON text; pieces may split anywhere, even inside strings.
  // Whitespace outside strings is dropped and replaced by the layout's own.
  void Write(std::string_view json);

 private:
  void NewLine();
  void OpenPending();

  BufferedWriter& out_;
  size_t indent_;
  size_t depth_ = 0;
  bool inString_ = false;
  bool escaped_ = false;
  bool openPending_ = false;  // a container opened; its first line waits for the next byte
};

}  // namespace kelpo
