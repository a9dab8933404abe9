// The registry on one SQLite file: keys by root and full path, typed values in
// creation order. Every write is its own committed transaction, so a write
// that returned is on disk and two processes can share the file. One object
// may be used by several threads at once: a lock serialises them, and
// Atomically holds the database's write lock for a whole read-modify-write.
// Writers in several processes take turns through a lock file beside the
// database ("<path>.lock").
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "app/registry.h"

struct sqlite3;

namespace vigilorix::platform {

// $VIGILORIX_REGISTRY, else $XDG_CONFIG_HOME/vigilorix/registry.sqlite3
// (with ~/.config when XDG_CONFIG_HOME is unset).
std::string DefaultRegistryPath();

class SqliteRegistry final : public app::Registry {
 public:
  // Opens (creating when missing, mode 0600) the database at path. A file
  // that is not a usable database is moved aside as
  // "<path>.corrupt-<unix time>" with a warning on stderr and a fresh one is
  // made. When nothing can be opened, every operation fails and callers run on
  // their defaults.
  explicit SqliteRegistry(const std::string& path);
  ~SqliteRegistry() override;
  SqliteRegistry(const SqliteRegistry&) = delete;
  SqliteRegistry& operator=(const SqliteRegistry&) = delete;

  bool ok() const { return db_ != nullptr; }
  const std::string& path() const { return path_; }
  // The path the unusable file was moved to at open, or empty.
  const std::string& movedAsidePath() const { return movedAside_; }

  bool CreateKey(app::RegistryRoot root, const std::string& path, bool* created) override;
  bool KeyExists(app::RegistryRoot root, const std::string& path) override;
  std::optional<app::RegistryValue> ReadValue(app::RegistryRoot root, const std::string& path,
                                              const std::string& name) override;
  bool WriteDword(app::RegistryRoot root, const std::string& path, const std::string& name, uint32_t value) override;
  bool WriteString(app::RegistryRoot root, const std::string& path, const std::string& name,
                   const std::string& text) override;
  bool DeleteValue(app::RegistryRoot root, const std::string& path, const std::string& name) override;
  std::optional<app::RegistryValue> EnumValue(app::RegistryRoot root, const std::string& path, uint32_t index) override;
  bool Atomically(const std::function<bool()>& step) override;

 private:
  class WriteScope;
  bool OpenDatabase();
  bool WriteValue(app::RegistryRoot root, const std::string& path, const std::string& name, app::ValueType type,
                  const std::string& data);

  std::string path_;
  std::string movedAside_;
  sqlite3* db_ = nullptr;
  // Held by every operation; recursive so that operations may run inside Atomically.
  std::recursive_mutex lock_;
  int transactionDepth_ = 0;
  bool innerFailed_ = false;
  // "<path>.lock": writers of all processes queue on it in the kernel.
  // SQLite's own busy wait polls, and a process that writes in a loop can
  // keep winning the race until another's wait runs out.
  int writerLockFd_ = -1;
};

}  // namespace vigilorix::platform
