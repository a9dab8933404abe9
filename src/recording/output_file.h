// A recording's output file. Writes can be staged and reach the file in whole
// pieces, so that after a failed write (disk full, file too large) the file
// can be cut back to the last piece written whole and stays decodable.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vigilorix::recording {

inline constexpr size_t kStagingBytes = 256 * 1024;

class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Creates the file anew (an existing plain file of that name is
  // replaced). stagingBytes 0 writes every piece at once; writeThrough makes
  // each write reach the disk before it returns. False (with *error naming the file and the reason) when the
  // file or the staging buffer cannot be had.
  bool Open(const std::string& path, size_t stagingBytes, bool writeThrough, std::string* error);
  // Appends one piece. False once any write has failed; later pieces are dropped.
  bool Write(const uint8_t* bytes, size_t count);
  // Appends the stream's closing bytes, also after a failed write: they go
  // in whole or not at all.
  bool WriteTrailer(const uint8_t* bytes, size_t count);
  // Rewrites bytes already in the file (after a failed write, to end the
  // stream cleanly within what was kept). Never makes the file longer.
  bool Overwrite(uint64_t offset, const uint8_t* bytes, size_t count);
  // Writes out what is staged and closes. False when any write failed or the
  // file was removed while being written; error() says what.
  bool Close();

  bool isOpen() const { return fd_ >= 0; }
  // A plain file (not a device or pipe): only such a file may be removed
  // again when the recording fails to start.
  bool isRegularFile() const { return regular_; }
  bool failed() const { return !error_.empty(); }
  const std::string& error() const { return error_; }
  const std::string& path() const { return path_; }
  // Bytes that reached the file and are kept.
  uint64_t bytesInFile() const { return inFile_; }

 private:
  bool Flush();
  bool CutBack(uint64_t length);
  bool WriteAll(const uint8_t* bytes, size_t count, size_t* written);
  void Fail(const std::string& what, int err);
  bool CheckStillLinked();

  int fd_ = -1;
  std::string path_;
  std::unique_ptr<uint8_t[]> staging_;
  size_t stagingBytes_ = 0;
  size_t staged_ = 0;
  std::vector<size_t> pieceEnds_;  // ends of the staged pieces, within staging_
  uint64_t inFile_ = 0;
  uint64_t sinceCheck_ = 0;
  bool regular_ = false;
  std::string error_;
};

}  // namespace vigilorix::recording
