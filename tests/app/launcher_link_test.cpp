/*
 * Tests the launcher link helpers. It checks reading a hexadecimal owner handle from a command
 * line, the fixed 260-byte linked-window record and the whole-message checks that refuse badly
 * shaped input. It also checks how a LinkedWindowList keeps one entry per module directory, and
 * how ModuleDirectory cuts a path after its last slash.
 */
#include "app/launcher_link.h"

#include <gtest/gtest.h>

#include <string>

namespace vigilorix::app {
namespace {

// The key must open the command line and match in case. Spaces after the '=' are skipped, and a
// "0x" prefix is accepted. Digits are read up to the first non-hex character, so "12zz" gives
// 0x12. No digits at all gives nullopt.
TEST(LauncherLinkTest, OwnerArgumentIsReadAsHexadecimal) {
  struct Case {
    const char* commandLine;
    std::optional<uint32_t> owner;
  } cases[] = {
      {"/owner=1A2B", 0x1A2Bu},         {"/owner=1a2b", 0x1A2Bu},    {"/owner=0x10", 0x10u},
      {"/owner= FF rest", 0xFFu},       {"/owner=12zz", 0x12u},      {"/owner=", std::nullopt},
      {"/owner=zz", std::nullopt},      {"/OWNER=12", std::nullopt}, {" /owner=12", std::nullopt},
      {"--source x.y4m", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseOwnerArgument(c.commandLine), c.owner) << c.commandLine;
}

TEST(LauncherLinkTest, RecordIsTheHandleThenTheZeroPaddedDirectory) {
  const auto bytes = EncodeLinkedWindowRecord({0x1A2B3C4D, "/opt/vigilorix/"});
  // The record is 4 handle bytes plus 256 directory bytes. The handle is stored low byte first, so
  // 0x4D leads and 0x1A ends it.
  ASSERT_EQ(bytes.size(), 260u);
  EXPECT_EQ(bytes[0], 0x4D);
  EXPECT_EQ(bytes[3], 0x1A);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&bytes[4]), 15), "/opt/vigilorix/");
  for (size_t i = 4 + 15; i < bytes.size(); ++i) ASSERT_EQ(bytes[i], 0) << i;
  auto back = DecodeLinkedWindowRecord(bytes);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->window, 0x1A2B3C4Du);
  EXPECT_EQ(back->moduleDirectory, "/opt/vigilorix/");
}

// A 300-character directory is cut to the 256 bytes available, with no terminator. Decoding then
// reads all 256 bytes back.
TEST(LauncherLinkTest, DirectoryFillingAllBytesIsNotTerminated) {
  const std::string longDir(300, 'd');
  auto back = DecodeLinkedWindowRecord(EncodeLinkedWindowRecord({7, longDir}));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->moduleDirectory, std::string(256, 'd'));
}

// Each shape must be refused with a non-empty reason: one byte short, one byte extra, a changed
// first byte, an unknown code, the header alone, or an unregister carrying a 3-byte payload.
TEST(LauncherLinkTest, MessagesOfTheWrongShapeAreRefused) {
  const auto good = EncodeRegisterMessage({5, "/a/"});
  ASSERT_TRUE(DecodeLauncherMessage(good));

  std::vector<uint8_t> shortRecord(good.begin(), good.end() - 1);
  std::vector<uint8_t> longRecord = good;
  longRecord.push_back(0);
  std::vector<uint8_t> wrongNumber = good;
  wrongNumber[0] = 0xDC;  // 2012
  const std::vector<uint8_t> unknownCode = EncodeLauncherMessage(5, {});
  const std::vector<uint8_t> headerOnly(good.begin(), good.begin() + 7);
  const std::vector<uint8_t> badUnregister = EncodeLauncherMessage(kLinkUnregister, std::vector<uint8_t>(3));
  const std::vector<const std::vector<uint8_t>*> malformed{&shortRecord, &longRecord, &wrongNumber,
                                                           &unknownCode, &headerOnly, &badUnregister};
  for (const auto* bytes : malformed) {
    std::string why;
    EXPECT_FALSE(DecodeLauncherMessage(*bytes, &why));
    EXPECT_FALSE(why.empty());
  }
}

// Directories are compared without case. The third register replaces the first entry's handle in
// place, keeps its original spelling, and leaves two entries.
TEST(LauncherLinkTest, SameDirectoryReplacesTheHandleAndCodeTwoForgetsIt) {
  LinkedWindowList list;
  EXPECT_TRUE(list.Apply(*DecodeLauncherMessage(EncodeRegisterMessage({0x10, "/opt/Vigilorix/"}))));
  EXPECT_TRUE(list.Apply(*DecodeLauncherMessage(EncodeRegisterMessage({0x20, "/home/u/vx/"}))));
  EXPECT_TRUE(list.Apply(*DecodeLauncherMessage(EncodeRegisterMessage({0x30, "/OPT/vigilorix/"}))));
  ASSERT_EQ(list.records().size(), 2u);
  EXPECT_EQ(list.records()[0].window, 0x30u);
  EXPECT_EQ(list.records()[0].moduleDirectory, "/opt/Vigilorix/");

  // Handle 0x10 was replaced by 0x30, so unregistering it finds nothing and Apply reports false.
  EXPECT_FALSE(list.Apply(*DecodeLauncherMessage(EncodeUnregisterMessage(0x10))));
  EXPECT_TRUE(list.Apply(*DecodeLauncherMessage(EncodeUnregisterMessage(0x30))));
  ASSERT_EQ(list.records().size(), 1u);
  EXPECT_EQ(list.records()[0].window, 0x20u);
}

// The result keeps the last slash. A name with no slash gives an empty directory.
TEST(LauncherLinkTest, ModuleDirectoryKeepsTheLastSlash) {
  EXPECT_EQ(ModuleDirectory("/usr/bin/vigilorix"), "/usr/bin/");
  EXPECT_EQ(ModuleDirectory("/vigilorix"), "/");
  EXPECT_EQ(ModuleDirectory("vigilorix"), "");
}

}  // namespace
}  // namespace vigilorix::app
