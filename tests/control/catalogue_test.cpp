/*
 * Checks Catalogue against a real SQLite registry file in a fresh temporary directory, one fixture
 * per test. Entries live as string values under kFilesKey, named by number, and the tests write
 * those values directly to shape the numbering that AddCatalogueEntry must respect. They cover
 * reuse of the smallest free number, duplicate detection that ignores case, removal with and
 * without deleting the file, a listing that stops at an overlong value, and capture file names
 * that keep English months under a German locale and never repeat. The last tests add entries from
 * two threads and from two forked processes that share one database file, then expect every path
 * listed exactly once.
 */
#include "control/catalogue.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <thread>

#include "platform/registry_sqlite.h"
#include "support/test_support.h"

namespace vigilorix::control {
namespace {

using app::RegistryRoot;
using test::TempDir;

class CatalogueTest : public ::testing::Test {
 protected:
  // Members are built before SetUp runs, in declaration order: directory, then registry file, then
  // catalogue. UTC makes the time-based names fixed.
  void SetUp() override {
    setenv("TZ", "UTC", 1);
    tzset();
  }
  TempDir dir;
  platform::SqliteRegistry registry{dir / "r.sqlite3"};
  Catalogue catalogue{registry};
};

TEST_F(CatalogueTest, NewEntryTakesTheSmallestFreeNumber) {
  // Numbers 0, 1 and 3 are taken, so the new entry must fill the gap at 2.
  for (const char* name : {"0", "1", "3"})
    ASSERT_TRUE(registry.WriteString(RegistryRoot::kCurrentUser, kFilesKey, name, std::string("/v/") + name));
  ASSERT_TRUE(catalogue.AddCatalogueEntry("/v/new.mpg"));
  auto stored = registry.ReadValue(RegistryRoot::kCurrentUser, kFilesKey, "2");
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ(stored->text, "/v/new.mpg");
}

TEST_F(CatalogueTest, NamesThatAreNotNumbersCountAsZero) {
  // A value named "odd" takes number 0, so the next entry gets 1.
  ASSERT_TRUE(registry.WriteString(RegistryRoot::kCurrentUser, kFilesKey, "odd", "/v/a.mpg"));
  ASSERT_TRUE(catalogue.AddCatalogueEntry("/v/b.mpg"));
  EXPECT_EQ(registry.ReadValue(RegistryRoot::kCurrentUser, kFilesKey, "1")->text, "/v/b.mpg");
}

TEST_F(CatalogueTest, PathsAreEnteredOnceIgnoringCaseAndRemovedByPath) {
  EXPECT_TRUE(catalogue.AddCatalogueEntry("/v/Jul26_143005.mpg"));
  // An add that differs only in case is refused and returns false.
  EXPECT_FALSE(catalogue.AddCatalogueEntry("/V/JUL26_143005.MPG"));
  EXPECT_TRUE(catalogue.AddCatalogueEntry("/v/b.jpg"));
  EXPECT_EQ(catalogue.ListCatalogueEntries(), (std::vector<std::string>{"/v/Jul26_143005.mpg", "/v/b.jpg"}));

  // Removal matches the path without regard to case, and a second removal finds nothing.
  EXPECT_TRUE(catalogue.RemoveCatalogueEntry("/v/jul26_143005.mpg", false));
  EXPECT_FALSE(catalogue.RemoveCatalogueEntry("/v/jul26_143005.mpg", false));
  EXPECT_EQ(catalogue.ListCatalogueEntries(), (std::vector<std::string>{"/v/b.jpg"}));
  // The freed number is reused.
  EXPECT_TRUE(catalogue.AddCatalogueEntry("/v/c.mpg"));
  EXPECT_EQ(registry.ReadValue(RegistryRoot::kCurrentUser, kFilesKey, "0")->text, "/v/c.mpg");
}

TEST_F(CatalogueTest, RemoveWithDeleteFileDeletesIt) {
  std::string file = dir / "x.mpg";
  ASSERT_TRUE(test::WriteText(file, "data"));
  ASSERT_TRUE(catalogue.AddCatalogueEntry(file));
  // With true, the file on disk goes along with the entry.
  EXPECT_TRUE(catalogue.RemoveCatalogueEntry(file, true));
  EXPECT_FALSE(std::filesystem::exists(file));
}

TEST_F(CatalogueTest, ListingStopsAtAnOverlongEntry) {
  catalogue.AddCatalogueEntry("/v/a.mpg");
  // A value of 301 characters at number 1; c.mpg then takes number 2 and is left out because the
  // listing stops at 1.
  registry.WriteString(RegistryRoot::kCurrentUser, kFilesKey, "1", "/" + std::string(300, 'x'));
  catalogue.AddCatalogueEntry("/v/c.mpg");
  EXPECT_EQ(catalogue.ListCatalogueEntries(), (std::vector<std::string>{"/v/a.mpg"}));
}

TEST_F(CatalogueTest, CaptureNamesUseEnglishMonthsAndNeverOverwrite) {
  // The month must come out in English even though the locale asks for German.
  setenv("LC_ALL", "de_DE.UTF-8", 1);
  const std::time_t stamp = 1785076205;  // 2026-07-26 14:30:05 UTC
  const std::string directory = dir.path().string() + "/";
  std::string first = catalogue.MakeCaptureFileName(CaptureFileKind::kRecording, directory, stamp);
  EXPECT_EQ(first, directory + "Jul26_143005.mpg");
  EXPECT_EQ(catalogue.newestRecording(), first);

  // The first recording's file exists now; a second in the same second must not replace it.
  ASSERT_TRUE(test::WriteText(first, "recording"));
  std::string second = catalogue.MakeCaptureFileName(CaptureFileKind::kRecording, directory, stamp);
  EXPECT_EQ(second, directory + "Jul26_143005_2.mpg");
  // Named but not yet written: still taken.
  std::string third = catalogue.MakeCaptureFileName(CaptureFileKind::kRecording, directory, stamp);
  EXPECT_EQ(third, directory + "Jul26_143005_3.mpg");

  std::string snapshot = catalogue.MakeCaptureFileName(CaptureFileKind::kSnapshot, directory, stamp);
  // The snapshot has its own extension, so it needs no suffix.
  EXPECT_EQ(snapshot, directory + "Jul26_143005.jpg");
  EXPECT_EQ(catalogue.newestSnapshot(), snapshot);
  // Every name produced was also entered in the catalogue, in the order it was made.
  EXPECT_EQ(catalogue.ListCatalogueEntries(), (std::vector<std::string>{first, second, third, snapshot}));
  unsetenv("LC_ALL");
}

// Every path added must be listed once, under a number of its own.
void ExpectAllEntered(Catalogue& catalogue, const std::set<std::string>& added) {
  const std::vector<std::string> listed = catalogue.ListCatalogueEntries();
  EXPECT_EQ(std::set<std::string>(listed.begin(), listed.end()), added);
  // The set equality alone would miss a path listed twice; the size check catches that.
  EXPECT_EQ(listed.size(), added.size());
}

TEST_F(CatalogueTest, TwoThreadsAddingAtOnceLoseNoEntry) {
  constexpr int kEach = 100;
  std::set<std::string> added;
  std::vector<std::thread> threads;
  bool ok[2] = {true, true};
  for (int t = 0; t < 2; ++t) {
    for (int i = 0; i < kEach; ++i) added.insert("/v/t" + std::to_string(t) + "_" + std::to_string(i) + ".mpg");
    threads.emplace_back([this, t, &ok] {
      for (int i = 0; i < kEach; ++i)
        ok[t] = catalogue.AddCatalogueEntry("/v/t" + std::to_string(t) + "_" + std::to_string(i) + ".mpg") && ok[t];
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_TRUE(ok[0] && ok[1]);
  ExpectAllEntered(catalogue, added);
}

TEST_F(CatalogueTest, TwoProcessesAddingAtOnceLoseNoEntry) {
  constexpr int kEach = 200;
  const std::string path = dir / "r.sqlite3";
  pid_t children[2];
  for (int c = 0; c < 2; ++c) {
    children[c] = fork();
    ASSERT_GE(children[c], 0);
    // Each child opens its own registry connection on the same file, as a separate program would.
    if (children[c] == 0) {
      platform::SqliteRegistry own(path);
      Catalogue theirs(own);
      bool ok = own.ok();
      for (int i = 0; i < kEach; ++i)
        ok = theirs.AddCatalogueEntry("/v/p" + std::to_string(c) + "_" + std::to_string(i) + ".mpg") && ok;
      // _exit ends the child without running the test framework's exit handlers, and the status
      // carries the result to the parent.
      _exit(ok ? 0 : 1);
    }
  }
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "an add reported failure";
  }
  std::set<std::string> added;
  for (int c = 0; c < 2; ++c)
    for (int i = 0; i < kEach; ++i) added.insert("/v/p" + std::to_string(c) + "_" + std::to_string(i) + ".mpg");
  // The parent's catalogue must now see all 400 entries from both children.
  ExpectAllEntered(catalogue, added);
}

TEST(CaptureTimeStamp, PadsDayAndTime) {
  // This test has no fixture, so it sets the time zone itself.
  setenv("TZ", "UTC", 1);
  tzset();
  EXPECT_EQ(CaptureTimeStamp(1767229261), "Jan01_010101");  // 2026-01-01 01:01:01
}

}  // namespace
}  // namespace vigilorix::control
