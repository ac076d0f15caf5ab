#pragma once
// Loading the libraries that Markwise finds at run time (the network library, the USB library, the port
// I/O library). They are always taken from one known folder, by full path: a library search order that
// reaches the current directory would run whatever file of that name a settings folder happens to hold.
#include <string>
#include <string_view>

namespace platform {

using LibraryHandle = void*;

// The platform's file name for a library that is known by its Windows name:
// "KQNetPortAPI.dll" -> "libKQNetPortAPI.so" here. A name without ".dll" only gets the prefix and suffix.
std::string SharedLibraryFileName(std::string_view windowsName);

// The folder of the running executable, without a trailing separator; empty if the platform cannot say.
std::string ProgramDirectory();

// The folder libraries are loaded from: the program's folder unless a test chose another.
std::string LibraryDirectory();
void SetLibraryDirectory(std::string folder);

// Loads LibraryDirectory()/SharedLibraryFileName(windowsName). Null when it cannot be loaded.
LibraryHandle LoadLibraryByName(std::string_view windowsName);
// Loads exactly the file at path. Null when it cannot be loaded.
LibraryHandle LoadLibraryFromPath(const std::string& path);
// The address of an exported function or object, null when the library lacks it or handle is null.
void* FindSymbol(LibraryHandle handle, const char* name);
// True when the platform released the library.
bool UnloadLibrary(LibraryHandle handle);

}  // namespace platform
