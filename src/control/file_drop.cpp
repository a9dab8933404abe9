/*
 * Builds and reads the DROPFILES block described in the header, and decides which dropped paths
 * the main window takes. EncodeDropFiles writes each path from offset 20 into a zero-filled block.
 * DecodeDropFiles follows the stored offset and splits on zero bytes until it meets an empty
 * string. The filter and label helpers share FileExtension and Lower, so extension matching
 * ignores case everywhere.
 */
#include "control/file_drop.h"

#include <algorithm>
#include <cctype>

namespace vigilorix::control {
namespace {

// Paths start right after this header, and the same value is written as the first-path offset.
constexpr size_t kHeaderSize = 20;
// Room reserved for each path when sizing the block: two short paths get 2 × 260 + 21 = 541 bytes.
constexpr size_t kBytesPerFile = 260;

std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Splits at space, comma or tab and lower-cases each item; runs of separators give no empty items,
// so "MPG, mpeg" yields "mpg" and "mpeg".
std::vector<std::string> SplitList(std::string_view list) {
  std::vector<std::string> items;
  std::string current;
  for (char c : list) {
    if (c == ' ' || c == ',' || c == '\t') {
      if (!current.empty()) items.push_back(Lower(current));
      current.clear();
    } else {
      current.push_back(c);
    }
  }
  if (!current.empty()) items.push_back(Lower(current));
  return items;
}

// Reads four bytes as a little-endian unsigned integer; callers read only within the 21 bytes
// already checked.
uint32_t GetU32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

bool Contains(const std::vector<std::string>& list, const std::string& item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

}  // namespace

std::vector<uint8_t> EncodeDropFiles(const std::vector<std::string>& paths) {
  // Counts the header, the final list terminator and one zero byte after each path; the larger of
  // this and the per-file reservation is used, so a long path still fits.
  size_t needed = kHeaderSize + 1;
  for (const auto& p : paths) needed += p.size() + 1;
  std::vector<uint8_t> block(std::max(paths.size() * kBytesPerFile + kHeaderSize + 1, needed), 0);
  // Only the low byte of the offset is written; the other three stay zero from the fill, which
  // gives 20 as a 32-bit value.
  block[0] = static_cast<uint8_t>(kHeaderSize);
  size_t at = kHeaderSize;
  for (const auto& p : paths) {
    std::copy(p.begin(), p.end(), block.begin() + static_cast<std::ptrdiff_t>(at));
    // The zero after each path comes from the initial fill, and the untouched bytes after the last
    // path end the list.
    at += p.size() + 1;
  }
  return block;
}

std::optional<std::vector<std::string>> DecodeDropFiles(std::span<const uint8_t> block, std::string* why) {
  auto refuse = [why](const std::string& reason) -> std::optional<std::vector<std::string>> {
    if (why) *why = reason;
    return std::nullopt;
  };
  // The 20-byte header plus one byte must be present before any field is read.
  if (block.size() < kHeaderSize + 1)
    return refuse("a file list of " + std::to_string(block.size()) + " bytes is shorter than its header");
  const uint32_t offset = GetU32(block.data());
  if (offset < kHeaderSize || offset >= block.size())
    return refuse("the first path's offset " + std::to_string(offset) + " lies outside the file list");
  // The wide-character flag at offset 16 must be zero; any other value is refused.
  if (GetU32(block.data() + 16) != 0) return refuse("the file list holds wide-character paths");
  std::vector<std::string> paths;
  size_t at = offset;
  while (true) {
    const auto begin = block.begin() + static_cast<std::ptrdiff_t>(at);
    // A missing zero before the end means the list was cut; an empty string right at the cursor is
    // the terminator.
    const auto zero = std::find(begin, block.end(), 0);
    if (zero == block.end()) return refuse("the file list runs off its end");
    if (zero == begin) break;
    paths.emplace_back(begin, zero);
    at += paths.back().size() + 1;
  }
  return paths;
}

std::string FileExtension(std::string_view path) {
  const size_t slash = path.rfind('/');
  // Only the part after the last slash is searched, so a dot in a directory name is never taken as
  // an extension.
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return {};
  return Lower(name.substr(dot + 1));
}

DropFilter::DropFilter(std::string_view accepted, std::string_view refused)
    : accepted_(SplitList(accepted)), refused_(SplitList(refused)) {}

bool DropFilter::Accepts(const std::vector<std::string>& paths) const {
  // An empty drop is never accepted.
  if (paths.empty()) return false;
  std::vector<std::string> extensions;
  for (const auto& p : paths) {
    std::string ext = FileExtension(p);
    // Each distinct extension is checked once; a file without one contributes the empty string,
    // which a non-empty accepted list never contains.
    if (!Contains(extensions, ext)) extensions.push_back(std::move(ext));
  }
  for (const auto& ext : extensions) {
    if (!accepted_.empty() && !Contains(accepted_, ext)) return false;
    if (Contains(refused_, ext)) return false;
  }
  return true;
}

DropFilter MainWindowDropFilter() { return DropFilter("mpg,mpeg", ""); }

bool IsEnteredOnDrop(std::string_view path) { return FileExtension(path) == "mpg"; }

std::string FileListLabel(std::string_view path) {
  const size_t slash = path.rfind('/');
  std::string title = Lower(slash == std::string_view::npos ? path : path.substr(slash + 1));
  // For example "/rec/Jul26_143005.MPG" gives "jul26_143005".
  if (title.find(".mpg") != std::string::npos && title.size() >= 4) title.resize(title.size() - 4);
  return title;
}

}  // namespace vigilorix::control
