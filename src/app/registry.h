// The settings and catalogue store: a tree of keys holding typed values, with
// the semantics the program relies on — create-on-open, per-value reads and
// writes, enumeration by index in creation order, flush as a durable commit.
//
// Keys are named by a root and a path of "\"-separated components, for
// example (kLocalMachine, "Software\\Vigilorix\\...\\DM1.0"). The core only
// sees this interface; platform/ implements it on SQLite.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>

namespace vigilorix::app {

enum class RegistryRoot { kLocalMachine, kCurrentUser };

enum class ValueType { kDword, kString };

struct RegistryValue {
  std::string name;
  ValueType type = ValueType::kString;
  uint32_t dword = 0;
  std::string text;       // for strings: the text without its terminating zero
  uint32_t dataSize = 0;  // stored size in bytes (a string counts its terminating zero)
};

class Registry {
 public:
  virtual ~Registry() = default;

  // Opens a key, creating it (and its parents) when missing. Returns false when
  // the store cannot be used; *created tells whether this call made the key.
  virtual bool CreateKey(RegistryRoot root, const std::string& path, bool* created) = 0;
  // True when the key exists; never creates it.
  virtual bool KeyExists(RegistryRoot root, const std::string& path) = 0;

  // Reads one value; nothing when the key or value is missing.
  virtual std::optional<RegistryValue> ReadValue(RegistryRoot root, const std::string& path,
                                                 const std::string& name) = 0;
  // Writes one value in the existing or newly created key and commits it.
  virtual bool WriteDword(RegistryRoot root, const std::string& path, const std::string& name, uint32_t value) = 0;
  virtual bool WriteString(RegistryRoot root, const std::string& path, const std::string& name,
                           const std::string& text) = 0;
  virtual bool DeleteValue(RegistryRoot root, const std::string& path, const std::string& name) = 0;

  // The value at position index in the key's creation order; nothing past the
  // end or when the key is missing.
  virtual std::optional<RegistryValue> EnumValue(RegistryRoot root, const std::string& path, uint32_t index) = 0;

  // Runs step as one indivisible change: no other thread or process writes to
  // the store between its reads and its writes, so a read-modify-write (find a
  // free number, then take it) cannot lose a concurrent one. Every operation
  // above may be called inside step. When step returns false, or a write in it
  // cannot be committed, nothing it wrote is kept and the result is false.
  virtual bool Atomically(const std::function<bool()>& step) = 0;
};

}  // namespace vigilorix::app
