// Cutting a recording down to a size that a mail system accepts.
#pragma once

#include <cstdint>
#include <string>

namespace vigilorix::mail {

// "CutSize" counts megabytes of this many bytes.
inline constexpr uint64_t kCutSizeUnit = 1024000;

// The name of the cut copy: "_cut" before the extension
// (/cap/Jul26_140509.mpg -> /cap/Jul26_140509_cut.mpg).
std::string CutFileName(const std::string& path);

// When the recording at path is longer than cutSize x kCutSizeUnit bytes,
// writes its first cutSize x kCutSizeUnit bytes (cut at a byte, not at a pack)
// to CutFileName(path) and returns that path; the recording itself stays as it
// is. Otherwise, or when the copy cannot be made, returns path unchanged so the
// whole recording is mailed; a half-written copy is removed. A "CutSize" of 0
// counts as 1, the smallest size the mail options offer.
std::string CutDownRecording(const std::string& path, uint32_t cutSize);

}  // namespace vigilorix::mail
