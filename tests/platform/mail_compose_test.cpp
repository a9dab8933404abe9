// The compose window through xdg-email (with BROWSER standing in for the mail
// program), and how the mail system is chosen from the settings.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>

#include "mail/notices.h"
#include "platform/mail_transports.h"
#include "support/mail_test_server.h"
#include "support/test_support.h"

namespace vigilorix {
namespace {

using mail::MailError;
using mail::MailResult;
using test::TempDir;

// Sets environment variables for one test and puts the old values back.
class ScopedEnv {
 public:
  // Keeps a name's old value only on its first Set, so several Sets on one name still restore what
  // was there before the test; a null value unsets the variable.
  void Set(const std::string& name, const char* value) {
    if (saved_.find(name) == saved_.end()) {
      const char* old = std::getenv(name.c_str());
      saved_[name] = old != nullptr ? std::optional<std::string>(old) : std::nullopt;
    }
    if (value != nullptr)
      setenv(name.c_str(), value, 1);
    else
      unsetenv(name.c_str());
  }
  // Puts back every name that was Set: old values are written again and names that were absent are
  // removed.
  ~ScopedEnv() {
    for (const auto& [name, value] : saved_) {
      if (value)
        setenv(name.c_str(), value->c_str(), 1);
      else
        unsetenv(name.c_str());
    }
  }

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

// Turns each %XX escape back into a byte; a '%' without two characters after it is copied as is,
// and '+' is left alone.
std::string PercentDecode(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// "mailto:?a=1&b=2" -> {a: 1, b: 2}, values decoded; CRLF as the URL carries line breaks.
std::multimap<std::string, std::string> MailtoFields(const std::string& url) {
  // A multimap keeps duplicate keys, so the tests can check that a field appears exactly once.
  std::multimap<std::string, std::string> fields;
  const size_t query = url.find('?');
  if (query == std::string::npos) return fields;
  size_t start = query + 1;
  while (start < url.size()) {
    size_t end = url.find('&', start);
    if (end == std::string::npos) end = url.size();
    const std::string pair = url.substr(start, end - start);
    // Pieces without '=' are dropped rather than stored with an empty value.
    const size_t eq = pair.find('=');
    if (eq != std::string::npos) fields.emplace(pair.substr(0, eq), PercentDecode(pair.substr(eq + 1)));
    start = end + 1;
  }
  return fields;
}

class ComposeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Skips before any variable is touched, so a missing xdg-email leaves the environment as it
    // was.
    if (platform::FindProgramOnPath("xdg-email").empty()) GTEST_SKIP() << "xdg-email is not installed";
    // A plain session without a desktop: xdg-email falls back to $BROWSER.
    for (const char* name : {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION", "GNOME_DESKTOP_SESSION_ID",
                             "MAILER", "DISPLAY", "WAYLAND_DISPLAY"})
      env_.Set(name, nullptr);
    // The config and data homes point into the temporary directory, so the user's own desktop
    // settings cannot steer xdg-email.
    env_.Set("XDG_CONFIG_HOME", (dir_ / "config").c_str());
    env_.Set("XDG_DATA_HOME", (dir_ / "data").c_str());
    const std::string browser = dir_ / "browser.sh";
    // The BROWSER script writes its first argument, the mailto URL, into urlFile_; the tests read
    // that file to see what would have opened.
    ASSERT_TRUE(test::WriteText(browser, "#!/bin/sh\nprintf '%s' \"$1\" > " + test::ShellQuote(urlFile_) + "\n"));
    // The script must be executable for xdg-email to run it.
    chmod(browser.c_str(), 0755);
    env_.Set("BROWSER", browser.c_str());
    settings_.to = "owner@example.org";
    settings_.from = "camera@example.org";
    // The '&' and '%' in these texts check that the URL escapes them and that decoding gets them
    // back intact.
    settings_.subject = "Motion & more";
    settings_.message = "Look: 100% sure";
  }

  TempDir dir_;
  // Initialised from dir_, which is declared first and so is built first.
  std::string urlFile_ = dir_ / "url";
  // Declared after dir_, so it is destroyed first and the environment is restored before the
  // directory goes.
  ScopedEnv env_;
  app::AppSettings settings_;
};

TEST_F(ComposeTest, MailButtonHandsTheFileToTheMailProgram) {
  const std::string file = dir_ / "Jul26_140509.mpg";
  ASSERT_TRUE(test::WriteText(file, "mpeg"));
  ASSERT_EQ(mail::SendFileNotice(settings_, file, platform::LoadComposeTransport()), MailResult::kSuccess);

  const std::string url = test::ReadText(urlFile_);
  ASSERT_EQ(url.rfind("mailto:", 0), 0u) << url;
  const auto fields = MailtoFields(url);
  ASSERT_EQ(fields.count("subject"), 1u) << url;
  EXPECT_EQ(fields.find("subject")->second, "Motion & more");
  ASSERT_EQ(fields.count("attach"), 1u) << url;
  // The attachment is passed as the file's canonical path.
  EXPECT_EQ(fields.find("attach")->second, std::filesystem::canonical(file).string());
  ASSERT_EQ(fields.count("to"), 1u) << url;
  EXPECT_EQ(fields.find("to")->second, "owner@example.org");
  ASSERT_EQ(fields.count("body"), 1u) << url;
  const std::string body = fields.find("body")->second;
  // The body starts with the message, a blank line and then the time line, with CRLF line breaks.
  EXPECT_EQ(body.rfind("Look: 100% sure\r\n\r\n TIME : ", 0), 0u) << body;
}

TEST_F(ComposeTest, MissingFileIsReportedAndNothingOpens) {
  EXPECT_EQ(mail::SendFileNotice(settings_, dir_ / "gone.mpg", platform::LoadComposeTransport()),
            MailResult::kAttachmentNotFound);
  // No URL file means the mail program was never started.
  EXPECT_FALSE(std::filesystem::exists(urlFile_));
}

TEST_F(ComposeTest, WithoutSmtpServerTheAutomaticNoticeOpensNothingAndSaysWhy) {
  // The mail program is there, but nobody may be at the desktop to send what
  // it opens: an unattended notice needs a direct transport.
  settings_.mailType = mail::kMailTypeMessage;
  // Only a direct transport may send unattended, so with no SMTP server set the load fails with
  // kNoMailSystem even though xdg-email is installed.
  const mail::MailTransportLoad load = platform::LoadMailTransport(settings_);
  EXPECT_EQ(load.transport, nullptr);
  EXPECT_EQ(load.error, MailError::kNoMailSystem);
  EXPECT_EQ(mail::SendAutomaticNotice(mail::MakeAutomaticNotice(settings_, "", ""), load), MailResult::kFailure);
  // Nor does the compose window take a direct send when handed one.
  EXPECT_EQ(mail::SendAutomaticNotice(mail::MakeAutomaticNotice(settings_, "", ""), platform::LoadComposeTransport()),
            MailResult::kNotSupported);
  EXPECT_FALSE(std::filesystem::exists(urlFile_));
}

TEST_F(ComposeTest, NoProgramToOpenTheMailIsAFailure) {
  // BROWSER names a file that does not exist and PATH is cut down to the system directories,
  // leaving no program to open the mailto URL.
  env_.Set("BROWSER", (dir_ / "no-such-browser").c_str());
  env_.Set("PATH", "/usr/bin:/bin");
  const std::string file = dir_ / "Jul26_140509.mpg";
  ASSERT_TRUE(test::WriteText(file, "mpeg"));
  EXPECT_EQ(mail::SendFileNotice(settings_, file, platform::LoadComposeTransport()), MailResult::kFailure);
}

TEST(MailSystemTest, ChoosingTheMailSystem) {
  // This empty directory is used as PATH to hide xdg-email in the cases that run without it.
  TempDir emptyPath;
  TempDir maildir;
  auto server = test::MailTestServer::Start(maildir.path().string());
  ASSERT_NE(server, nullptr);
  // Cases that need xdg-email are skipped when it is not installed; the others run by hiding it.
  const bool haveXdgEmail = !platform::FindProgramOnPath("xdg-email").empty();
  struct Case {
    std::string smtpServer;
    bool withXdgEmail;
    MailError direct;   // for an automatic notice
    MailError compose;  // for the Mail button
  };
  const Case cases[] = {
      {"", false, MailError::kNoMailSystem, MailError::kNoMailSystem},
      {"", true, MailError::kNoMailSystem, MailError::kNone},
      {"http://mail.example.org", false, MailError::kInvalidMailSystem, MailError::kNoMailSystem},
      {"http://mail.example.org", true, MailError::kInvalidMailSystem, MailError::kNone},
      {"smtp://", true, MailError::kInvalidMailSystem, MailError::kNone},
      {server->Url(), false, MailError::kNone, MailError::kNoMailSystem},
      {server->Url(), true, MailError::kNone, MailError::kNone},
  };
  for (const auto& c : cases) {
    if (c.withXdgEmail && !haveXdgEmail) continue;
    SCOPED_TRACE(c.smtpServer + (c.withXdgEmail ? " with" : " without") + " xdg-email");
    // A fresh ScopedEnv for each case puts PATH back before the next case runs.
    ScopedEnv env;
    if (!c.withXdgEmail) env.Set("PATH", emptyPath.path().c_str());
    app::AppSettings settings;
    settings.smtpServer = c.smtpServer;
    const mail::MailTransportLoad direct = platform::LoadMailTransport(settings);
    EXPECT_EQ(direct.error, c.direct);
    // A transport comes back exactly when no error does.
    EXPECT_EQ(direct.transport != nullptr, c.direct == MailError::kNone);
    const mail::MailTransportLoad compose = platform::LoadComposeTransport();
    EXPECT_EQ(compose.error, c.compose);
    EXPECT_EQ(compose.transport != nullptr, c.compose == MailError::kNone);
  }

  // Only SMTP there: the Mail button's notice is not sent behind the user's
  // back, even when the SMTP transport itself is asked for a compose window.
  app::AppSettings settings;
  settings.smtpServer = server->Url();
  settings.to = "owner@example.org";
  // emptyPath serves here only as a place to put the file.
  const std::string file = emptyPath / "Jul26_140509.jpg";
  ASSERT_TRUE(test::WriteText(file, "jpeg"));
  EXPECT_EQ(mail::SendFileNotice(settings, file, platform::LoadMailTransport(settings)), MailResult::kNotSupported);
  EXPECT_TRUE(server->Messages().empty());
}

}  // namespace
}  // namespace vigilorix
