#pragma once
// Which device a port name "COM1" ... "COM16" stands for. By default COMn is /dev/ttyS(n-1), as other
// Windows-compatibility layers on Linux map it. Today's technicians mostly carry USB serial adapters, so
// the optional settings file "temp\Ports.ini" may name another device for a port:
//
//   [COM3]
//   device=/dev/ttyUSB0
#include <string>

#include "platform/inifile.h"

namespace markwise {

inline constexpr const char* kPortsPath = "temp\\Ports.ini";

// The device path for a port name; empty when the name is not COM1 to COM16. Reads Ports.ini.
std::string ComPortDevice(const std::string& portName);
// The same with Ports.ini already read, for naming every port at once.
std::string ComPortDevice(const std::string& portName, const platform::IniFile& ports);
platform::IniFile ReadPortsIni();

}  // namespace markwise
