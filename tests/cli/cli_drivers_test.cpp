// vigilorix-cli drivers: the driver list as a user sees it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/test_support.h"

namespace vigilorix::test {
namespace {

TEST(CliDrivers, ListsTheDriversWithTheTestSceneLast) {
  auto r = RunCommand(ShellQuote(CliPath()) + " drivers");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // The test scene is always last; on a machine without a camera it is the whole list.
  std::vector<std::string> lines;
  for (size_t at = 0, nl; (nl = r.out.find('\n', at)) != std::string::npos; at = nl + 1)
    lines.push_back(r.out.substr(at, nl - at));
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), std::to_string(lines.size() - 1) + ": Vigilorix test scene 1.0.0") << r.out;

  auto bad = RunCommand(ShellQuote(CliPath()) + " drivers --source /nonexistent.y4m");
  EXPECT_EQ(bad.exitCode, 1);
  EXPECT_EQ(bad.err.rfind("vigilorix-cli: drivers: /nonexistent.y4m: cannot open", 0), 0u) << bad.err;
  EXPECT_EQ(RunCommand(ShellQuote(CliPath()) + " drivers --bogus").exitCode, 2);

  if (!HaveProgram("ffmpeg")) return;
  TempDir dir;
  ASSERT_TRUE(MakeTestPatternY4m(dir / "cam.y4m", "176x144", 1));
  auto withSource = RunCommand(ShellQuote(CliPath()) + " drivers --source " + ShellQuote(dir / "cam.y4m"));
  ASSERT_EQ(withSource.exitCode, 0) << withSource.err;
  EXPECT_EQ(withSource.out.rfind("0: Vigilorix Y4M player (cam.y4m) ", 0), 0u) << withSource.out;
}

}  // namespace
}  // namespace vigilorix::test
