// Files handed between programs by drag and drop: the DROPFILES block that
// carries a list of paths, the filter that decides whether a drop onto the
// main window is accepted, and which dropped files enter the catalogue.
//
// DROPFILES block (all integers little-endian):
//   0   u32  20, the offset of the first path
//   4   12   zero (drop point and non-client flag)
//   16  u32  0: the paths are 8-bit characters
//   20  ...  each path followed by a zero byte; one more zero byte ends the list
// It is (number of files × 260 + 21) bytes long, zero-filled, or longer when
// long paths need the room.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vigilorix::control {

std::vector<uint8_t> EncodeDropFiles(const std::vector<std::string>& paths);
// Nothing when the block is malformed: too short, a first-path offset outside
// it, wide characters, or a list that runs off its end; *why says what.
std::optional<std::vector<std::string>> DecodeDropFiles(std::span<const uint8_t> block, std::string* why = nullptr);

// The text after the last dot, lower case; empty for none or a trailing dot.
// Only the last path component counts ("/a.b/c" has none).
std::string FileExtension(std::string_view path);

// Whether a drop is taken: the distinct extensions of all files are collected;
// when the accepted list is not empty, each must be in it (case ignored); any
// extension in the refused list refuses the drop. Lists are split at blanks
// and commas.
class DropFilter {
 public:
  DropFilter() = default;
  DropFilter(std::string_view accepted, std::string_view refused);
  bool Accepts(const std::vector<std::string>& paths) const;

 private:
  std::vector<std::string> accepted_;
  std::vector<std::string> refused_;
};

// The main window's filter: "mpg,mpeg" accepted, nothing refused.
DropFilter MainWindowDropFilter();

// Of the dropped files, only recordings named ".mpg" (any case) are entered in
// the catalogue; ".mpeg" passes the filter but is not entered.
bool IsEnteredOnDrop(std::string_view path);

// The file list's label of a path: its file name in lower case, without the
// last four characters when it contains ".mpg".
std::string FileListLabel(std::string_view path);

}  // namespace vigilorix::control
