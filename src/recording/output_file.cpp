#include "recording/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

namespace vigilorix::recording {

namespace {
// How often (in bytes written) to make sure the file still has a name: a
// removed capture directory leaves writes succeeding into a file nobody can
// reach, which must end the recording like a full disk does.
constexpr uint64_t kLinkCheckBytes = 256 * 1024;
}  // namespace

OutputFile::~OutputFile() {
  if (fd_ >= 0) Close();
}

bool OutputFile::Open(const std::string& path, size_t stagingBytes, bool writeThrough, std::string* error) {
  if (fd_ >= 0) Close();
  error_.clear();
  regular_ = false;
  path_ = path;
  staged_ = 0;
  inFile_ = 0;
  sinceCheck_ = 0;
  pieceEnds_.clear();
  stagingBytes_ = stagingBytes;
  if (stagingBytes > 0) {
    staging_.reset(new (std::nothrow) uint8_t[stagingBytes]);
    if (!staging_) {
      if (error) *error = path + ": no memory for the staging buffer";
      return false;
    }
    pieceEnds_.reserve(stagingBytes / 512 + 2);
  }
  // An older file of that name is replaced rather than overwritten in place,
  // so that a program still reading it keeps what it has. Devices and
  // pipes are written as they are.
  struct stat old;
  if (::lstat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode)) ::unlink(path.c_str());
  int flags = O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC;
  if (writeThrough) flags |= O_DSYNC;
  fd_ = ::open(path.c_str(), flags, 0666);
  if (fd_ < 0) {
    if (error) *error = path + ": cannot create: " + std::strerror(errno);
    staging_.reset();
    return false;
  }
  struct stat st;
  regular_ = ::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode);
  return true;
}

void OutputFile::Fail(const std::string& what, int err) {
  if (!error_.empty()) return;
  error_ = path_ + ": " + what;
  if (err != 0) error_ += std::string(": ") + std::strerror(err);
}

bool OutputFile::WriteAll(const uint8_t* bytes, size_t count, size_t* written) {
  *written = 0;
  while (*written < count) {
    ssize_t n = ::write(fd_, bytes + *written, count - *written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      Fail("write failed", n < 0 ? errno : ENOSPC);
      return false;
    }
    *written += static_cast<size_t>(n);
  }
  return true;
}

bool OutputFile::CheckStillLinked() {
  struct stat st;
  if (regular_ && ::fstat(fd_, &st) == 0 && st.st_nlink == 0) {
    Fail("the file was removed while it was being written", 0);
    return false;
  }
  return true;
}

// Cuts the file back to `length` bytes and puts the write position there,
// so that what is written next (the trailer) follows the kept bytes directly.
bool OutputFile::CutBack(uint64_t length) {
  if (::ftruncate(fd_, static_cast<off_t>(length)) != 0) return false;
  return ::lseek(fd_, static_cast<off_t>(length), SEEK_SET) == static_cast<off_t>(length);
}

bool OutputFile::Flush() {
  if (staged_ == 0) return !failed();
  size_t written = 0;
  bool ok = WriteAll(staging_.get(), staged_, &written);
  if (!ok) {
    // Keep only the pieces that reached the file whole.
    size_t keep = 0;
    for (size_t end : pieceEnds_) {
      if (end <= written) keep = end;
    }
    if (keep < written && !CutBack(inFile_ + keep)) keep = written;
    inFile_ += keep;
  } else {
    inFile_ += written;
  }
  staged_ = 0;
  pieceEnds_.clear();
  return ok;
}

bool OutputFile::Write(const uint8_t* bytes, size_t count) {
  if (fd_ < 0 || failed()) return false;
  if (stagingBytes_ == 0 || count > stagingBytes_) {
    if (!Flush()) return false;
    size_t written = 0;
    bool ok = WriteAll(bytes, count, &written);
    inFile_ += written;
    if (!ok) return false;
  } else {
    if (staged_ + count > stagingBytes_ && !Flush()) return false;
    std::memcpy(staging_.get() + staged_, bytes, count);
    staged_ += count;
    pieceEnds_.push_back(staged_);
    if (staged_ == stagingBytes_ && !Flush()) return false;
  }
  sinceCheck_ += count;
  if (sinceCheck_ >= kLinkCheckBytes) {
    sinceCheck_ = 0;
    return CheckStillLinked();
  }
  return true;
}

bool OutputFile::WriteTrailer(const uint8_t* bytes, size_t count) {
  if (fd_ < 0) return false;
  Flush();
  size_t written = 0;
  if (!WriteAll(bytes, count, &written)) {
    if (written > 0 && !CutBack(inFile_)) inFile_ += written;
    return false;
  }
  inFile_ += written;
  return !failed();
}

bool OutputFile::Overwrite(uint64_t offset, const uint8_t* bytes, size_t count) {
  if (fd_ < 0 || staged_ != 0 || offset > inFile_ || count > inFile_ - offset) return false;
  size_t done = 0;
  while (done < count) {
    ssize_t n = ::pwrite(fd_, bytes + done, count - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

bool OutputFile::Close() {
  if (fd_ < 0) return !failed();
  Flush();
  CheckStillLinked();
  if (::close(fd_) != 0 && errno != EINTR) Fail("closing failed", errno);
  fd_ = -1;
  staging_.reset();
  return !failed();
}

}  // namespace vigilorix::recording
