// Streams made by ffmpeg and the pictures ffmpeg decodes from them, for
// comparing our decoder with an independent one.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "codec/decoder/mpeg_picture_decoder.h"
#include "support/test_support.h"

namespace vigilorix::test {

// One 4:2:0 picture, planes at their displayed sizes.
struct YuvPicture {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> y, cb, cr;
};

// Runs ffmpeg with a lavfi video source of the given size and extra output
// options; false (with the error text in *why) if ffmpeg fails.
inline bool MakeStream(const std::string& out, const std::string& source, int frames, const std::string& options,
                       std::string* why = nullptr) {
  const std::string cmd = "ffmpeg -nostdin -v error -y -f lavfi -i " + ShellQuote(source) + " -frames:v " +
                          std::to_string(frames) + " -threads 1 " + options + " " + ShellQuote(out);
  CommandResult r = RunCommand(cmd);
  if (why != nullptr) *why = r.err;
  return r.exitCode == 0;
}

// ffmpeg's own decode of the first video stream, in display order. The raw
// MPEG-1 demuxer's time stamps make ffmpeg drop or repeat pictures unless
// they are passed through one for one.
inline std::vector<YuvPicture> FfmpegPictures(const std::string& path, int width, int height, int count) {
  std::vector<YuvPicture> pictures;
  TempDir dir;
  const std::string raw = dir / "ref.yuv";
  CommandResult r =
      RunCommand("ffmpeg -nostdin -v error -y -i " + ShellQuote(path) + " -map 0:v:0 -fps_mode passthrough -frames:v " +
                 std::to_string(count) + " -f rawvideo -pix_fmt yuv420p " + ShellQuote(raw));
  if (r.exitCode != 0) return pictures;
  const std::vector<uint8_t> bytes = ReadBytes(raw);
  const size_t ySize = static_cast<size_t>(width) * height;
  const size_t cSize = static_cast<size_t>((width + 1) / 2) * ((height + 1) / 2);
  for (size_t at = 0; at + ySize + 2 * cSize <= bytes.size(); at += ySize + 2 * cSize) {
    YuvPicture p;
    p.width = width;
    p.height = height;
    p.y.assign(bytes.begin() + at, bytes.begin() + at + ySize);
    p.cb.assign(bytes.begin() + at + ySize, bytes.begin() + at + ySize + cSize);
    p.cr.assign(bytes.begin() + at + ySize + cSize, bytes.begin() + at + ySize + 2 * cSize);
    pictures.push_back(std::move(p));
  }
  return pictures;
}

// The decoder's last picture as planes.
inline YuvPicture TakePicture(codec::MpegPictureDecoder& decoder) {
  YuvPicture p;
  std::vector<uint8_t>* planes[3] = {&p.y, &p.cb, &p.cr};
  for (int format = 0; format < 3; ++format) {
    planes[format]->resize(decoder.PictureSize(format));
    decoder.GetPicture(*planes[format], &p.width, &p.height, format);
  }
  return p;
}

// Our decode of the first `count` pictures in display order (decoding goes
// on a little further so the B pictures before a reference come out).
inline std::vector<YuvPicture> OurPictures(const std::string& path, int count, int videoIndex = 0) {
  codec::MpegPictureDecoder decoder;
  std::map<int64_t, YuvPicture> byDisplay;
  if (decoder.Open(path.c_str(), nullptr, videoIndex, 0, 2048, 2048) != 1) return {};
  for (int i = 0; i < count + 8 && decoder.DecodeNextPicture() == 1; ++i)
    byDisplay[decoder.pictureInfo().displayIndex] = TakePicture(decoder);
  std::vector<YuvPicture> pictures;
  for (auto& [index, picture] : byDisplay) {
    if (static_cast<int>(pictures.size()) == count) break;
    pictures.push_back(std::move(picture));
  }
  return pictures;
}

// PSNR in dB of two planes of equal size (99 when identical, -1 when the sizes differ).
inline double PlanePsnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  if (a.size() != b.size() || a.empty()) return -1;
  double se = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    const double d = static_cast<double>(a[i]) - b[i];
    se += d * d;
  }
  if (se == 0) return 99;
  return 10 * std::log10(255.0 * 255.0 * static_cast<double>(a.size()) / se);
}

// The worst of the three planes' PSNR.
inline double PicturePsnr(const YuvPicture& a, const YuvPicture& b) {
  return std::min({PlanePsnr(a.y, b.y), PlanePsnr(a.cb, b.cb), PlanePsnr(a.cr, b.cr)});
}

}  // namespace vigilorix::test
