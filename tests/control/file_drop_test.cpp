/*
 * Checks the drop-file block: a 20-byte header whose first byte gives the list offset, then the
 * paths, each ending in a NUL, and a final NUL. Decoding must refuse malformed or truncated blocks
 * and never read past the end. The drop filter and labels decide which dropped paths the main
 * window takes and how listed files are shown.
 */
#include "control/file_drop.h"

#include <gtest/gtest.h>

#include <random>

namespace vigilorix::control {
namespace {

TEST(FileDropTest, BlockHasTheDocumentedLayout) {
  const auto block = EncodeDropFiles({"/v/a.mpg", "/v/b.mpg"});
  // 20 header bytes, 260 bytes set aside for each path, and one closing NUL make 541.
  ASSERT_EQ(block.size(), 2u * 260 + 21);
  EXPECT_EQ(block[0], 20);
  for (size_t i = 1; i < 20; ++i) ASSERT_EQ(block[i], 0) << i;
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&block[20])), "/v/a.mpg");
  // "/v/a.mpg" takes 8 bytes plus its NUL, so the second path starts at 20 + 9 = 29 and the list's
  // end sits at 38.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&block[29])), "/v/b.mpg");
  EXPECT_EQ(block[38], 0);  // the list's end
  auto back = DecodeDropFiles(block);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, (std::vector<std::string>{"/v/a.mpg", "/v/b.mpg"}));
}

TEST(FileDropTest, LongPathsGetTheRoomTheyNeed) {
  // A 400-character path exceeds the 260-byte slot, so the block grows to fit it.
  const std::vector<std::string> paths{std::string(400, 'x'), "/y.mpg"};
  auto back = DecodeDropFiles(EncodeDropFiles(paths));
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, paths);
}

TEST(FileDropTest, MalformedBlocksAreRefused) {
  auto block = EncodeDropFiles({"/v/a.mpg"});
  std::vector<uint8_t> wide = block;
  wide[16] = 1;
  std::vector<uint8_t> farOffset = block;
  // Raising byte 1 moves the offset to 20 + 4096, beyond the block.
  farOffset[1] = 0x10;
  // Cut after 25 bytes, the first path has no NUL.
  std::vector<uint8_t> unterminated(block.begin(), block.begin() + 25);
  // Twenty bytes hold only the header, with no list at all.
  std::vector<uint8_t> tiny(block.begin(), block.begin() + 20);
  for (const auto* b : {&wide, &farOffset, &unterminated, &tiny}) {
    std::string why;
    EXPECT_FALSE(DecodeDropFiles(*b, &why));
    EXPECT_FALSE(why.empty());
  }
}

TEST(FileDropTest, RandomAndTruncatedBlocksNeverReadOutside) {
  std::mt19937 rng(7);
  const auto block = EncodeDropFiles({"/v/a.mpg", "/v/b.mpeg"});
  // Every prefix of a valid block is decoded, from 0 bytes to its full length.
  for (size_t n = 0; n <= block.size(); ++n) DecodeDropFiles(std::span(block.data(), n));
  for (int i = 0; i < 2000; ++i) {
    std::vector<uint8_t> bytes(rng() % 64);
    for (auto& b : bytes) b = static_cast<uint8_t>(rng() % 4 == 0 ? 0 : rng());
    // Half of the blocks of at least four bytes get a valid offset header, so decoding reaches the
    // path list instead of stopping at the header.
    if (bytes.size() >= 4 && rng() % 2) bytes[0] = 20, bytes[1] = bytes[2] = bytes[3] = 0;
    // There is no assertion: the test only requires that decoding never fails by reading outside
    // the bytes.
    DecodeDropFiles(bytes);
  }
}

TEST(FileDropTest, MainWindowFilterAndWhatIsEntered) {
  struct Case {
    std::vector<std::string> paths;
    bool accepted;
  } cases[] = {
      {{"/d/a.MPG"}, true},
      {{"/d/b.mpeg"}, true},
      {{"/d/a.mpg", "/d/b.Mpeg"}, true},
      {{"/d/a.mpg", "/d/c.avi"}, false},
      {{"/d/noextension"}, false},
      {{"/d/trailingdot."}, false},
      {{"/d.mpg/inside"}, false},
      {{}, false},
  };
  const DropFilter filter = MainWindowDropFilter();
  for (const auto& c : cases) EXPECT_EQ(filter.Accepts(c.paths), c.accepted) << c.paths.size();

  EXPECT_TRUE(IsEnteredOnDrop("/d/a.MPG"));
  // Only ".mpg", in any case, is entered on drop; ".mpeg" passes the filter but is not entered.
  EXPECT_FALSE(IsEnteredOnDrop("/d/b.mpeg"));
  EXPECT_FALSE(IsEnteredOnDrop("/d/b.mpg.avi"));
}

TEST(FileDropTest, RefusedListWinsOverAnEmptyAcceptedList) {
  const DropFilter filter("", "exe, bat");
  // An empty accepted list lets through anything that is not refused, even a file without an
  // extension.
  EXPECT_TRUE(filter.Accepts({"/a.txt", "/b"}));
  EXPECT_FALSE(filter.Accepts({"/a.txt", "/b.BAT"}));
}

TEST(FileDropTest, LabelsAreLowerCaseWithoutTheMpgExtension) {
  EXPECT_EQ(FileListLabel("/v/Jul26_143005.mpg"), "jul26_143005");
  // Only ".mpg" is stripped, so ".mpeg" stays in the label, lowercased.
  EXPECT_EQ(FileListLabel("/v/Clip.MPEG"), "clip.mpeg");
  EXPECT_EQ(FileListLabel("/v/Dec01_000000.jpg"), "dec01_000000.jpg");
}

}  // namespace
}  // namespace vigilorix::control
