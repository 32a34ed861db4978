// Fuzzes the configuration reader with the text of a configuration file: it is read, every
// key's text and boolean taken, the settings written back as YAML, and that text read
// again, which must work and, for a file that is valid UTF-8 (as YAML must be), give every
// key the same text. (Bytes that are not UTF-8 come back as U+FFFD.)
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/utf8.h"
#include "platform/config/config_store.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kelpo::ConfigStore store;
  store.SetDefault("data", "/default/data");
  store.SetDefault("vimMode", false);
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto loaded = store.LoadYaml(text);
  if (!loaded) return 0;
  for (const auto& key : store.AllKeys()) {
    (void)store.GetString(key);
    (void)store.GetBool(key);
  }
  const std::string written = store.Serialize();
  kelpo::ConfigStore again;
  if (!again.LoadYaml(written)) std::abort();
  if (kelpo::EncodeUtf8(kelpo::DecodeUtf8(text)) != text) return 0;
  for (const auto& key : store.AllKeys()) {
    if (store.GetString(key) != again.GetString(key)) std::abort();
  }
  return 0;
}
