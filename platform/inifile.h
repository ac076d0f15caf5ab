#pragma once
// Reading INI settings files the way the platform's private-profile functions do: sections in square
// brackets, key=value lines, names compared without regard to case, blanks around names and values
// dropped, ';' lines are comments, a value in matching quotes loses them. A missing file, section or key
// reads as an empty text. Files may be UTF-8 or GBK (see SettingsTextToUtf8); everything returned is
// UTF-8. Names and values are kept whole, however long.
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class IniFile {
 public:
  // Parses bytes as read from a settings file.
  static IniFile Parse(std::string_view bytes);
  // Reads and parses the file at path; a file that cannot be read gives an empty IniFile.
  static IniFile Load(const std::string& path);

  // Section names in the order of the file; a name that appears twice is listed once.
  std::vector<std::string> SectionNames() const;
  // The value of the first key of that name in the first section of that name; empty when missing.
  std::string Value(std::string_view section, std::string_view key) const;

 private:
  struct Entry {
    std::string key;
    std::string value;
  };
  struct Section {
    std::string name;
    std::vector<Entry> entries;
  };
  std::vector<Section> sections_;
};

// One read each, the file opened only for that read, as the settings are read at the moment of use.
std::vector<std::string> ReadSectionNames(const std::string& path);
std::string ReadProfileString(const std::string& path, std::string_view section, std::string_view key);

}  // namespace platform
