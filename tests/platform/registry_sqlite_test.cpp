/*
 * Exercises SqliteRegistry, a key and value store kept in a SQLite file, through its public calls:
 * creating keys, writing, enumerating and deleting values, reopening a file, recovering from
 * unreadable files, grouping writes with Atomically, and two processes writing at once. Each test
 * works in its own TempDir, so no file carries over from one test to the next. Reads come back as
 * optionals whose name, text and dword fields the tests compare.
 */
#include "platform/registry_sqlite.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "support/test_support.h"

namespace vigilorix::platform {
namespace {

using app::RegistryRoot;
using test::TempDir;
namespace fs = std::filesystem;

constexpr auto kUser = RegistryRoot::kCurrentUser;

TEST(SqliteRegistry, KeysAreCreatedOnceAndValuesEnumerateInCreationOrder) {
  TempDir dir;
  // The parent directories do not exist yet, so the constructor must create them before it can
  // open the file.
  SqliteRegistry r(dir / "sub/dir/r.sqlite3");
  ASSERT_TRUE(r.ok());
  struct stat st {};
  ASSERT_EQ(stat((dir / "sub/dir/r.sqlite3").c_str(), &st), 0);
  // Masking with 0777 drops the file-type bits and leaves only the permission bits, which must be
  // owner read and write only.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  bool created = false;
  EXPECT_FALSE(r.KeyExists(kUser, "A\\B"));
  ASSERT_TRUE(r.CreateKey(kUser, "A\\B", &created));
  EXPECT_TRUE(created);
  ASSERT_TRUE(r.CreateKey(kUser, "a\\b", &created));  // key names ignore case
  EXPECT_FALSE(created);

  ASSERT_TRUE(r.WriteString(kUser, "A\\B", "z", "last?"));
  ASSERT_TRUE(r.WriteDword(kUser, "A\\B", "a", 42));
  ASSERT_TRUE(r.WriteString(kUser, "A\\B", "z", "first"));  // rewriting keeps its place
  // "z" was written before "a", so it enumerates first: the order follows creation, not name.
  EXPECT_EQ(r.EnumValue(kUser, "A\\B", 0)->text, "first");
  EXPECT_EQ(r.EnumValue(kUser, "A\\B", 1)->dword, 42u);
  // An index past the last value gives an empty optional rather than failing.
  EXPECT_FALSE(r.EnumValue(kUser, "A\\B", 2).has_value());
  EXPECT_FALSE(r.EnumValue(RegistryRoot::kLocalMachine, "A\\B", 0).has_value());  // roots are apart

  EXPECT_TRUE(r.DeleteValue(kUser, "A\\B", "z"));
  // Deleting a value that is already gone reports false.
  EXPECT_FALSE(r.DeleteValue(kUser, "A\\B", "z"));
  // Once "z" is removed, "a" moves up to index 0.
  EXPECT_EQ(r.EnumValue(kUser, "A\\B", 0)->name, "a");
}

TEST(SqliteRegistry, WritesSurviveReopening) {
  TempDir dir;
  {
    SqliteRegistry r(dir / "r.sqlite3");
    // 0xFFFFFFFF checks that the largest DWORD survives the round trip, and the inner scope closes
    // the first registry before the second one opens.
    ASSERT_TRUE(r.WriteDword(kUser, "K", "v", 0xFFFFFFFFu));
  }
  SqliteRegistry r(dir / "r.sqlite3");
  EXPECT_EQ(r.ReadValue(kUser, "K", "v")->dword, 0xFFFFFFFFu);
}

TEST(SqliteRegistry, UnusableFileIsMovedAsideNotLost) {
  TempDir dir;
  const std::string path = dir / "r.sqlite3";
  std::vector<uint8_t> junk(5000);
  // The byte pattern is fixed and repeatable but does not form a database, so opening the file
  // must fail and trigger recovery.
  for (size_t i = 0; i < junk.size(); ++i) junk[i] = static_cast<uint8_t>(i * 131 + 7);
  ASSERT_TRUE(test::WriteBytes(path, junk));

  SqliteRegistry r(path);
  ASSERT_TRUE(r.ok());
  ASSERT_FALSE(r.movedAsidePath().empty());
  EXPECT_NE(r.movedAsidePath().find("r.sqlite3.corrupt-"), std::string::npos);
  // The moved-aside file must hold exactly the original bytes.
  EXPECT_EQ(test::ReadBytes(r.movedAsidePath()), junk);
  EXPECT_TRUE(r.WriteDword(kUser, "K", "v", 1));  // and the program goes on
}

TEST(SqliteRegistry, DamagedDatabaseIsMovedAside) {
  TempDir dir;
  const std::string path = dir / "r.sqlite3";
  {
    SqliteRegistry r(path);
    // 200 values of 300 bytes make the file several 4096-byte blocks long.
    for (int i = 0; i < 200; ++i) r.WriteString(kUser, "K", "v" + std::to_string(i), std::string(300, 'x'));
  }
  // Scribble over the pages after the header.
  std::vector<uint8_t> bytes = test::ReadBytes(path);
  ASSERT_GT(bytes.size(), 8192u);
  // The first 4096 bytes are left intact, so the file still opens as a database and the damage
  // only shows when later pages are read.
  for (size_t i = 4096; i < bytes.size(); i += 3) bytes[i] ^= 0x5A;
  ASSERT_TRUE(test::WriteBytes(path, bytes));

  SqliteRegistry r(path);
  EXPECT_TRUE(r.ok());
  EXPECT_FALSE(r.movedAsidePath().empty());
  EXPECT_TRUE(fs::exists(r.movedAsidePath()));
}

TEST(SqliteRegistry, AStepThatFailsKeepsNoneOfItsWrites) {
  TempDir dir;
  SqliteRegistry r(dir / "r.sqlite3");
  ASSERT_TRUE(r.WriteDword(kUser, "K", "kept", 1));
  // The lambda returns false, so the value rewrite and the newly created key are both rolled back.
  EXPECT_FALSE(r.Atomically(
      [&] { return r.WriteDword(kUser, "K", "kept", 2) && r.WriteString(kUser, "K\\New", "x", "y") && false; }));
  EXPECT_EQ(r.ReadValue(kUser, "K", "kept")->dword, 1u);
  EXPECT_FALSE(r.KeyExists(kUser, "K\\New"));

  EXPECT_TRUE(r.Atomically([&] {
    // Inside one step, later calls see earlier writes, so the delete finds the value that was just
    // written.
    return r.WriteDword(kUser, "K", "kept", 3) && r.DeleteValue(kUser, "K", "kept") &&
           r.WriteDword(kUser, "K", "kept", 4);
  }));
  EXPECT_EQ(r.ReadValue(kUser, "K", "kept")->dword, 4u);
  // A write refused inside a step spoils the step even when the step goes on.
  EXPECT_FALSE(r.Atomically([&] {
    r.WriteDword(kUser, "K", "kept", 5);
    // This delete finds nothing and returns false, which fails the whole step even though the
    // lambda returns true; the write of 5 is undone.
    r.DeleteValue(kUser, "K", "no such value");
    return true;
  }));
  EXPECT_EQ(r.ReadValue(kUser, "K", "kept")->dword, 4u);
}

TEST(SqliteRegistry, TwoProcessesWritingAtOnceLoseNothing) {
  TempDir dir;
  const std::string path = dir / "r.sqlite3";
  { SqliteRegistry r(path); }
  constexpr int kWrites = 150;
  pid_t children[2];
  for (int c = 0; c < 2; ++c) {
    children[c] = fork();
    ASSERT_GE(children[c], 0);
    if (children[c] == 0) {
      // Each child opens its own registry after the fork, so the processes share no connection.
      SqliteRegistry r(path);
      bool ok = r.ok();
      for (int i = 0; i < kWrites; ++i)
        ok =
            r.WriteDword(kUser, "K", "p" + std::to_string(c) + "_" + std::to_string(i), static_cast<uint32_t>(i)) && ok;
      // _exit ends the child without running the destructors and exit handlers it inherited from
      // the test process.
      _exit(ok ? 0 : 1);
    }
  }
  for (pid_t child : children) {
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  SqliteRegistry r(path);
  for (int c = 0; c < 2; ++c)
    for (int i = 0; i < kWrites; ++i) {
      // The names p<c>_<i> are distinct across both children, so every one of the 300 values must
      // be present.
      auto v = r.ReadValue(kUser, "K", "p" + std::to_string(c) + "_" + std::to_string(i));
      ASSERT_TRUE(v.has_value()) << c << " " << i;
      EXPECT_EQ(v->dword, static_cast<uint32_t>(i));
    }
}

}  // namespace
}  // namespace vigilorix::platform
