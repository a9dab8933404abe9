// The decoder's input: a file read through a fixed-size buffer, probed as a
// video elementary stream or an ISO/IEC 11172-1 system stream, handing out
// the video elementary stream as start codes and the bytes between them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace vigilorix::codec::detail {

// Where the payload of a system-stream packet starts, after stuffing, STD
// buffer size and time stamps (ISO/IEC 11172-1 2.4.3.3; an ISO/IEC 13818-1
// PES header is understood too). `packet` holds the bytes after the length
// field. -1 for a malformed header.
ptrdiff_t PacketPayloadOffset(const uint8_t* packet, size_t size);

// Collects the payload of the packets of one stream found in a piece of a
// system stream (the piece starts anywhere; packets cut off at its end keep
// what is there).
void DemuxPiece(const uint8_t* data, size_t size, int streamId, std::vector<uint8_t>& out);

class StreamReader {
 public:
  StreamReader() = default;
  ~StreamReader();
  StreamReader(const StreamReader&) = delete;
  StreamReader& operator=(const StreamReader&) = delete;

  // Opens and probes the file. videoIndex 0..15 picks the system stream's
  // video stream 0xE0 + index. 1, or -3 (already open), -4 (cannot open),
  // -5 (no memory), -6 (not an MPEG stream), -9 (transport stream).
  int Open(const char* path, int videoIndex, size_t bufferSize);
  void Close();
  bool isOpen() const { return file_ != nullptr; }
  bool systemStream() const { return system_; }
  // True once reading the file failed (not at its end).
  bool ioError() const { return ioError_; }
  int64_t fileSize() const { return fileSize_; }

  // Moves past the next start code of the video stream and returns its last
  // byte (0x00 picture, 0xB3 sequence header, ...), or -1 at the end.
  int NextStartCode();

  // The bytes after the current start code up to the next one. At most
  // limit bytes are kept; *truncated tells whether more were dropped.
  void ReadUnit(std::vector<uint8_t>& out, size_t limit, bool* truncated);

  // Reads bytes [offset, offset + size) of the raw file (for the scan at
  // its end); false on a read error.
  bool ReadRaw(int64_t offset, size_t size, std::vector<uint8_t>& out);

 private:
  // Raw file bytes through the read buffer.
  int FileByte();
  size_t FileRead(uint8_t* to, size_t n);
  bool FileSkip(size_t n);
  bool Rewind();
  // Puts more video elementary-stream bytes into es_; false at the end.
  bool RefillEs();
  bool RefillFromSystemStream();

  FILE* file_ = nullptr;
  bool system_ = false;
  bool ioError_ = false;
  int streamId_ = 0xE0;
  int64_t fileSize_ = 0;

  std::vector<uint8_t> buffer_;
  size_t bufferPos_ = 0;
  size_t bufferLen_ = 0;

  std::vector<uint8_t> es_;  // elementary-stream bytes not yet handed out
  size_t esPos_ = 0;
  std::vector<uint8_t> packet_;

  int zeros_ = 0;               // zero bytes just before the current position
  bool prefixPending_ = false;  // 00 00 01 consumed, its last byte not yet
};

}  // namespace vigilorix::codec::detail
