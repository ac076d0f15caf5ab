/*
 * Maps a port name from COM1 to COM16 to a device path: the "device" value of the port's section
 * in Ports.ini when there is one, otherwise /dev/ttyS with the port number minus one.
 */
#include "app/com_ports.h"

#include "platform/workdir.h"

namespace markwise {

platform::IniFile ReadPortsIni() { return platform::IniFile::Load(platform::NativeRelativePath(kPortsPath)); }

std::string ComPortDevice(const std::string& portName) { return ComPortDevice(portName, ReadPortsIni()); }

std::string ComPortDevice(const std::string& portName, const platform::IniFile& ports) {
  // Names shorter than four characters, such as "COM", and names not starting with "COM" have no
  // device.
  if (portName.size() < 4 || portName.compare(0, 3, "COM") != 0) return {};
  int number = 0;
  for (size_t i = 3; i < portName.size(); ++i) {
    // Stopping once number exceeds 16 keeps long digit strings from overflowing; "COM170" stops at
    // 17.
    if (portName[i] < '0' || portName[i] > '9' || number > 16) return {};
    number = number * 10 + (portName[i] - '0');
  }
  // Leading zeros are refused, so "COM03" has no device; "COM3" has the number 3.
  if (number < 1 || number > 16 || portName[3] == '0') return {};
  const std::string configured = ports.Value(portName, "device");
  if (!configured.empty()) return configured;
  // For example, COM3 becomes /dev/ttyS2.
  return "/dev/ttyS" + std::to_string(number - 1);
}

}  // namespace markwise
