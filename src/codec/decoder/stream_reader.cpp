/*
 * Turns an MPEG-1 file into a stream of video start codes for the decoder. Open probes whether the
 * file is an elementary or a system stream and rewinds. FileByte, FileRead and FileSkip read
 * through one buffer, and RefillEs fills es_ either straight from the file or with payload of the
 * chosen video packets. NextStartCode and ReadUnit scan es_ for 00 00 01 prefixes and share zeros_
 * and prefixPending_: ReadUnit stops just after a prefix, so the next NextStartCode returns the
 * code byte that follows. ReadRaw, PacketPayloadOffset and DemuxPiece work on file ranges and
 * memory apart from that stream.
 */
#include "codec/decoder/stream_reader.h"

#include <algorithm>
#include <new>

namespace vigilorix::codec::detail {
namespace {

// How far into the file the first start code is looked for.
constexpr size_t kProbeLimit = 1 << 20;
// Read sizes are clamped to 256 bytes up to 1 MB.
constexpr size_t kMinBuffer = 256;
constexpr size_t kMaxBuffer = 1 << 20;

}  // namespace

// Finds where the payload begins after a packet's length field. It handles MPEG-1 stuffing, STD
// buffer fields and time stamps, or an ISO/IEC 13818-1 PES header, and gives -1 when it cannot
// read the header. FF FF 21 followed by four time-stamp bytes gives 2 + 5 = 7.
ptrdiff_t PacketPayloadOffset(const uint8_t* packet, size_t size) {
  size_t p = 0;
  // Reads past size give -1, which matches none of the patterns below, so a short packet fails
  // instead of reading out of range.
  auto at = [&](size_t i) -> int { return i < size ? packet[i] : -1; };
  while (at(p) == 0xFF && p < 16) ++p;  // stuffing_byte
  if ((at(p) & 0xC0) == 0x40) p += 2;   // STD_buffer_scale, STD_buffer_size
  const int b = at(p);
  if (b < 0) return -1;
  if ((b & 0xF0) == 0x20) {
    p += 5;  // presentation_time_stamp
  } else if ((b & 0xF0) == 0x30) {
    p += 10;  // presentation and decoding time stamps
  } else if (b == 0x0F) {
    p += 1;
  } else if ((b & 0xC0) == 0x80) {
    const int headerLength = at(p + 2);  // PES_header_data_length
    if (headerLength < 0) return -1;
    p += 3 + static_cast<size_t>(headerLength);
  } else {
    return -1;
  }
  // Skipped fields may run past the packet, and such an offset is refused.
  return p <= size ? static_cast<ptrdiff_t>(p) : -1;
}

// Appends to out the payload of every packet with streamId found in an arbitrary slice of memory,
// resyncing on each 00 00 01.
void DemuxPiece(const uint8_t* data, size_t size, int streamId, std::vector<uint8_t>& out) {
  size_t i = 0;
  while (i + 4 <= size) {
    if (data[i] != 0 || data[i + 1] != 0 || data[i + 2] != 1) {
      ++i;
      continue;
    }
    const int code = data[i + 3];
    if (code == 0xBA) {
      if (i + 4 >= size) break;
      // A pack header is 12 bytes in ISO/IEC 11172-1. When its first byte starts with bits 01 it
      // is 14 bytes plus pack_stuffing_length, the low 3 bits of its 14th byte.
      i += (data[i + 4] & 0xC0) == 0x40 ? 14 + (i + 13 < size ? (data[i + 13] & 7) : 0) : 12;
      continue;
    }
    // Other codes below 0xBB, such as video start codes, carry no length field and are stepped
    // over.
    if (code < 0xBB || i + 6 > size) {
      i += 4;
      continue;
    }
    const size_t length = static_cast<size_t>(data[i + 4] << 8 | data[i + 5]);
    const size_t start = i + 6;
    // A packet cut off by the end of the data contributes the bytes that are there.
    const size_t end = std::min(size, start + length);
    if (code == streamId) {
      const ptrdiff_t p = PacketPayloadOffset(data + start, end - start);
      if (p >= 0) out.insert(out.end(), data + start + p, data + end);
    }
    i = end;
  }
}

StreamReader::~StreamReader() { Close(); }

int StreamReader::Open(const char* path, int videoIndex, size_t bufferSize) {
  // Returns -3 when already open, -4 for no path or an unopenable file, -5 for no memory, -6 for
  // non-MPEG data and -9 for a transport stream, the same values as the decoder's result codes.
  if (file_ != nullptr) return -3;
  if (path == nullptr) return -4;
  // An index outside 0..15 falls back to stream 0xE0.
  if (videoIndex < 0 || videoIndex > 15) videoIndex = 0;
  FILE* f = std::fopen(path, "rb");
  if (f == nullptr) return -4;
  file_ = f;
  ioError_ = false;
  system_ = false;
  streamId_ = 0xE0 + videoIndex;
  if (std::fseek(f, 0, SEEK_END) == 0) {
    long size = std::ftell(f);
    // fileSize_ stays 0 if the size cannot be found.
    fileSize_ = size > 0 ? size : 0;
  }
  if (bufferSize == 0) bufferSize = 2048;
  bufferSize = std::clamp(bufferSize, kMinBuffer, kMaxBuffer);
  try {
    buffer_.assign(bufferSize, 0);
    es_.clear();
    es_.reserve(bufferSize);
    // Room for a whole packet: its 6 header bytes and up to 65535 payload bytes from the 16-bit
    // length.
    packet_.reserve(65536 + 6);
  } catch (const std::bad_alloc&) {
    Close();
    return -5;
  }
  // Probing consumes bytes, so the buffer and the file position are reset both before and after
  // it.
  if (!Rewind()) {
    Close();
    return -4;
  }

  // Probe: a transport stream is refused by its sync byte, anything else by
  // its first start code.
  int first = FileByte();
  if (first < 0 && ioError_) {  // a directory, say
    Close();
    return -4;
  }
  if (first == 0x47) {
    Close();
    return -9;
  }
  int code = -1;
  // The first byte was read before the loop, so a leading zero counts toward the prefix.
  int zeros = first == 0 ? 1 : 0;
  // Only the first megabyte is searched, and the first start code decides. A sequence header means
  // an elementary stream; a pack or video packet means a system stream.
  for (size_t scanned = 1; scanned < kProbeLimit; ++scanned) {
    int b = FileByte();
    if (b < 0) break;
    if (b == 1 && zeros >= 2) {
      code = FileByte();
      break;
    }
    zeros = b == 0 ? zeros + 1 : 0;
  }
  if (code == 0xB3) {
    system_ = false;
  } else if (code == 0xBA || (code >= 0xE0 && code <= 0xEF)) {
    system_ = true;
  } else {
    Close();
    return -6;
  }
  if (!Rewind()) {
    Close();
    return -4;
  }
  return 1;
}

void StreamReader::Close() {
  if (file_ != nullptr) std::fclose(file_);
  file_ = nullptr;
  buffer_.clear();
  buffer_.shrink_to_fit();
  es_.clear();
  esPos_ = 0;
  packet_.clear();
  bufferPos_ = bufferLen_ = 0;
  zeros_ = 0;
  prefixPending_ = false;
  fileSize_ = 0;
}

bool StreamReader::Rewind() {
  bufferPos_ = bufferLen_ = 0;
  es_.clear();
  esPos_ = 0;
  zeros_ = 0;
  prefixPending_ = false;
  return std::fseek(file_, 0, SEEK_SET) == 0;
}

// Returns the next file byte, or -1 at the end or on error. An empty read sets ioError_ only when
// the stream reports an error, so a plain end of file is not a failure.
int StreamReader::FileByte() {
  if (bufferPos_ == bufferLen_) {
    if (file_ == nullptr) return -1;
    bufferLen_ = std::fread(buffer_.data(), 1, buffer_.size(), file_);
    bufferPos_ = 0;
    if (bufferLen_ == 0) {
      if (std::ferror(file_)) ioError_ = true;
      return -1;
    }
  }
  return buffer_[bufferPos_++];
}

size_t StreamReader::FileRead(uint8_t* to, size_t n) {
  size_t done = 0;
  while (done < n) {
    if (bufferPos_ == bufferLen_) {
      if (FileByte() < 0) break;
      --bufferPos_;  // FileByte refilled; take the byte in bulk below
    }
    size_t take = std::min(n - done, bufferLen_ - bufferPos_);
    std::copy_n(buffer_.data() + bufferPos_, take, to + done);
    bufferPos_ += take;
    done += take;
  }
  return done;
}

bool StreamReader::FileSkip(size_t n) {
  // Bytes still in the buffer are consumed first. The file is seeked only once the buffer is
  // empty, so SEEK_CUR counts from the logical position.
  size_t inBuffer = std::min(n, bufferLen_ - bufferPos_);
  bufferPos_ += inBuffer;
  n -= inBuffer;
  if (n == 0) return true;
  if (std::fseek(file_, static_cast<long>(n), SEEK_CUR) != 0) {
    ioError_ = true;
    return false;
  }
  return true;
}

bool StreamReader::RefillEs() {
  es_.clear();
  esPos_ = 0;
  if (file_ == nullptr) return false;
  // An elementary stream is copied into es_ in buffer-sized chunks.
  if (!system_) {
    es_.resize(buffer_.size());
    size_t n = FileRead(es_.data(), es_.size());
    es_.resize(n);
    return n > 0;
  }
  return RefillFromSystemStream();
}

// Walks packs and packets until one of the chosen video stream yields payload.
// Anything unrecognised is skipped by looking for the next start code, so a
// damaged pack costs only itself.
bool StreamReader::RefillFromSystemStream() {
  while (true) {
    // The prefix search starts afresh for each pack or packet.
    int zeros = 0;
    int code = -1;
    while (true) {
      int b = FileByte();
      if (b < 0) return false;
      if (b == 1 && zeros >= 2) {
        code = FileByte();
        break;
      }
      zeros = b == 0 ? zeros + 1 : 0;
    }
    if (code < 0) return false;
    if (code == 0xBA) {
      int b = FileByte();
      if (b < 0) return false;
      if ((b & 0xC0) == 0x40) {  // ISO/IEC 13818-1 pack header
        if (!FileSkip(8)) return false;
        int stuffing = FileByte();
        if (stuffing < 0) return false;
        // pack_stuffing_length is in the low 3 bits.
        FileSkip(static_cast<size_t>(stuffing & 7));
      } else {
        // The rest of an ISO/IEC 11172-1 pack header: 8 bytes after its code, one of them already
        // read.
        FileSkip(7);
      }
      continue;
    }
    if (code < 0xBB) continue;  // end code, or not a system start code
    int hi = FileByte();
    int lo = FileByte();
    if (hi < 0 || lo < 0) return false;
    const size_t length = static_cast<size_t>(hi << 8 | lo);
    // Packets of other streams are skipped whole by their length.
    if (code != streamId_) {
      if (!FileSkip(length)) return false;
      continue;
    }
    packet_.resize(length);
    const size_t got = FileRead(packet_.data(), length);
    // A packet cut off by the end of the file keeps the bytes that were read.
    packet_.resize(got);

    const ptrdiff_t p = PacketPayloadOffset(packet_.data(), packet_.size());
    // A packet with no payload is skipped and the search goes on.
    if (p < 0 || static_cast<size_t>(p) >= packet_.size()) continue;  // malformed or empty
    es_.assign(packet_.begin() + static_cast<ptrdiff_t>(p), packet_.end());
    esPos_ = 0;
    return true;
  }
}

int StreamReader::NextStartCode() {
  if (file_ == nullptr) return -1;
  // ReadUnit stopped right after a prefix, so the code byte comes next in es_.
  if (prefixPending_) {
    prefixPending_ = false;
    if (esPos_ == es_.size() && !RefillEs()) return -1;
    zeros_ = 0;
    return es_[esPos_++];
  }
  while (true) {
    if (esPos_ == es_.size() && !RefillEs()) return -1;
    const uint8_t* data = es_.data();
    const size_t end = es_.size();
    size_t i = esPos_;
    while (i < end) {
      uint8_t b = data[i++];
      // zeros_ carries over refills, so a prefix split across two buffers or packets is still
      // found. More than two zeros before the 01 are allowed.
      if (b == 1 && zeros_ >= 2) {
        zeros_ = 0;
        esPos_ = i;
        // The code byte may lie in the next refill.
        if (esPos_ == es_.size() && !RefillEs()) return -1;
        return es_[esPos_++];
      }
      zeros_ = b == 0 ? zeros_ + 1 : 0;
    }
    esPos_ = i;
  }
}

void StreamReader::ReadUnit(std::vector<uint8_t>& out, size_t limit, bool* truncated) {
  out.clear();
  *truncated = false;
  // When closed, or when called again without a NextStartCode in between, it returns an empty
  // unit.
  if (file_ == nullptr || prefixPending_) return;
  // The unit begins right after the code byte, so no earlier zeros count toward a prefix.
  zeros_ = 0;
  while (true) {
    if (esPos_ == es_.size() && !RefillEs()) return;
    const uint8_t* data = es_.data();
    const size_t end = es_.size();
    const size_t start = esPos_;
    size_t i = start;
    bool found = false;
    while (i < end) {
      uint8_t b = data[i++];
      if (b == 1 && zeros_ >= 2) {
        found = true;
        break;
      }
      zeros_ = b == 0 ? zeros_ + 1 : 0;
    }
    size_t take = i - start;
    // Bytes beyond the limit are dropped but still consumed, so the reader still ends up at the
    // next prefix.
    if (out.size() + take > limit) {
      take = limit - out.size();
      *truncated = true;
    }
    out.insert(out.end(), data + start, data + start + take);
    esPos_ = i;
    if (found) {
      // Drop the start-code prefix (further zero stuffing is harmless).
      if (!*truncated) {
        // If AA BB 00 00 01 was taken, dropping the 01 and the two zeros leaves AA BB.
        out.pop_back();
        for (int k = 0; k < 2 && !out.empty() && out.back() == 0; ++k) out.pop_back();
      }
      // The code byte is next, so NextStartCode takes it without scanning.
      prefixPending_ = true;
      zeros_ = 0;
      return;
    }
  }
}

// Reads size bytes at offset straight from the file. A read that hits the end of the file returns
// fewer bytes and still succeeds.
bool StreamReader::ReadRaw(int64_t offset, size_t size, std::vector<uint8_t>& out) {
  out.clear();
  if (file_ == nullptr || offset < 0) return false;
  // The buffered position is lost; remember where the stream reading stands.
  const long resume = std::ftell(file_);
  if (resume < 0) return false;
  try {
    out.resize(size);
  } catch (const std::bad_alloc&) {
    return false;
  }
  bool ok = std::fseek(file_, static_cast<long>(offset), SEEK_SET) == 0;
  size_t got = ok ? std::fread(out.data(), 1, size, file_) : 0;
  out.resize(got);
  if (ok && std::ferror(file_)) ok = false;
  // The buffer and its positions were left untouched, so restoring the file position lets buffered
  // reading continue where it stopped.
  if (std::fseek(file_, resume, SEEK_SET) != 0) ioError_ = true;
  return ok;
}

}  // namespace vigilorix::codec::detail
