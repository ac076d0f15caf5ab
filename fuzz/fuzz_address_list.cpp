// The address list text as the network library leaves it in Markwise's 1024-byte area, whatever it holds:
// with or without a terminating zero, stray '@', binary. The items put back together give the text up to its
// last '@'; and a list the library itself writes reads back item for item.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/port_control.h"
#include "fuzz/check.h"
#include "netport/replies.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const size_t areaSize = markwise::kAddressListSize;
  // Exactly the area's size on the heap, so that a read past its end is caught.
  const auto area = std::make_unique<char[]>(areaSize);
  std::fill_n(area.get(), areaSize, '\0');
  std::memcpy(area.get(), data, std::min(size, areaSize));

  const std::vector<std::string> items = markwise::SplitAddressList(area.get(), areaSize);
  const size_t length = strnlen(area.get(), areaSize);
  const std::string text(area.get(), length);
  FUZZ_CHECK(items.size() == static_cast<size_t>(std::count(text.begin(), text.end(), '@')));
  std::string joined;
  for (const std::string& item : items) {
    FUZZ_CHECK(item.find('@') == std::string::npos);
    FUZZ_CHECK(item.find('\0') == std::string::npos);
    joined += item + '@';
  }
  FUZZ_CHECK(text.compare(0, joined.size(), joined) == 0);
  FUZZ_CHECK(text.find('@', joined.size()) == std::string::npos);

  // The items written again by the network library's writer, into a fresh area, read back the same. An area
  // that came without a terminating zero may hold one byte more than the writer allows itself.
  const auto written = std::make_unique<char[]>(areaSize);
  std::fill_n(written.get(), areaSize, '\0');
  netport::AddressList list(written.get(), areaSize);
  size_t used = 0;
  size_t kept = 0;
  for (const std::string& item : items) {
    const bool fits = used + item.size() + 2 <= areaSize;
    FUZZ_CHECK(list.Add(item) == fits);
    if (!fits) break;
    used += item.size() + 1;
    ++kept;
  }
  FUZZ_CHECK(kept == items.size() || length == areaSize);
  const std::vector<std::string> readBack = markwise::SplitAddressList(written.get(), areaSize);
  FUZZ_CHECK(std::equal(readBack.begin(), readBack.end(), items.begin(), items.begin() + kept) &&
             readBack.size() == kept);
  return 0;
}
