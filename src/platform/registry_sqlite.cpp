/*
 * Keeps keys and their named, typed values in an SQLite file: a key is a (root, path) row, and
 * each value is a (key_id, name) row whose seq sets the enumeration order. Every public method
 * takes lock_ and returns false or nothing when the database could not be opened. Writes go
 * through KeyId and a WriteScope before committing. WriteScope shares transactionDepth_,
 * innerFailed_ and a flock on path + ".lock" with the registry. As a result, writes made inside
 * Atomically become savepoints of a single transaction, and concurrent writers, in this process or
 * another, queue behind each other.
 */
#include "platform/registry_sqlite.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <system_error>

namespace vigilorix::platform {
namespace {

using app::RegistryRoot;
using app::RegistryValue;
using app::ValueType;

// Another connection's lock makes a statement wait up to this many milliseconds before it fails
// with SQLITE_BUSY.
constexpr int kBusyTimeoutMs = 10000;

// COLLATE NOCASE makes lookups ignore ASCII case, so "Foo" and "foo" name the same key or value.
// AUTOINCREMENT stops seq from reusing a deleted row's number, so new values always enumerate
// after older ones.
constexpr char kSchema[] =
    "CREATE TABLE IF NOT EXISTS keys ("
    "  id INTEGER PRIMARY KEY,"
    "  root INTEGER NOT NULL,"
    "  path TEXT NOT NULL COLLATE NOCASE,"
    "  UNIQUE (root, path));"
    "CREATE TABLE IF NOT EXISTS key_values ("
    "  seq INTEGER PRIMARY KEY AUTOINCREMENT,"
    "  key_id INTEGER NOT NULL REFERENCES keys(id),"
    "  name TEXT NOT NULL COLLATE NOCASE,"
    "  type INTEGER NOT NULL,"
    "  data BLOB NOT NULL,"
    "  UNIQUE (key_id, name));";

// A prepared statement that finalizes itself.
class Statement {
 public:
  // A failed prepare leaves stmt_ null; Step then reports SQLITE_ERROR, so callers see a miss or a
  // failure rather than a result.
  Statement(sqlite3* db, const char* sql) {
    if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK) stmt_ = nullptr;
  }
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  bool ok() const { return stmt_ != nullptr; }
  sqlite3_stmt* get() const { return stmt_; }
  Statement& Bind(int i, int64_t v) {
    sqlite3_bind_int64(stmt_, i, v);
    return *this;
  }
  Statement& Bind(int i, const std::string& s) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes, so the bound string need not outlive the
    // statement.
    sqlite3_bind_text(stmt_, i, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
    return *this;
  }
  Statement& BindBlob(int i, const std::string& s) {
    sqlite3_bind_blob(stmt_, i, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
    return *this;
  }
  int Step() { return stmt_ ? sqlite3_step(stmt_) : SQLITE_ERROR; }

 private:
  sqlite3_stmt* stmt_ = nullptr;
};

bool Exec(sqlite3* db, const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

// Little-endian, as the registry stores a DWORD: 0x01020304 becomes the bytes 04 03 02 01.
std::string EncodeDword(uint32_t v) {
  std::string data(4, '\0');
  for (int i = 0; i < 4; ++i) data[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
  return data;
}

// Reads the name, type code and data columns starting at firstColumn. Type code 4 gives a DWORD;
// every other code is read as a string. dataSize is the stored byte count, so a string's includes
// its terminating zero.
RegistryValue DecodeValue(sqlite3_stmt* stmt, int firstColumn) {
  RegistryValue value;
  value.name = reinterpret_cast<const char*>(sqlite3_column_text(stmt, firstColumn));
  value.type = sqlite3_column_int(stmt, firstColumn + 1) == 4 ? ValueType::kDword : ValueType::kString;
  const auto* bytes = static_cast<const unsigned char*>(sqlite3_column_blob(stmt, firstColumn + 2));
  int size = sqlite3_column_bytes(stmt, firstColumn + 2);
  value.dataSize = static_cast<uint32_t>(size);
  if (value.type == ValueType::kDword) {
    // A blob shorter than 4 bytes leaves the upper bytes unset; any bytes beyond the fourth are
    // ignored.
    for (int i = 0; i < size && i < 4; ++i) value.dword |= static_cast<uint32_t>(bytes[i]) << (8 * i);
  } else {
    // Text up to the first zero, as a reader of the stored bytes would see it.
    std::string raw(reinterpret_cast<const char*>(bytes), static_cast<size_t>(size));
    value.text = raw.substr(0, raw.find('\0'));
  }
  return value;
}

// Stored type codes follow the registry's own numbering (1 string, 4 DWORD).
int TypeCode(ValueType type) { return type == ValueType::kDword ? 4 : 1; }

// Finds the key's id; with create, makes the key first. Returns 0 when missing.
int64_t KeyId(sqlite3* db, RegistryRoot root, const std::string& path, bool create, bool* created) {
  if (created) *created = false;
  Statement find(db, "SELECT id FROM keys WHERE root = ? AND path = ?");
  find.Bind(1, static_cast<int>(root)).Bind(2, path);
  // A key that already exists is returned as it is, and *created stays false.
  if (find.Step() == SQLITE_ROW) return sqlite3_column_int64(find.get(), 0);
  if (!create) return 0;
  Statement insert(db, "INSERT INTO keys (root, path) VALUES (?, ?)");
  insert.Bind(1, static_cast<int>(root)).Bind(2, path);
  // Any insert failure, such as SQLITE_BUSY after the timeout, is reported as 0, the same value as
  // a missing key.
  if (insert.Step() != SQLITE_DONE) return 0;
  if (created) *created = true;
  return sqlite3_last_insert_rowid(db);
}

// Extended result codes carry the primary code in the low byte, for example SQLITE_CORRUPT_VTAB &
// 0xFF == SQLITE_CORRUPT.
bool IsCorruptionCode(int code) {
  code &= 0xFF;
  return code == SQLITE_NOTADB || code == SQLITE_CORRUPT;
}

}  // namespace

// A write that rolls back unless committed. The outermost one is an IMMEDIATE
// transaction: it takes the database's write lock at once, so two writers (in
// this process or another) wait for each other instead of failing or reading
// what the other is about to change. Writes inside Atomically nest as
// savepoints, and one that is not committed spoils the whole step.
class SqliteRegistry::WriteScope {
 public:
  // The outermost scope clears innerFailed_, takes the flock (retrying when a signal interrupts
  // it) and then begins the transaction, releasing the flock if BEGIN fails. A nested scope opens
  // a savepoint named by depth, for example "step1" at depth 1. Depth rises only for an active
  // scope, which keeps Commit and the destructor balanced.
  explicit WriteScope(SqliteRegistry& registry) : r_(registry), outer_(registry.transactionDepth_ == 0) {
    if (outer_) {
      r_.innerFailed_ = false;
      if (r_.writerLockFd_ >= 0) {
        while (flock(r_.writerLockFd_, LOCK_EX) != 0 && errno == EINTR) {
        }
      }
      active_ = Exec(r_.db_, "BEGIN IMMEDIATE");
      if (!active_) Unlock();
    } else {
      name_ = "step" + std::to_string(r_.transactionDepth_);
      active_ = Exec(r_.db_, ("SAVEPOINT " + name_).c_str());
      if (!active_) r_.innerFailed_ = true;
    }
    if (active_) ++r_.transactionDepth_;
  }
  // An uncommitted nested scope undoes its own changes, then RELEASE removes the savepoint. It
  // also marks innerFailed_ so that the outer Commit refuses and everything rolls back.
  ~WriteScope() {
    if (!active_) return;
    --r_.transactionDepth_;
    if (outer_) {
      Exec(r_.db_, "ROLLBACK");
      Unlock();
    } else {
      Exec(r_.db_, ("ROLLBACK TO " + name_).c_str());
      Exec(r_.db_, ("RELEASE " + name_).c_str());
      r_.innerFailed_ = true;
    }
  }
  WriteScope(const WriteScope&) = delete;
  WriteScope& operator=(const WriteScope&) = delete;

  bool active() const { return active_; }
  // A nested commit only releases the savepoint into the outer transaction; nothing is durable
  // until the outer COMMIT. A refused outer commit keeps active_ set so that the destructor rolls
  // back and unlocks.
  bool Commit() {
    if (!active_) return false;
    if (!outer_) {
      active_ = false;
      --r_.transactionDepth_;
      return Exec(r_.db_, ("RELEASE " + name_).c_str());
    }
    if (r_.innerFailed_) return false;  // the destructor rolls back
    active_ = false;
    --r_.transactionDepth_;
    const bool committed = Exec(r_.db_, "COMMIT");
    // A failed COMMIT can leave the transaction open; the rollback ends it before the flock is
    // released.
    if (!committed) Exec(r_.db_, "ROLLBACK");
    Unlock();
    return committed;
  }

 private:
  void Unlock() {
    if (r_.writerLockFd_ >= 0) flock(r_.writerLockFd_, LOCK_UN);
  }

  SqliteRegistry& r_;
  const bool outer_;
  bool active_ = false;
  std::string name_;
};

// VIGILORIX_REGISTRY takes precedence, then XDG_CONFIG_HOME, then HOME: HOME=/home/u alone gives
// /home/u/.config/vigilorix/registry.sqlite3. With none of them set, the path falls back to the
// working directory.
std::string DefaultRegistryPath() {
  if (const char* explicitPath = std::getenv("VIGILORIX_REGISTRY"); explicitPath && *explicitPath) return explicitPath;
  std::string config;
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg) {
    config = xdg;
  } else if (const char* home = std::getenv("HOME"); home && *home) {
    config = std::string(home) + "/.config";
  } else {
    config = ".";
  }
  return config + "/vigilorix/registry.sqlite3";
}

SqliteRegistry::SqliteRegistry(const std::string& path) : path_(path) {
  // The lock file is opened only for a usable database; it sits beside the database file so that
  // every process agrees on it.
  if (OpenDatabase()) writerLockFd_ = open((path_ + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
}

SqliteRegistry::~SqliteRegistry() {
  sqlite3_close(db_);
  if (writerLockFd_ >= 0) close(writerLockFd_);
}

bool SqliteRegistry::OpenDatabase() {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::path file(path_);
  // Errors here are ignored; a directory that is still missing makes the open fail, and that
  // failure is reported below.
  if (file.has_parent_path()) fs::create_directories(file.parent_path(), ec);

  // At most two passes: the second runs only after a damaged file was moved aside.
  for (int attempt = 0; attempt < 2; ++attempt) {
    bool existed = fs::exists(file, ec);
    // The file holds mail credentials: only its owner may read it.
    mode_t oldMask = umask(077);
    int rc = sqlite3_open_v2(path_.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    umask(oldMask);
    if (!existed) chmod(path_.c_str(), 0600);
    bool corrupt = false;
    if (rc == SQLITE_OK) {
      sqlite3_busy_timeout(db_, kBusyTimeoutMs);
      Exec(db_, "PRAGMA synchronous = FULL");
      // quick_check yields a single row "ok" when it finds no damage; otherwise its first row
      // describes a problem.
      Statement check(db_, "PRAGMA quick_check");
      int stepRc = check.ok() ? check.Step() : sqlite3_errcode(db_);
      if (stepRc == SQLITE_ROW) {
        std::string verdict = reinterpret_cast<const char*>(sqlite3_column_text(check.get(), 0));
        if (verdict == "ok" && Exec(db_, kSchema)) return true;
        corrupt = verdict != "ok";
      }
      // A file that is not a database at all fails with SQLITE_NOTADB here rather than a verdict.
      // An open failure or a schema failure on a sound file is not treated as corruption: the file
      // is left alone and the registry runs on defaults.
      corrupt = corrupt || IsCorruptionCode(stepRc) || IsCorruptionCode(sqlite3_errcode(db_));
    }
    if (!corrupt) {
      std::fprintf(stderr, "vigilorix: cannot use the settings store %s: %s; running on defaults\n", path_.c_str(),
                   db_ ? sqlite3_errmsg(db_) : "out of memory");
      sqlite3_close(db_);
      db_ = nullptr;
      return false;
    }
    sqlite3_close(db_);
    db_ = nullptr;
    // A second failure, or a file that is already gone, ends the loop and the method returns
    // false.
    if (attempt > 0 || !fs::exists(file, ec)) break;
    // Keep the unusable file for the user and start afresh; nothing is deleted.
    std::string aside = path_ + ".corrupt-" + std::to_string(static_cast<long long>(std::time(nullptr)));
    fs::rename(file, aside, ec);
    if (ec) {
      std::fprintf(stderr,
                   "vigilorix: settings store %s is damaged and cannot be moved aside (%s); running on defaults\n",
                   path_.c_str(), ec.message().c_str());
      return false;
    }
    // The companion journal, WAL and shared-memory files move with the database so that the fresh
    // one cannot pick up the old file's journal; most of them usually do not exist, so errors are
    // ignored.
    for (const char* suffix : {"-journal", "-wal", "-shm"}) fs::rename(path_ + suffix, aside + suffix, ec);
    movedAside_ = aside;
    std::fprintf(stderr,
                 "vigilorix: settings store %s was not a usable database; moved it to %s and starting with defaults\n",
                 path_.c_str(), aside.c_str());
  }
  return false;
}

bool SqliteRegistry::CreateKey(RegistryRoot root, const std::string& path, bool* created) {
  std::lock_guard lock(lock_);
  if (!db_) return false;
  WriteScope tx(*this);
  if (!tx.active()) return false;
  bool made = false;
  if (KeyId(db_, root, path, true, &made) == 0) return false;
  if (!tx.Commit()) return false;
  // *created is set only once the commit has succeeded.
  if (created) *created = made;
  return true;
}

bool SqliteRegistry::KeyExists(RegistryRoot root, const std::string& path) {
  std::lock_guard lock(lock_);
  // A plain read with no transaction: it sees only committed keys.
  return db_ && KeyId(db_, root, path, false, nullptr) != 0;
}

std::optional<RegistryValue> SqliteRegistry::ReadValue(RegistryRoot root, const std::string& path,
                                                       const std::string& name) {
  std::lock_guard lock(lock_);
  if (!db_) return std::nullopt;
  Statement read(db_,
                 "SELECT v.name, v.type, v.data FROM key_values v JOIN keys k ON v.key_id = k.id "
                 "WHERE k.root = ? AND k.path = ? AND v.name = ?");
  read.Bind(1, static_cast<int>(root)).Bind(2, path).Bind(3, name);
  // A missing key, a missing name and a failed statement all give nullopt.
  if (read.Step() != SQLITE_ROW) return std::nullopt;
  return DecodeValue(read.get(), 0);
}

bool SqliteRegistry::WriteValue(RegistryRoot root, const std::string& path, const std::string& name, ValueType type,
                                const std::string& data) {
  std::lock_guard lock(lock_);
  if (!db_) return false;
  WriteScope tx(*this);
  if (!tx.active()) return false;
  int64_t key = KeyId(db_, root, path, true, nullptr);
  if (key == 0) return false;
  // Updating in place keeps the value's position in the enumeration order.
  Statement upsert(db_,
                   "INSERT INTO key_values (key_id, name, type, data) VALUES (?, ?, ?, ?) "
                   "ON CONFLICT (key_id, name) DO UPDATE SET type = excluded.type, data = excluded.data");
  upsert.Bind(1, key).Bind(2, name).Bind(3, TypeCode(type)).BindBlob(4, data);
  if (upsert.Step() != SQLITE_DONE) return false;
  return tx.Commit();
}

bool SqliteRegistry::WriteDword(RegistryRoot root, const std::string& path, const std::string& name, uint32_t value) {
  return WriteValue(root, path, name, ValueType::kDword, EncodeDword(value));
}

bool SqliteRegistry::WriteString(RegistryRoot root, const std::string& path, const std::string& name,
                                 const std::string& text) {
  // Stored with its terminating zero, as the registry keeps strings.
  std::string data = text.substr(0, text.find('\0'));
  // Cut at the first embedded zero, then terminated: "ab\0cd" is stored as the 3 bytes "ab\0".
  data.push_back('\0');
  return WriteValue(root, path, name, ValueType::kString, data);
}

bool SqliteRegistry::DeleteValue(RegistryRoot root, const std::string& path, const std::string& name) {
  std::lock_guard lock(lock_);
  if (!db_) return false;
  WriteScope tx(*this);
  if (!tx.active()) return false;
  int64_t key = KeyId(db_, root, path, false, nullptr);
  if (key == 0) return false;
  Statement del(db_, "DELETE FROM key_values WHERE key_id = ? AND name = ?");
  del.Bind(1, key).Bind(2, name);
  // No matching row counts as failure; the scope then rolls back, although nothing was changed.
  if (del.Step() != SQLITE_DONE || sqlite3_changes(db_) == 0) return false;
  return tx.Commit();
}

// Writes that step makes inside this call become savepoints of this single transaction. A false
// return from step, or any uncommitted nested write, rolls back everything.
bool SqliteRegistry::Atomically(const std::function<bool()>& step) {
  std::lock_guard lock(lock_);
  if (!db_) return false;
  WriteScope tx(*this);
  if (!tx.active() || !step()) return false;
  return tx.Commit();
}

// index counts values in seq order from zero: index 2 skips two values and returns the third; an
// index past the end gives nullopt.
std::optional<RegistryValue> SqliteRegistry::EnumValue(RegistryRoot root, const std::string& path, uint32_t index) {
  std::lock_guard lock(lock_);
  if (!db_) return std::nullopt;
  Statement read(db_,
                 "SELECT v.name, v.type, v.data FROM key_values v JOIN keys k ON v.key_id = k.id "
                 "WHERE k.root = ? AND k.path = ? ORDER BY v.seq LIMIT 1 OFFSET ?");
  read.Bind(1, static_cast<int>(root)).Bind(2, path).Bind(3, static_cast<int64_t>(index));
  if (read.Step() != SQLITE_ROW) return std::nullopt;
  return DecodeValue(read.get(), 0);
}

}  // namespace vigilorix::platform
