// JSON text made safe to show on a terminal: JSON escapes the C0 controls in strings but lets
// DEL and the C1 controls (U+0080 to U+009F, some of which terminals obey as escape
// sequences) through as they are.
#pragma once

#include <string>
#include <string_view>

namespace kelpo {

// `json` (valid UTF-8) with DEL and every C1 control written as a \u escape ("\u009b"): the
// same JSON value, with no byte a terminal acts on.
std::string TerminalSafeJson(std::string_view json);

}  // namespace kelpo
