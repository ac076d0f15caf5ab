/*
 * Checks the platform INI reader: parsing text with trimming, quoting, case-insensitive lookup and
 * first-wins rules, reading GBK and UTF-8 (with or without a byte-order mark) alike, tolerating
 * binary junk, and the path-based helpers, which return empty for a missing file and reread the
 * file on every call.
 */
#include "platform/inifile.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "platform/encoding.h"

namespace {

using platform::IniFile;

// Section lookup ignores case (a10, B7), spaces around keys and values are trimmed, quotes keep
// inner spaces, a key without = reads empty, and a key before any section is unreachable.
TEST(IniFile, ReadsSectionsAndValuesWithPrivateProfileRules) {
  const IniFile ini = IniFile::Parse(
      "; a comment line\r\n"
      "orphan=before any section\r\n"
      "[ A10 ]\r\n"
      "  打印起始位置 =  12  \r\n"
      "切纸位置=20\r\n"
      ";切纸位置=99\r\n"
      "quoted=\" 7 \"\r\n"
      "novalue\r\n"
      "\r\n"
      "[b7]\n"
      "KEY=0x0F\n"
      "key=second\n"
      "[A10]\n"
      "切纸位置=77\n"
      "extra=1\n");
  EXPECT_EQ(ini.SectionNames(), (std::vector<std::string>{"A10", "b7"}));
  EXPECT_EQ(ini.Value("A10", "打印起始位置"), "12");
  EXPECT_EQ(ini.Value("a10", "切纸位置"), "20");  // the first key of the first section wins
  EXPECT_EQ(ini.Value("A10", "extra"), "1");      // a repeated section adds to the first
  EXPECT_EQ(ini.Value("A10", "quoted"), " 7 ");
  EXPECT_EQ(ini.Value("A10", "novalue"), "");
  EXPECT_EQ(ini.Value("B7", "key"), "0x0F");
  EXPECT_EQ(ini.Value("B7", "missing"), "");
  EXPECT_EQ(ini.Value("C", "key"), "");
  EXPECT_EQ(ini.Value("", "orphan"), "");
}

TEST(IniFile, KeepsLongNamesAndValuesWhole) {
  std::string text;
  std::vector<std::string> expected;
  for (int i = 0; i < 12; ++i) {
    const std::string name = "MODEL-" + std::to_string(100000 + i) + "-LONG-NAME";
    expected.push_back(name);
    text += "[" + name + "]\nv=1234567890123\n";
  }
  const IniFile ini = IniFile::Parse(text);
  EXPECT_EQ(ini.SectionNames(), expected);
  EXPECT_EQ(ini.Value(expected.back(), "v"), "1234567890123");
}

TEST(IniFile, ReadsGbkAndUtf8Alike) {
  const std::string utf8 = "[票务机-80K]\n打印起始位置=10\n";
  // The GBK bytes are checked to differ and to be invalid UTF-8 so the loop really covers a second
  // encoding; the third input prepends a UTF-8 byte-order mark.
  const std::string gbk = platform::Utf8ToGbk(utf8);
  ASSERT_NE(gbk, utf8);
  ASSERT_FALSE(platform::IsValidUtf8(gbk));
  for (const std::string& bytes : {utf8, gbk, "\xEF\xBB\xBF" + utf8}) {
    const IniFile ini = IniFile::Parse(bytes);
    EXPECT_EQ(ini.SectionNames(), std::vector<std::string>{"票务机-80K"});
    EXPECT_EQ(ini.Value("票务机-80K", "打印起始位置"), "10");
  }
}

TEST(IniFile, SurvivesBinaryAndBrokenGbk) {
  std::string bytes = "[A]\nk=v\n";
  bytes += std::string("\x00\xFF\x81\n[\xB5", 6);  // a NUL, an invalid lead byte, a cut-off GBK pair
  const IniFile ini = IniFile::Parse(bytes);
  EXPECT_EQ(ini.Value("A", "k"), "v");
  // The last section name comes from the cut-off bytes and must still come out as valid UTF-8.
  EXPECT_TRUE(platform::IsValidUtf8(ini.SectionNames().back()));
}

TEST(IniFile, MissingFileReadsEmpty) {
  EXPECT_TRUE(platform::ReadSectionNames("/nonexistent/folder/Config.ini").empty());
  EXPECT_EQ(platform::ReadProfileString("/nonexistent/folder/Config.ini", "A", "k"), "");
}

TEST(IniFile, LoadsFromDiskEachRead) {
  const std::string path = ::testing::TempDir() + "inifile_test.ini";
  std::ofstream(path, std::ios::binary) << "[S]\nk=1\n";
  EXPECT_EQ(platform::ReadProfileString(path, "S", "k"), "1");
  // Rewriting the file between reads shows no value is kept from one call to the next.
  std::ofstream(path, std::ios::binary) << "[S]\nk=2\n";
  EXPECT_EQ(platform::ReadProfileString(path, "S", "k"), "2");
  std::remove(path.c_str());
}

TEST(Encoding, Utf8Validation) {
  EXPECT_TRUE(platform::IsValidUtf8("plain"));
  EXPECT_TRUE(platform::IsValidUtf8("切纸位置"));
  EXPECT_FALSE(platform::IsValidUtf8("\xC0\xAF"));          // overlong '/'
  EXPECT_FALSE(platform::IsValidUtf8("\xED\xA0\x80"));      // a surrogate
  EXPECT_FALSE(platform::IsValidUtf8("\xE5\x88"));          // cut short
  EXPECT_EQ(platform::GbkToUtf8(platform::Utf8ToGbk("打印起始位置")), "打印起始位置");
}

}  // namespace
