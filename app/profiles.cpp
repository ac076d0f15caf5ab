/*
 * Reads the model list and model values from Config.ini, and the parallel port address from
 * LPT.ini. Each call opens the file again at a path made native from the relative constants.
 * Nothing is cached, so every read sees the file as it is at that moment.
 */
#include "app/profiles.h"

#include "app/text_to_int.h"
#include "platform/inifile.h"
#include "platform/workdir.h"

namespace markwise {

std::vector<std::string> ReadModelList() {
  std::vector<std::string> names = platform::ReadSectionNames(platform::NativeRelativePath(kConfigPath));
  if (names.empty()) names.emplace_back();
  return names;
}

std::string ReadProfileText(const std::string& model, const char* key) {
  return platform::ReadProfileString(platform::NativeRelativePath(kConfigPath), model, key);
}

void LoadProfile(const std::string& model, ModelProfile& profile) {
  profile.PrintStartBase = TextToInt(ReadProfileText(model, kPrintStartKey));
  profile.CutBase = TextToInt(ReadProfileText(model, kCutKey));
}

std::string ReadLptAddress(const std::string& portName) {
  return platform::ReadProfileString(platform::NativeRelativePath(kLptPath), portName, kLptAddressKey);
}

}  // namespace markwise
