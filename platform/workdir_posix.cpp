/*
 * Asks getcwd for the current directory with a growing buffer, and turns backslash-separated
 * relative paths into '/' ones that stay relative.
 */
#include "platform/workdir.h"

#include <unistd.h>

#include <cerrno>
#include <vector>

namespace platform {

std::optional<std::string> CurrentDirectory() {
  std::vector<char> buffer(256);
  for (;;) {
    if (getcwd(buffer.data(), buffer.size()) != nullptr) return std::string(buffer.data());
    // The buffer doubles from 256; once it exceeds one MiB, the next failure gives up.
    if (errno != ERANGE || buffer.size() > (1u << 20)) return std::nullopt;
    buffer.resize(buffer.size() * 2);
  }
}

std::string NativeRelativePath(std::string_view windowsPath) {
  std::string path(windowsPath);
  for (char& c : path)
    if (c == '\\') c = '/';
  return path;
}

}  // namespace platform
