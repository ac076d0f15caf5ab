#pragma once
// The current working directory, and the settings paths that are named relative to it with the
// Windows separator ("temp\Config.ini").
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// The current directory, or nothing when the platform cannot tell (for example, it was removed).
std::optional<std::string> CurrentDirectory();

// A relative path written with '\' as the platform's own relative path. It stays relative, so it is
// resolved against the current directory at the moment the file is opened.
std::string NativeRelativePath(std::string_view windowsPath);

}  // namespace platform
