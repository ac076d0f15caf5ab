#pragma once
// Printer models and their nominal positions, read from the settings files in the "temp" folder below
// the current directory. Markwise only reads them; every value is read at the moment it is needed, so an
// edited file takes effect the next time its model is picked.
#include <cstdint>
#include <string>
#include <vector>

namespace markwise {

inline constexpr const char* kConfigPath = "temp\\Config.ini";
inline constexpr const char* kLptPath = "temp\\LPT.ini";
inline constexpr const char* kCharacterTestPath = "temp\\English.dat";

inline constexpr const char* kPrintStartKey = "打印起始位置";
inline constexpr const char* kCutKey = "切纸位置";
inline constexpr const char* kLptAddressKey = "address1";

struct ModelProfile {
  int32_t CutBase = 0;
  int32_t PrintStartBase = 0;
};

// The model names of Config.ini in file order. A file that is missing or has no sections gives one empty
// name, so the model list is never without an item to select.
std::vector<std::string> ReadModelList();

// The raw text of one key of a model's section; empty when the file, section or key is missing.
std::string ReadProfileText(const std::string& model, const char* key);

// Loads PrintStartBase, then CutBase, of the named model. A value TextToInt rejects raises ConversionError
// at that point: what was set before keeps its new value, what comes after keeps its old one.
void LoadProfile(const std::string& model, ModelProfile& profile);

// The I/O address text of "LPT1" or "LPT2" from LPT.ini, unconverted; empty when missing.
std::string ReadLptAddress(const std::string& portName);

}  // namespace markwise
