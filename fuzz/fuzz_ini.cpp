// A settings file of any bytes (UTF-8, GBK, binary): every section name and value that comes back is UTF-8,
// one line long, and no section is listed twice.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/check.h"
#include "platform/encoding.h"
#include "platform/inifile.h"

namespace {

bool SameNameIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i];
    char y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
    if (x != y) return false;
  }
  return true;
}

void CheckText(const std::string& text) {
  FUZZ_CHECK(platform::IsValidUtf8(text));
  FUZZ_CHECK(text.find('\n') == std::string::npos);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const platform::IniFile ini = platform::IniFile::Parse(bytes);
  const std::vector<std::string> names = ini.SectionNames();

  // Keys to ask for: the ones Markwise reads, and every name of the file itself, which also makes a value
  // found under a key that happens to repeat the section name show up.
  std::vector<std::string> keys = {"address1", "\xE5\x88\x87\xE7\xBA\xB8\xE4\xBD\x8D\xE7\xBD\xAE",
                                   "\xE6\x89\x93\xE5\x8D\xB0\xE8\xB5\xB7\xE5\xA7\x8B\xE4\xBD\x8D\xE7\xBD\xAE", ""};
  keys.insert(keys.end(), names.begin(), names.end());

  for (size_t i = 0; i < names.size(); ++i) {
    CheckText(names[i]);
    for (size_t j = 0; j < i; ++j) FUZZ_CHECK(!SameNameIgnoringAsciiCase(names[i], names[j]));
    for (const std::string& key : keys) CheckText(ini.Value(names[i], key));
  }
  // Without sections there is nothing to read.
  if (names.empty()) {
    for (const std::string& key : keys) FUZZ_CHECK(ini.Value("", key).empty());
  }
  return 0;
}
