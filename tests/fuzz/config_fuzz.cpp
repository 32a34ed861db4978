// Fuzzes the configuration reader with the text of a configuration file: it is read, every
// key's text and boolean taken, the settings written back as YAML, and that text read
// again, which must work and give every key the same text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/config/config_store.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kelpo::ConfigStore store;
  store.SetDefault("data", "/default/data");
  store.SetDefault("vimMode", false);
  auto loaded = store.LoadYaml(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!loaded) return 0;
  for (const auto& key : store.AllKeys()) {
    (void)store.GetString(key);
    (void)store.GetBool(key);
  }
  const std::string written = store.Serialize();
  kelpo::ConfigStore again;
  if (!again.LoadYaml(written)) std::abort();
  for (const auto& key : store.AllKeys()) {
    if (store.GetString(key) != again.GetString(key)) std::abort();
  }
  return 0;
}
