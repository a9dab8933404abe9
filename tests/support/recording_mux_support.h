// Builds encoder records for the multiplexer and takes system streams apart.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vigilorix::recording::testing {

std::vector<uint8_t> VideoStreamRecord(uint32_t bitRate400);
std::vector<uint8_t> AudioStreamRecord(uint32_t layerCode, uint32_t bitRateIndex);
std::vector<uint8_t> PictureRecord(uint32_t length, uint32_t type, uint64_t dts, uint64_t pts);
std::vector<uint8_t> AudioFrameRecord(uint32_t length, uint64_t pts);

struct Packet {
  size_t offset = 0;          // of the pack in the file
  size_t packBytes = 0;       // whole pack
  std::vector<uint8_t> pack;  // the pack's bytes
  uint64_t scr = 0;
  uint32_t muxRate = 0;
  uint8_t streamId = 0;
  bool hasPts = false, hasDts = false;
  uint64_t pts = 0, dts = 0;
  std::vector<uint8_t> data;
};

struct ParsedStream {
  bool ok = false;
  std::string error;  // where the layout went wrong
  std::vector<Packet> packets;
  bool endCode = false;
};

// Walks a file of pack, system header, one packet each, then the end code,
// checking every fixed byte on the way.
ParsedStream ParseSystemStream(const std::vector<uint8_t>& file);

// 5-byte time stamp with its 4-bit prefix; false when a marker bit is wrong.
bool ReadTimeStamp(const uint8_t* p, unsigned* prefix, uint64_t* ts);

}  // namespace vigilorix::recording::testing
