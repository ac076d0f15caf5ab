/*
 * Converts a settings file's bytes to UTF-8 and parses the text line by line into an ordered list
 * of sections, each holding its key and value entries in file order. Load reads a whole file and
 * hands its bytes to Parse. SectionNames and Value then only search that list. Names match with
 * ASCII letters folded, both when repeated sections are merged and when keys are looked up. The
 * two free functions load the file afresh on every call.
 */
#include "platform/inifile.h"

#include <fstream>
#include <iterator>
#include <sstream>
#include <unordered_map>

#include "platform/encoding.h"

namespace platform {
namespace {

// Strips the six ASCII whitespace characters from both ends; a line of only blanks becomes empty
// and Parse skips it.
std::string_view Trim(std::string_view s) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

// Only 'a' to 'z' change, so bytes of multi-byte UTF-8 text compare exactly.
char FoldAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

std::string Folded(std::string_view name) {
  std::string folded(name);
  for (char& c : folded) c = FoldAscii(c);
  return folded;
}

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
  return true;
}

}  // namespace

IniFile IniFile::Parse(std::string_view bytes) {
  const std::string text = SettingsTextToUtf8(bytes);
  IniFile ini;
  // Where each section name stands, so that a file of many thousand models is read in one pass.
  std::unordered_map<std::string, size_t> sectionIndex;
  Section* current = nullptr;  // lines before the first section belong to none
  size_t pos = 0;
  while (pos <= text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    const std::string_view line = Trim(std::string_view(text).substr(pos, end - pos));
    pos = end + 1;
    if (line.empty() || line.front() == ';') continue;
    if (line.front() == '[') {
      std::string_view name = line.substr(1);
      const size_t close = name.find(']');
      if (close != std::string_view::npos) name = name.substr(0, close);
      name = Trim(name);
      // A repeated section, such as [Model] after [MODEL], maps to the first one's slot, so its
      // keys are appended there and the first spelling is kept.
      const auto [at, added] = sectionIndex.try_emplace(Folded(name), ini.sections_.size());
      if (added) ini.sections_.push_back(Section{std::string(name), {}});
      // current is taken from the index each time, since push_back may move the stored sections.
      current = &ini.sections_[at->second];
      continue;
    }
    if (current == nullptr) continue;
    const size_t eq = line.find('=');
    const std::string_view key = Trim(line.substr(0, eq));
    // A line without '=' keeps the whole line as its key, with an empty value.
    std::string_view value = eq == std::string_view::npos ? std::string_view{} : Trim(line.substr(eq + 1));
    // Quotes go only when both ends match: "abc" gives abc, while "abc' stays as written.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
      value = value.substr(1, value.size() - 2);
    current->entries.push_back(Entry{std::string(key), std::string(value)});
  }
  return ini;
}

IniFile IniFile::Load(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return IniFile{};
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return Parse(bytes.str());
}

std::vector<std::string> IniFile::SectionNames() const {
  std::vector<std::string> names;
  names.reserve(sections_.size());
  for (const auto& s : sections_) names.push_back(s.name);
  return names;
}

std::string IniFile::Value(std::string_view section, std::string_view key) const {
  for (const auto& s : sections_) {
    if (!SameName(s.name, section)) continue;
    for (const auto& e : s.entries)
      if (SameName(e.key, key)) return e.value;
    return {};
  }
  return {};
}

std::vector<std::string> ReadSectionNames(const std::string& path) { return IniFile::Load(path).SectionNames(); }

std::string ReadProfileString(const std::string& path, std::string_view section, std::string_view key) {
  return IniFile::Load(path).Value(section, key);
}

}  // namespace platform
