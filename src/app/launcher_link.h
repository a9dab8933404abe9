// The launcher link: a program that starts other instances of this one keeps a
// list of their windows, and each started instance reports to it.
//
// A started instance gets "/owner=HEX" on its command line (HEX: the launching
// window's handle). At the end of its start-up it sends message 2011 with code
// 1 and a 260-byte LinkedWindowRecord to that window. On Linux the "window
// message" is one connection to the receiving window's local socket; the
// connection carries exactly one message:
//
//   u32 message (2011), u32 code, then the payload until the end of the stream
//     code 1:  the 260-byte record, nothing more or less
//     code 2:  u32 window handle of the sender
//     code 3:  a DROPFILES block (control/file_drop.h)
//     code 4:  anything (ignored)
//     code 99: u32 0, or nothing
//
// All integers little-endian. Anything else is refused.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vigilorix::app {

inline constexpr uint32_t kLauncherLinkMessage = 2011;
inline constexpr size_t kLinkedWindowRecordSize = 260;
inline constexpr size_t kModuleDirectorySize = 256;

enum LauncherLinkCode : uint32_t {
  kLinkRegister = 1,
  kLinkUnregister = 2,
  kLinkDropFiles = 3,
  kLinkIgnored = 4,
  kLinkOwnerClosed = 99,
};

struct LinkedWindowRecord {
  uint32_t window = 0;
  // The sender's executable directory, up to and including its last "/".
  // At most 256 bytes travel; a longer one is cut.
  std::string moduleDirectory;
};

std::array<uint8_t, kLinkedWindowRecordSize> EncodeLinkedWindowRecord(const LinkedWindowRecord& record);
// Nothing unless bytes holds exactly 260 bytes. The directory ends at its first
// zero byte, or after all 256 bytes when none is there.
std::optional<LinkedWindowRecord> DecodeLinkedWindowRecord(std::span<const uint8_t> bytes);

// The window handle of a command line beginning with "/owner=" followed by a
// hexadecimal number (read like "%X": leading blanks skipped, an optional 0x,
// digits up to the first non-digit). Nothing for any other command line.
std::optional<uint32_t> ParseOwnerArgument(std::string_view commandLine);

struct LauncherMessage {
  uint32_t code = 0;
  std::vector<uint8_t> payload;
};

std::vector<uint8_t> EncodeLauncherMessage(uint32_t code, std::span<const uint8_t> payload);
std::vector<uint8_t> EncodeRegisterMessage(const LinkedWindowRecord& record);
std::vector<uint8_t> EncodeUnregisterMessage(uint32_t window);
// Nothing when the bytes are not one well-formed message (wrong number,
// unknown code, a payload of the wrong size for its code); *why says what.
std::optional<LauncherMessage> DecodeLauncherMessage(std::span<const uint8_t> bytes, std::string* why = nullptr);

// The directory of an executable path: everything up to and including the last "/".
std::string ModuleDirectory(std::string_view executablePath);

// The linked-window list of a launching window, and what it does with the
// messages it receives. Records are unique by directory, case ignored.
class LinkedWindowList {
 public:
  // Applies one decoded message; true when the list changed.
  bool Apply(const LauncherMessage& message);
  // Code 1: the same directory again replaces the window handle.
  void Register(const LinkedWindowRecord& record);
  // Code 2: forgets every record with that window.
  void Unregister(uint32_t window);
  const std::vector<LinkedWindowRecord>& records() const { return records_; }

 private:
  std::vector<LinkedWindowRecord> records_;
};

}  // namespace vigilorix::app
