/*
 * Implements library loading on POSIX with dlopen. A Windows library name becomes lib<stem>.so and
 * is loaded only from LibraryDirectory. That is the folder set by SetLibraryDirectory, or else the
 * executable's folder read from /proc/self/exe. The chosen folder is kept under a mutex, so it can
 * be set and read from different threads.
 */
#include "platform/dynlib.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <mutex>

namespace platform {
namespace {

std::mutex folderMutex;
std::string chosenFolder;  // empty: the program's folder

bool EndsWith(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

}  // namespace

std::string SharedLibraryFileName(std::string_view windowsName) {
  std::string_view stem = windowsName;
  // Only these three spellings are stripped: "Foo.dll" gives "libFoo.dll"-free "libFoo.so", while
  // "Foo.dLL" gives "libFoo.dLL.so".
  for (std::string_view ext : {".dll", ".DLL", ".Dll"}) {
    if (EndsWith(stem, ext)) {
      stem.remove_suffix(ext.size());
      break;
    }
  }
  return "lib" + std::string(stem) + ".so";
}

std::string ProgramDirectory() {
  char path[PATH_MAX];
  // readlink writes no terminating zero, so the string is built from the returned length n; n <= 0
  // covers failure and an empty result.
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return {};
  std::string exe(path, static_cast<size_t>(n));
  const auto slash = exe.rfind('/');
  if (slash == std::string::npos) return {};
  // An executable at the root, such as "/prog", gives "/" rather than an empty folder.
  return slash == 0 ? "/" : exe.substr(0, slash);
}

std::string LibraryDirectory() {
  {
    std::lock_guard lock(folderMutex);
    if (!chosenFolder.empty()) return chosenFolder;
  }
  return ProgramDirectory();
}

void SetLibraryDirectory(std::string folder) {
  std::lock_guard lock(folderMutex);
  chosenFolder = std::move(folder);
}

LibraryHandle LoadLibraryByName(std::string_view windowsName) {
  const std::string folder = LibraryDirectory();
  // With no folder known nothing is loaded, rather than forming a path such as "/libX.so" at the
  // root.
  if (folder.empty()) return nullptr;
  return LoadLibraryFromPath(folder + "/" + SharedLibraryFileName(windowsName));
}

LibraryHandle LoadLibraryFromPath(const std::string& path) {
  // dlopen treats a name without '/' as a search; a path always has one here, so nothing is searched.
  if (path.find('/') == std::string::npos) return nullptr;
  // RTLD_NOW resolves every symbol at load, so a missing one fails here rather than at the first
  // call. RTLD_LOCAL keeps the library's symbols from resolving those of libraries loaded later.
  return dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
}

void* FindSymbol(LibraryHandle handle, const char* name) {
  if (handle == nullptr || name == nullptr) return nullptr;
  return dlsym(handle, name);
}

bool UnloadLibrary(LibraryHandle handle) {
  if (handle == nullptr) return false;
  return dlclose(handle) == 0;
}

}  // namespace platform
