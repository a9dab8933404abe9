/*
 * Builds and reads the launcher link's wire bytes, and keeps the launching window's list of linked
 * windows. A started instance takes the launcher's handle from its command line with
 * ParseOwnerArgument, fills a record with ModuleDirectory, and sends the bytes made by
 * EncodeRegisterMessage or EncodeUnregisterMessage. The launcher checks incoming bytes with
 * DecodeLauncherMessage and then passes the result to LinkedWindowList::Apply. Apply changes the
 * list only for codes 1 and 2. All integers are little-endian, low byte first.
 */
#include "app/launcher_link.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace vigilorix::app {
namespace {

// Example: 2011 (0x7DB) is appended as DB 07 00 00.
void PutU32(std::vector<uint8_t>& out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// The caller must make sure four bytes are readable at p.
uint32_t GetU32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

// Sizes are compared first so std::equal never reads past the end of b. The unsigned char cast
// keeps negative chars out of tolower, where they would be undefined.
bool SameTextIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

// Bytes 0–3 hold the window and bytes 4–259 the directory. The zero-filled array pads a shorter
// directory with zeros so the decoder can find its end. A directory of 256 bytes or more fills the
// field with no terminator.
std::array<uint8_t, kLinkedWindowRecordSize> EncodeLinkedWindowRecord(const LinkedWindowRecord& record) {
  std::array<uint8_t, kLinkedWindowRecordSize> bytes{};
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<uint8_t>(record.window >> (8 * i));
  const size_t n = std::min(record.moduleDirectory.size(), kModuleDirectorySize);
  std::memcpy(bytes.data() + 4, record.moduleDirectory.data(), n);
  return bytes;
}

std::optional<LinkedWindowRecord> DecodeLinkedWindowRecord(std::span<const uint8_t> bytes) {
  if (bytes.size() != kLinkedWindowRecordSize) return std::nullopt;
  LinkedWindowRecord record;
  record.window = GetU32(bytes.data());
  const uint8_t* dir = bytes.data() + 4;
  // The search stops at the field's end when there is no zero, so at most 256 bytes are read.
  const uint8_t* end = std::find(dir, dir + kModuleDirectorySize, 0);
  record.moduleDirectory.assign(reinterpret_cast<const char*>(dir), static_cast<size_t>(end - dir));
  return record;
}

// Example: "/owner= 0x1A2b" skips the blank, drops the 0x and gives 0x1A2B. "/owner=0x" gives 0,
// because the 0 is then read as a digit. Nine digits "123456789" give 0x23456789.
std::optional<uint32_t> ParseOwnerArgument(std::string_view commandLine) {
  constexpr std::string_view kPrefix = "/owner=";
  if (commandLine.substr(0, kPrefix.size()) != kPrefix) return std::nullopt;
  std::string_view rest = commandLine.substr(kPrefix.size());
  while (!rest.empty() && std::isspace(static_cast<unsigned char>(rest.front()))) rest.remove_prefix(1);
  if (rest.size() > 2 && rest[0] == '0' && (rest[1] == 'x' || rest[1] == 'X') &&
      std::isxdigit(static_cast<unsigned char>(rest[2])))
    rest.remove_prefix(2);
  uint32_t value = 0;
  size_t digits = 0;
  for (char c : rest) {
    if (!std::isxdigit(static_cast<unsigned char>(c))) break;
    const int v = std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : std::tolower(c) - 'a' + 10;
    value = value << 4 | static_cast<uint32_t>(v);  // like "%X" into a 32-bit int: high digits fall off
    ++digits;
  }
  if (digits == 0) return std::nullopt;
  return value;
}

std::vector<uint8_t> EncodeLauncherMessage(uint32_t code, std::span<const uint8_t> payload) {
  std::vector<uint8_t> out;
  out.reserve(8 + payload.size());
  PutU32(out, kLauncherLinkMessage);
  PutU32(out, code);
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

std::vector<uint8_t> EncodeRegisterMessage(const LinkedWindowRecord& record) {
  const auto bytes = EncodeLinkedWindowRecord(record);
  return EncodeLauncherMessage(kLinkRegister, bytes);
}

std::vector<uint8_t> EncodeUnregisterMessage(uint32_t window) {
  std::vector<uint8_t> payload;
  PutU32(payload, window);
  return EncodeLauncherMessage(kLinkUnregister, payload);
}

std::optional<LauncherMessage> DecodeLauncherMessage(std::span<const uint8_t> bytes, std::string* why) {
  auto refuse = [why](const std::string& reason) -> std::optional<LauncherMessage> {
    if (why) *why = reason;
    return std::nullopt;
  };
  // The header is two u32 values: the message number and the code.
  if (bytes.size() < 8) return refuse("shorter than a message header (" + std::to_string(bytes.size()) + " bytes)");
  const uint32_t number = GetU32(bytes.data());
  if (number != kLauncherLinkMessage) return refuse("message number " + std::to_string(number) + " is not 2011");
  LauncherMessage message;
  message.code = GetU32(bytes.data() + 4);
  message.payload.assign(bytes.begin() + 8, bytes.end());
  const size_t size = message.payload.size();
  // Only codes 1, 2 and 99 have a fixed payload size. Codes 3 and 4 accept any length, including
  // none.
  switch (message.code) {
    case kLinkRegister:
      if (size != kLinkedWindowRecordSize)
        return refuse("code 1 carries " + std::to_string(size) + " bytes, not a 260-byte record");
      break;
    case kLinkUnregister:
      if (size != 4) return refuse("code 2 carries " + std::to_string(size) + " bytes, not a window handle");
      break;
    case kLinkOwnerClosed:
      if (size != 0 && size != 4) return refuse("code 99 carries " + std::to_string(size) + " bytes");
      break;
    case kLinkDropFiles:
    case kLinkIgnored: break;
    default: return refuse("unknown code " + std::to_string(message.code));
  }
  return message;
}

std::string ModuleDirectory(std::string_view executablePath) {
  const size_t slash = executablePath.rfind('/');
  // A bare file name gives an empty directory, not "./".
  if (slash == std::string_view::npos) return {};
  return std::string(executablePath.substr(0, slash + 1));
}

// Returns true for any decodable register message, even when it only repeats the same handle. An
// unregister returns true only when at least one record was removed.
bool LinkedWindowList::Apply(const LauncherMessage& message) {
  if (message.code == kLinkRegister) {
    auto record = DecodeLinkedWindowRecord(message.payload);
    if (!record) return false;
    Register(*record);
    return true;
  }
  if (message.code == kLinkUnregister && message.payload.size() == 4) {
    const size_t before = records_.size();
    Unregister(GetU32(message.payload.data()));
    return records_.size() != before;
  }
  return false;
}

// A directory already in the list keeps its position and only takes the new handle, so records
// stay unique by directory.
void LinkedWindowList::Register(const LinkedWindowRecord& record) {
  for (auto& existing : records_) {
    if (SameTextIgnoringCase(existing.moduleDirectory, record.moduleDirectory)) {
      existing.window = record.window;
      return;
    }
  }
  records_.push_back(record);
}

// Every record with this handle is removed, not just the first one.
void LinkedWindowList::Unregister(uint32_t window) {
  std::erase_if(records_, [window](const LinkedWindowRecord& r) { return r.window == window; });
}

}  // namespace vigilorix::app
