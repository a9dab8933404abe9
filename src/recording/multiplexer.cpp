#include "recording/multiplexer.h"

#include <algorithm>
#include <cstring>
#include <deque>

#include "codec/audio_bit_rates.h"

namespace vigilorix::recording {

namespace {

constexpr uint64_t kClock = 90000;
constexpr uint8_t kVideoStreamId = 0xE0;
constexpr uint8_t kAudioStreamId = 0xC0;
constexpr uint8_t kPaddingStreamId = 0xBE;
constexpr size_t kVideoBufferBytes = 40 * 1024;  // STD buffer: scale 1, size 40
constexpr size_t kAudioBufferBytes = 32 * 128;   // STD buffer: scale 0, size 32
// A unit whose end is the end of its stream's data: the last picture (its
// record carries size 0), or bytes that no record describes.
constexpr uint64_t kRunsToEnd = UINT64_MAX;
// Recent pictures and video packets remembered for ending a cut-off file on
// a whole picture: far more than one picture spans.
constexpr size_t kRecentUnits = 4096;

// 5 bytes: prefix, TS[32..30], marker, TS[29..15], marker, TS[14..0], marker.
void PutTimeStamp(uint8_t* out, unsigned prefix, uint64_t ts) {
  out[0] = static_cast<uint8_t>(prefix << 4 | ((ts >> 30) & 7) << 1 | 1);
  out[1] = static_cast<uint8_t>(ts >> 22);
  out[2] = static_cast<uint8_t>(((ts >> 15) & 0x7F) << 1 | 1);
  out[3] = static_cast<uint8_t>(ts >> 7);
  out[4] = static_cast<uint8_t>((ts & 0x7F) << 1 | 1);
}

// '1', 22-bit rate, '1'.
void PutRate(uint8_t* out, int rate) {
  uint32_t v = 0x800001u | (static_cast<uint32_t>(rate) & 0x3FFFFF) << 1;
  out[0] = static_cast<uint8_t>(v >> 16);
  out[1] = static_cast<uint8_t>(v >> 8);
  out[2] = static_cast<uint8_t>(v);
}

// The decoder's input buffer for one stream: pieces of units in arrival
// order, each leaving the buffer when its time stamp has passed.
class StdBufferModel {
 public:
  explicit StdBufferModel(size_t capacity) : capacity_(capacity) {}
  size_t free() const { return capacity_ > held_ ? capacity_ - held_ : 0; }
  void Put(uint64_t bytes, uint64_t ts) {
    if (bytes == 0) return;
    entries_.push_back({bytes, ts});
    held_ += bytes;
  }
  void DropDue(uint64_t scr) {
    while (!entries_.empty() && entries_.front().ts <= scr) {
      held_ -= entries_.front().bytes;
      entries_.pop_front();
    }
  }

 private:
  struct Entry {
    uint64_t bytes;
    uint64_t ts;
  };
  size_t capacity_;
  uint64_t held_ = 0;
  std::deque<Entry> entries_;
};

struct Unit {
  uint64_t length = 0;  // bytes not yet accounted; kRunsToEnd for the last one
  int type = 0;         // picture coding type
  uint64_t dts = 0, pts = 0;
  bool stamped = false;  // false for bytes no record describes
};

struct Stream {
  bool video = false;
  uint8_t id = 0;
  uint8_t stdBuffer[2] = {0, 0};
  StreamQueue* info = nullptr;
  StreamQueue* data = nullptr;
  StdBufferModel model{0};
  Unit unit;
  bool unitStarts = true;  // a new unit begins at the start of this stream's next packet
  bool ended = false;      // all of its data has been written
  uint64_t delay = 0;
  // Audio: the record after the current one (its time stamp is the next
  // unit's, its length the current unit's).
  // Video: where pictures begin in the stream's bytes (recent ones only), so
  // that a recording cut off by a write failure can end on a whole picture.
  uint64_t accounted = 0;
  std::deque<uint64_t> starts;
  bool audioStarted = false;
  bool haveNextAudio = false;
  uint64_t nextAudioPts = 0;

  uint64_t modelStamp() const { return video ? unit.dts : unit.pts; }

  // Next record into unit. A record that cannot be read whole means no
  // record describes the rest of the data: it runs to the end, unstamped.
  void ReadRecord() {
    if (video) {
      ReadPictureRecord();
    } else {
      ReadAudioRecord();
    }
  }

  void ReadPictureRecord() {
    uint8_t rec[kPictureRecordBytes];
    if (info == nullptr || info->Get(rec, kPictureRecordBytes) != kPictureRecordBytes) {
      unit.length = kRunsToEnd;
      unit.stamped = false;
      return;
    }
    const codec::PictureRecord picture = codec::DecodePictureRecord(rec);
    uint32_t length = picture.size;
    unit.type = picture.codingType;
    unit.dts = (picture.dts + delay) & kTimecodeMask;
    unit.pts = (picture.pts + delay) & kTimecodeMask;
    // The video encoder's closing record has size 0: the last picture runs
    // to the end of the delivered bytes.
    unit.length = length == 0 ? kRunsToEnd : length;
    unit.stamped = true;
    starts.push_back(accounted);
    if (starts.size() > kRecentUnits) starts.pop_front();
  }

  // The audio encoder writes each frame record with the length of the frame
  // coded before it (record 0: an unpadded frame), so frame k's length is in
  // record k + 1. Taking it from there keeps every unit boundary on a real
  // frame boundary; otherwise a time stamp now and then lands on the packet
  // before (or after) the one its frame starts in.
  void ReadAudioRecord() {
    uint8_t rec[kAudioFrameRecordBytes];
    auto read = [&] { return info != nullptr && info->Get(rec, kAudioFrameRecordBytes) == kAudioFrameRecordBytes; };
    if (!audioStarted) {
      audioStarted = true;
      haveNextAudio = read();
      if (haveNextAudio) nextAudioPts = codec::DecodeAudioFrameRecord(rec).pts;
    }
    if (!haveNextAudio) {
      unit.length = kRunsToEnd;
      unit.stamped = false;
      return;
    }
    unit.type = 0;
    unit.pts = unit.dts = (nextAudioPts + delay) & kTimecodeMask;
    unit.stamped = true;
    haveNextAudio = read();
    if (haveNextAudio) {
      const codec::AudioFrameRecord frame = codec::DecodeAudioFrameRecord(rec);
      unit.length = frame.length == 0 ? kRunsToEnd : frame.length;
      nextAudioPts = frame.pts;
    } else {
      unit.length = kRunsToEnd;  // the last frame ends with the data
    }
  }

  void PutInModel(uint64_t bytes) {
    model.Put(bytes, modelStamp());
    accounted += bytes;
  }

  // Enters n bytes, starting at the current unit, into the buffer model.
  void Account(uint64_t n) {
    while (n >= unit.length) {
      PutInModel(unit.length);
      n -= unit.length;
      ReadRecord();
      unitStarts = true;
    }
    if (n > 0) {
      PutInModel(n);
      if (unit.length != kRunsToEnd) unit.length -= n;
      unitStarts = false;
    }
  }

  // Length used for arrival estimates; an open-ended unit counts as ending now.
  uint64_t estimateLength() const { return unit.length == kRunsToEnd ? 0 : unit.length; }
};

uint64_t Ticks(uint64_t bytes, int muxRate) { return bytes * kClock / (static_cast<uint64_t>(muxRate) * 50); }

// Byte position by which a unit of length L starting now will have arrived.
uint64_t ArrivalBytes(uint64_t bytesOutput, uint64_t length) {
  return bytesOutput + kSectorBytes * (length / kPacketDataBytes + 2) + length % kPacketDataBytes - kPacketDataBytes;
}

class Multiplexer {
 public:
  Multiplexer(OutputFile& output, const MultiplexQueues& queues) : out_(output), queues_(queues) {
    video_.video = true;
    video_.id = kVideoStreamId;
    video_.stdBuffer[0] = 0x60;  // '01', scale 1, size 40
    video_.stdBuffer[1] = 0x28;
    video_.info = queues.videoInfo;
    video_.data = queues.videoData;
    video_.model = StdBufferModel(kVideoBufferBytes);
    audio_.id = kAudioStreamId;
    audio_.stdBuffer[0] = 0x40;  // '01', scale 0, size 32
    audio_.stdBuffer[1] = 0x20;
    audio_.info = queues.audioInfo;
    audio_.data = queues.audioData;
    audio_.model = StdBufferModel(kAudioBufferBytes);
  }

  MultiplexReport Run();

 private:
  void ReadStreamRecords();
  void BuildHeaders(uint8_t* sector, uint64_t scr) const;
  bool WritePadding(uint64_t scr);
  bool WriteMediaPacket(Stream& s, uint64_t scr);
  bool Emit(const uint8_t* sector, size_t length);
  void ReleaseWriters();
  void EndOnWholePicture();

  struct Span {
    uint64_t fileOffset;  // of the packet's data
    uint64_t streamOffset;
    uint64_t length;
  };
  std::deque<Span> videoSpans_;
  uint64_t videoWritten_ = 0;

  OutputFile& out_;
  MultiplexQueues queues_;
  Stream video_, audio_;
  MultiplexReport report_;
  uint64_t bytesOutput_ = 0;
  uint8_t systemHeader_[kSystemHeaderBytes] = {};
};

void Multiplexer::ReadStreamRecords() {
  uint8_t rec[kVideoStreamRecordBytes];
  uint64_t videoRate = 0, audioRate = 0;
  if (queues_.videoInfo && queues_.videoInfo->Get(rec, kVideoStreamRecordBytes) == kVideoStreamRecordBytes) {
    // Two bit rates in units of 400 bit/s; the larger one rules.
    const codec::VideoStreamRecord stream = codec::DecodeVideoStreamRecord(rec);
    videoRate = 50 * uint64_t{std::max(stream.bitRate, stream.secondBitRate)};
  }
  if (queues_.audioInfo && queues_.audioInfo->Get(rec, kAudioStreamRecordBytes) == kAudioStreamRecordBytes) {
    const codec::AudioStreamRecord stream = codec::DecodeAudioStreamRecord(rec);
    int kbps = AudioBitRateKbps(static_cast<int>(stream.layerCode), static_cast<int>(stream.bitRateIndex));
    audioRate = 128 * static_cast<uint64_t>(kbps);
  }
  report_.muxRate = ComputeMuxRate(videoRate, audioRate);
}

void Multiplexer::BuildHeaders(uint8_t* sector, uint64_t scr) const {
  // Pack header: start code, '0010' SCR, mux_rate.
  sector[0] = 0x00;
  sector[1] = 0x00;
  sector[2] = 0x01;
  sector[3] = 0xBA;
  PutTimeStamp(sector + 4, 0x2, scr);
  PutRate(sector + 9, report_.muxRate);
  std::memcpy(sector + kPackHeaderBytes, systemHeader_, kSystemHeaderBytes);
}

bool Multiplexer::Emit(const uint8_t* sector, size_t length) {
  if (!out_.Write(sector, length)) return false;
  bytesOutput_ += length;
  report_.packs++;
  return true;
}

bool Multiplexer::WritePadding(uint64_t scr) {
  uint8_t sector[kSectorBytes];
  BuildHeaders(sector, scr);
  uint8_t* p = sector + kPackHeaderBytes + kSystemHeaderBytes;
  constexpr size_t kPacketLength = kSectorBytes - kPackHeaderBytes - kSystemHeaderBytes - 6;  // 2012
  p[0] = 0x00;
  p[1] = 0x00;
  p[2] = 0x01;
  p[3] = kPaddingStreamId;
  p[4] = static_cast<uint8_t>(kPacketLength >> 8);
  p[5] = static_cast<uint8_t>(kPacketLength);
  std::memset(p + 6, 0xFF, 14);  // stuffing
  p[20] = 0x0F;                  // no time stamps
  std::memset(p + kPacketHeaderBytes, 0xFF, kPacketDataBytes);
  report_.paddingPackets++;
  return Emit(sector, kSectorBytes);
}

bool Multiplexer::WriteMediaPacket(Stream& s, uint64_t scr) {
  // Which unit's time stamps the packet carries, and where that unit starts in it.
  bool stamp = false;
  Unit stamped;
  uint64_t stampOffset = 0;
  uint64_t toAccount = kPacketDataBytes;
  if (s.unitStarts) {
    stamp = s.unit.stamped;
    stamped = s.unit;
  } else if (s.unit.length < kPacketDataBytes) {
    // The current unit ends in this packet and the next one begins in it.
    uint64_t rest = s.unit.length;
    s.PutInModel(rest);
    s.ReadRecord();
    s.unitStarts = true;
    stamp = s.unit.stamped;
    stamped = s.unit;
    stampOffset = rest;
    toAccount = kPacketDataBytes - rest;
  }

  uint8_t sector[kSectorBytes];
  uint8_t* payload = sector + kPackHeaderBytes + kSystemHeaderBytes + kPacketHeaderBytes;
  size_t delivered = s.data ? s.data->Get(payload, kPacketDataBytes) : 0;
  if (delivered < kPacketDataBytes) s.ended = true;
  if (delivered == 0) return true;  // nothing left: no packet
  if (stampOffset >= delivered) stamp = false;
  s.Account(toAccount);

  BuildHeaders(sector, scr);
  uint8_t* p = sector + kPackHeaderBytes + kSystemHeaderBytes;
  size_t packetLength = delivered + kPacketHeaderBytes - 6;
  p[0] = 0x00;
  p[1] = 0x00;
  p[2] = 0x01;
  p[3] = s.id;
  p[4] = static_cast<uint8_t>(packetLength >> 8);
  p[5] = static_cast<uint8_t>(packetLength);
  bool withDts = stamp && s.video && stamped.type != codec::kPictureB;
  size_t stuffing = !stamp ? 12 : withDts ? 3 : 8;
  std::memset(p + 6, 0xFF, stuffing);
  uint8_t* q = p + 6 + stuffing;
  q[0] = s.stdBuffer[0];
  q[1] = s.stdBuffer[1];
  q += 2;
  if (!stamp) {
    q[0] = 0x0F;
  } else if (withDts) {
    PutTimeStamp(q, 0x3, stamped.pts);
    PutTimeStamp(q + 5, 0x1, stamped.dts);
  } else {
    PutTimeStamp(q, 0x2, stamped.pts);
  }
  (s.video ? report_.videoPackets : report_.audioPackets)++;
  if (s.video) {
    videoSpans_.push_back({bytesOutput_ + (payload - sector), videoWritten_, delivered});
    if (videoSpans_.size() > kRecentUnits) videoSpans_.pop_front();
    videoWritten_ += delivered;
  }
  return Emit(sector, kSectorBytes - kPacketDataBytes + delivered);
}

void Multiplexer::ReleaseWriters() {
  for (StreamQueue* q : {queues_.videoInfo, queues_.audioInfo, queues_.videoData, queues_.audioData}) {
    if (q) q->Finish();
  }
}

// After a failed write the file keeps its whole packs, but the last picture
// in them is usually incomplete; its bytes become zero stuffing and a
// sequence end code, so that decoders end cleanly on the picture before.
void Multiplexer::EndOnWholePicture() {
  const uint64_t kept = out_.bytesInFile();
  uint64_t videoKept = 0;
  for (const Span& span : videoSpans_) {
    if (span.fileOffset + span.length <= kept) videoKept = span.streamOffset + span.length;
  }
  const uint64_t from = StartOfCutPicture(video_.starts, videoKept);
  if (from >= videoKept) return;
  std::vector<uint8_t> filler = VideoStreamEndFiller(videoKept - from);
  for (const Span& span : videoSpans_) {
    uint64_t a = std::max(span.streamOffset, from), b = std::min(span.streamOffset + span.length, videoKept);
    if (a >= b) continue;
    out_.Overwrite(span.fileOffset + (a - span.streamOffset), filler.data() + (a - from), b - a);
  }
}

MultiplexReport Multiplexer::Run() {
  ReadStreamRecords();
  video_.ReadRecord();
  audio_.ReadRecord();
  // With no stream record at all the stream has nothing to carry.
  report_.startDelay = StartDelayTicks(video_.estimateLength(), audio_.estimateLength(), report_.muxRate);
  video_.delay = audio_.delay = report_.startDelay;
  for (Unit* u : {&video_.unit, &audio_.unit}) {
    if (!u->stamped) continue;
    u->dts = (u->dts + report_.startDelay) & kTimecodeMask;
    u->pts = (u->pts + report_.startDelay) & kTimecodeMask;
  }

  uint8_t* h = systemHeader_;
  h[0] = 0x00;
  h[1] = 0x00;
  h[2] = 0x01;
  h[3] = 0xBB;
  h[4] = 0x00;
  h[5] = 12;                        // header_length
  PutRate(h + 6, report_.muxRate);  // rate_bound
  h[9] = 0x07;                      // audio_bound 1, fixed_flag, CSPS_flag
  h[10] = 0xE1;                     // audio and video lock flags, marker, video_bound 1
  h[11] = 0xFF;                     // reserved
  h[12] = kAudioStreamId;
  h[13] = 0xC0;  // '11', scale 0, size bound 32
  h[14] = 0x20;
  h[15] = kVideoStreamId;
  h[16] = 0xE0;  // '11', scale 1, size bound 40
  h[17] = 0x28;

  bool writing = true;
  while (writing && !(video_.ended && audio_.ended)) {
    uint64_t scr = PackClockReference(bytesOutput_, report_.muxRate);
    uint64_t audioNext = Ticks(ArrivalBytes(bytesOutput_, audio_.estimateLength()), report_.muxRate);
    uint64_t videoNext = Ticks(ArrivalBytes(bytesOutput_, video_.estimateLength()), report_.muxRate);
    video_.model.DropDue(scr);
    audio_.model.DropDue(scr);
    bool videoRoom = !video_.ended && video_.model.free() >= kPacketDataBytes;
    bool audioRoom = !audio_.ended && audio_.model.free() >= kPacketDataBytes;

    Stream* pick = nullptr;
    if (!video_.ended && !audio_.ended) {
      // The rules apply in this order, so equal outcomes stay separate branches.
      // NOLINTBEGIN(bugprone-branch-clone)
      if (videoRoom && audioNext <= audio_.unit.pts)
        pick = &video_;
      else if (audioRoom && videoNext <= video_.unit.dts)
        pick = &audio_;
      else if (audioRoom && audioNext > audio_.unit.pts)
        pick = &audio_;  // the audio frame would be late
      else if (videoRoom && videoNext > video_.unit.dts)
        pick = &video_;  // the picture would be late
      // NOLINTEND(bugprone-branch-clone)
    } else {
      // One stream has ended; the other's remaining data still goes out.
      pick = videoRoom ? &video_ : audioRoom ? &audio_ : nullptr;
    }
    writing = pick ? WriteMediaPacket(*pick, scr) : WritePadding(scr);
  }

  static constexpr uint8_t kEndCode[4] = {0x00, 0x00, 0x01, 0xB9};
  if (writing) {
    writing = out_.Write(kEndCode, sizeof kEndCode);
  } else {
    // Writers must not wait for a reader that has stopped.
    ReleaseWriters();
    EndOnWholePicture();
    out_.WriteTrailer(kEndCode, sizeof kEndCode);
  }
  bool closed = out_.Close();
  report_.ok = writing && closed;
  report_.error = out_.error();
  report_.bytesWritten = out_.bytesInFile();
  return report_;
}

}  // namespace

uint64_t StartOfCutPicture(const std::deque<uint64_t>& starts, uint64_t kept) {
  for (auto it = starts.rbegin(); it != starts.rend(); ++it) {
    if (*it == kept) return kept;
    if (*it < kept) return *it;
  }
  return kept;
}

std::vector<uint8_t> VideoStreamEndFiller(size_t n) {
  std::vector<uint8_t> bytes(n, 0);
  if (n >= 4) bytes[n - 1] = 0xB7, bytes[n - 2] = 0x01;  // sequence_end_code
  return bytes;
}

int AudioBitRateKbps(int layerCode, int bitRateIndex) {
  // The header's layer code counts down: 3 is Layer I, 1 is Layer III.
  if (layerCode < 1 || layerCode > 3) return 0;
  return codec::AudioBitRateForLayer(4 - layerCode, bitRateIndex);
}

int ComputeMuxRate(uint64_t videoBytesPerSecond, uint64_t audioBytesPerSecond) {
  uint64_t dataRate = videoBytesPerSecond + audioBytesPerSecond;
  // ceil(2048 / 1997 x data rate) bytes/s, in units of 50 bytes/s rounded up.
  uint64_t withHeaders = (kSectorBytes * dataRate + kPacketDataBytes - 1) / kPacketDataBytes;
  uint64_t rate = (withHeaders + 49) / 50;
  // mux_rate has 22 bits and 0 is forbidden.
  return static_cast<int>(std::clamp<uint64_t>(rate, 1, 0x3FFFFF));
}

uint64_t PackClockReference(uint64_t bytesOutput, int muxRate) {
  return Ticks(bytesOutput + 9, muxRate) & kTimecodeMask;
}

uint64_t StartDelayTicks(uint64_t firstPictureBytes, uint64_t firstAudioFrameBytes, int muxRate) {
  uint64_t packs = (firstPictureBytes + kPacketDataBytes - 1) / kPacketDataBytes +
                   (firstAudioFrameBytes + kPacketDataBytes - 1) / kPacketDataBytes + 8;
  return Ticks(packs * kSectorBytes, muxRate) & kTimecodeMask;
}

MultiplexReport Multiplex(OutputFile& output, const MultiplexQueues& queues) {
  return Multiplexer(output, queues).Run();
}

MultiplexReport Multiplex(const std::string& outputPath, const MultiplexQueues& queues) {
  OutputFile output;
  std::string error;
  if (!output.Open(outputPath, kStagingBytes, true, &error)) {
    MultiplexReport report;
    report.error = error;
    for (StreamQueue* q : {queues.videoInfo, queues.audioInfo, queues.videoData, queues.audioData}) {
      if (q) q->Finish();
    }
    return report;
  }
  return Multiplex(output, queues);
}

}  // namespace vigilorix::recording
