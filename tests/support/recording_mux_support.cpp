/*
 * Builds the byte records that tests feed to the multiplexer and parses the system stream it
 * writes. The builders fill zeroed buffers of fixed size with little-endian 32-bit words at set
 * offsets, storing a 64-bit time as its high word followed by its low word. ParseSystemStream
 * walks the file one pack at a time: pack header with SCR and mux rate, an 18-byte system header,
 * then exactly one packet, until the end code, which must be the file's last four bytes. The first
 * mismatch stops the walk, and the error names the offset of the pack in question.
 */
#include "support/recording_mux_support.h"

#include <cstring>

namespace vigilorix::recording::testing {

namespace {
// Stores v least significant byte first at out[at..at+3]; the caller keeps at + 4 within the
// buffer.
void Word(std::vector<uint8_t>& out, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
}  // namespace

std::vector<uint8_t> VideoStreamRecord(uint32_t bitRate400) {
  std::vector<uint8_t> r(84, 0);
  Word(r, 52, 320);
  Word(r, 56, 240);
  Word(r, 60, 12);
  Word(r, 64, 2);
  Word(r, 68, bitRate400);
  Word(r, 76, 20);
  Word(r, 80, 1);
  return r;
}

std::vector<uint8_t> AudioStreamRecord(uint32_t layerCode, uint32_t bitRateIndex) {
  std::vector<uint8_t> r(60, 0);
  Word(r, 16, 731);
  Word(r, 20, 732);
  Word(r, 24, layerCode);
  Word(r, 32, bitRateIndex);
  return r;
}

std::vector<uint8_t> PictureRecord(uint32_t length, uint32_t type, uint64_t dts, uint64_t pts) {
  std::vector<uint8_t> r(24, 0);
  Word(r, 0, length);
  Word(r, 4, type);
  Word(r, 8, static_cast<uint32_t>(dts >> 32));
  Word(r, 12, static_cast<uint32_t>(dts));
  Word(r, 16, static_cast<uint32_t>(pts >> 32));
  Word(r, 20, static_cast<uint32_t>(pts));
  return r;
}

std::vector<uint8_t> AudioFrameRecord(uint32_t length, uint64_t pts) {
  std::vector<uint8_t> r(12, 0);
  Word(r, 0, length);
  Word(r, 4, static_cast<uint32_t>(pts >> 32));
  Word(r, 8, static_cast<uint32_t>(pts));
  return r;
}

// Gathers a 33-bit time from three groups: bits 3 to 1 of p[0], then p[1] with the upper 7 bits of
// p[2], then p[3] with the upper 7 bits of p[4]. The lowest bit of bytes 0, 2 and 4 is a marker
// that must be 1. Example: 21 00 01 00 01 gives prefix 2, time 0 and true.
bool ReadTimeStamp(const uint8_t* p, unsigned* prefix, uint64_t* ts) {
  *prefix = p[0] >> 4;
  *ts = (uint64_t{p[0] >> 1 & 7u} << 30) | (uint64_t{p[1]} << 22) | (uint64_t{p[2]} >> 1 << 15) |
        (uint64_t{p[3]} << 7) | (uint64_t{p[4]} >> 1);
  return (p[0] & 1) && (p[2] & 1) && (p[4] & 1);
}

ParsedStream ParseSystemStream(const std::vector<uint8_t>& f) {
  ParsedStream s;
  size_t at = 0;
  // Returns a copy of s with the error set; ok stays false, and the packets parsed so far are
  // kept.
  auto fail = [&](const std::string& what) {
    s.error = "at byte " + std::to_string(at) + ": " + what;
    return s;
  };
  while (true) {
    // Tested before the length check, so a file that ends exactly with the end code is accepted.
    if (at + 4 <= f.size() && f[at] == 0 && f[at + 1] == 0 && f[at + 2] == 1 && f[at + 3] == 0xB9) {
      s.endCode = true;
      if (at + 4 != f.size()) return fail("bytes after the end code");
      break;
    }
    // 12 bytes of pack header, 18 of system header and 6 of packet header must all be present
    // before any of them is read.
    if (at + 12 + 18 + 6 > f.size()) return fail("truncated pack");
    const uint8_t* p = f.data() + at;
    if (!(p[0] == 0 && p[1] == 0 && p[2] == 1 && p[3] == 0xBA)) return fail("no pack start code");
    Packet pk;
    pk.offset = at;
    unsigned prefix;
    if (!ReadTimeStamp(p + 4, &prefix, &pk.scr) || prefix != 2) return fail("bad SCR field");
    // A 22-bit rate between marker bits 23 and 0. Example: bytes 80 00 03 give 0x800003, whose
    // markers pass, and muxRate 1.
    uint32_t rate = uint32_t{p[9]} << 16 | uint32_t{p[10]} << 8 | p[11];
    if ((rate & 0x800001) != 0x800001) return fail("mux_rate markers");
    pk.muxRate = (rate >> 1) & 0x3FFFFF;
    const uint8_t* h = p + 12;
    // The expected system header carries the pack's own three mux-rate bytes, so each pack has to
    // repeat a system header that agrees with its rate.
    const uint8_t sys[18] = {0,    0,    1,    0xBB, 0,    12,   p[9], p[10], p[11],
                             0x07, 0xE1, 0xFF, 0xC0, 0xC0, 0x20, 0xE0, 0xE0,  0x28};
    if (std::memcmp(h, sys, 18) != 0) return fail("system header differs");
    const uint8_t* k = h + 18;
    if (!(k[0] == 0 && k[1] == 0 && k[2] == 1)) return fail("no packet start code");
    pk.streamId = k[3];
    // packet_length counts the bytes after the 6-byte packet header; packBytes adds all three
    // headers to get the whole pack.
    size_t length = size_t{k[4]} << 8 | k[5];
    if (length < 15) return fail("packet_length below 15");
    pk.packBytes = 12 + 18 + 6 + length;
    if (at + pk.packBytes > f.size()) return fail("packet runs past the file");
    const uint8_t* q = k + 6;
    size_t stuffing = 0;
    while (q[stuffing] == 0xFF && stuffing < 16) ++stuffing;
    q += stuffing;
    // Each layout pads the header to 15 bytes after packet_length: padding uses 14 stuffing bytes
    // plus 0x0F, no time stamp uses 12 + 2 + 1, PTS uses 8 + 2 + 5, and PTS with DTS uses 3 + 2 +
    // 10.
    if (pk.streamId == 0xBE) {
      if (stuffing != 14 || q[0] != 0x0F) return fail("padding packet header");
    } else {
      uint8_t std0 = pk.streamId == 0xE0 ? 0x60 : 0x40, std1 = pk.streamId == 0xE0 ? 0x28 : 0x20;
      if (pk.streamId != 0xE0 && pk.streamId != 0xC0) return fail("unknown stream id");
      if (q[0] != std0 || q[1] != std1) return fail("STD buffer field");
      q += 2;
      if (q[0] == 0x0F) {
        if (stuffing != 12) return fail("stuffing before no time stamp");
      } else if ((q[0] >> 4) == 2) {
        if (stuffing != 8) return fail("stuffing before PTS");
        pk.hasPts = true;
        if (!ReadTimeStamp(q, &prefix, &pk.pts)) return fail("PTS markers");
      } else if ((q[0] >> 4) == 3) {
        if (stuffing != 3) return fail("stuffing before PTS and DTS");
        pk.hasPts = pk.hasDts = true;
        // The DTS field must carry prefix 1; the PTS field's prefix was already checked through
        // the nibble value 3.
        if (!ReadTimeStamp(q, &prefix, &pk.pts) || !ReadTimeStamp(q + 5, &prefix, &pk.dts) || prefix != 1)
          return fail("PTS/DTS fields");
      } else {
        return fail("time stamp field");
      }
    }
    // Since every layout pads the header to 15 bytes, the payload always starts 6 + 15 bytes after
    // the packet start code.
    const uint8_t* data = k + 21;
    const uint8_t* end = p + pk.packBytes;
    if (data > end) return fail("header longer than the packet");
    pk.data.assign(data, end);
    // A padding packet's payload must be made entirely of 0xFF bytes.
    if (pk.streamId == 0xBE) {
      for (uint8_t b : pk.data)
        if (b != 0xFF) return fail("padding byte not 0xFF");
    }
    pk.pack.assign(p, end);
    s.packets.push_back(std::move(pk));
    // Reads packBytes through back() because pk has been moved into the list.
    at += s.packets.back().packBytes;
  }
  s.ok = true;
  return s;
}

}  // namespace vigilorix::recording::testing
