// vigilorix-cli files: the recorded-files catalogue, one file a line with its
// size, length and date, the path last; entries whose file is gone are
// dropped, as the file panel's refresh drops them.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>

#include "cli/cli_common.h"
#include "codec/decoder/mpeg_picture_decoder.h"
#include "control/catalogue.h"

namespace vigilorix::cli {

namespace {

std::string SizeText(int64_t bytes) {
  char text[32];
  if (bytes < 1024)
    std::snprintf(text, sizeof text, "%lld B", static_cast<long long>(bytes));
  else if (bytes < 1024 * 1024)
    std::snprintf(text, sizeof text, "%.1f KiB", bytes / 1024.0);
  else
    std::snprintf(text, sizeof text, "%.1f MiB", bytes / (1024.0 * 1024.0));
  return text;
}

// H:MM:SS of an MPEG recording from its picture count and rate; "-" for a
// snapshot or a stream the decoder cannot measure.
std::string LengthText(const std::string& path) {
  codec::MpegPictureDecoder decoder;
  if (decoder.Open(path.c_str(), nullptr, 0, 0, 0, 0) != codec::kDecoderOpen) return "-";
  const int64_t pictures = decoder.CountPictures();
  const double rate = decoder.streamInfo().frameRate;
  if (pictures <= 0 || rate <= 0) return "-";
  const auto seconds = static_cast<long long>(pictures / rate + 0.5);
  char text[32];
  std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", seconds / 3600, seconds / 60 % 60, seconds % 60);
  return text;
}

std::string DateText(std::time_t when) {
  std::tm local{};
  localtime_r(&when, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

}  // namespace

int RunFiles(const Args& args) {
  if (!args.empty()) return UsageError("usage: files");
  Environment env = LoadEnvironment();
  if (!env.registry->ok()) return Fail("files: the settings store " + env.registry->path() + " cannot be used");
  control::Catalogue catalogue(*env.registry);
  for (const std::string& path : catalogue.ListCatalogueEntries()) {
    struct stat info {};
    if (access(path.c_str(), R_OK) != 0 || stat(path.c_str(), &info) != 0) {
      catalogue.RemoveCatalogueEntry(path, false);
      continue;
    }
    std::printf("%10s  %8s  %s  %s\n", SizeText(info.st_size).c_str(), LengthText(path).c_str(),
                DateText(info.st_mtime).c_str(), path.c_str());
  }
  return kExitOk;
}

}  // namespace vigilorix::cli
