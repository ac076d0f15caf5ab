#pragma once
// Text encodings. Markwise works in UTF-8; settings files written on Windows are in the Chinese ANSI code
// page (GBK), and the printer's own texts are 8-bit.
#include <string>
#include <string_view>

namespace platform {

bool IsValidUtf8(std::string_view bytes);

// GBK (code page 936) to UTF-8. A byte sequence that is not GBK becomes U+FFFD, so nothing is dropped
// silently and no read leaves the input.
std::string GbkToUtf8(std::string_view gbk);

// UTF-8 to GBK; a character GBK lacks becomes '?'.
std::string Utf8ToGbk(std::string_view utf8);

// A settings file's bytes as UTF-8: valid UTF-8 is taken as it is (a leading byte-order mark dropped),
// anything else is read as GBK.
std::string SettingsTextToUtf8(std::string_view bytes);

}  // namespace platform
