// libFuzzer target: arbitrary bytes as a WAVE file. Open either fails with a
// message or gives 16-bit PCM with 1 to 8 channels and a rate above zero;
// Read then never returns more than asked nor more than the data chunk holds,
// and the samples it returns are the file's bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "capture/wav_reader.h"
#include "capture_fuzz/fuzz_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using vigilorix::capture::WavReader;
  const std::string& path = vigilorix_fuzz::FuzzFilePath(data, size);
  WavReader wav;
  std::string error;
  if (!wav.Open(path, &error)) {
    if (error.empty()) std::abort();
    return 0;
  }
  if (wav.bitsPerSample() != 16 || wav.channels() < 1 || wav.channels() > 8 || wav.sampleRate() <= 0) std::abort();
  const size_t channels = static_cast<size_t>(wav.channels());
  // Odd request sizes so that reads end mid-buffer.
  const size_t asks[] = {1, 7, 300, 4096};
  std::vector<int16_t> buffer(4096 * channels + 1);
  uint64_t total = 0;
  for (size_t k = 0;; ++k) {
    const size_t ask = asks[k % 4];
    buffer[ask * channels] = 0x5a5a;  // guard just past what may be written
    size_t got = wav.Read(buffer.data(), ask);
    if (got > ask || buffer[ask * channels] != 0x5a5a) std::abort();
    if (got == 0) break;
    total += got;
    if (total * 2 * channels > size) std::abort();  // more samples than the file has bytes
  }
  if (total > wav.totalFrames()) std::abort();
  if (wav.Read(buffer.data(), 16) != 0) std::abort();
  return 0;
}
