// The SMTP transport's rules that need no server: reading the settings' texts
// and turning libcurl's answers into mail results.
#include <curl/curl.h>
#include <gtest/gtest.h>

#include "platform/mail_transports.h"

namespace vigilorix::platform {
namespace {

using mail::MailResult;

TEST(SmtpRulesTest, CurlAnswersMapOntoMailResults) {
  struct Case {
    int curlCode;
    long reply;
    MailResult expected;
  };
  const Case cases[] = {
      {CURLE_OK, 250, MailResult::kSuccess},
      {CURLE_LOGIN_DENIED, 535, MailResult::kLoginFailure},
      {CURLE_LOGIN_DENIED, 0, MailResult::kLoginFailure},
      {CURLE_SEND_ERROR, 530, MailResult::kLoginFailure},  // login required, none given
      {CURLE_SEND_ERROR, 535, MailResult::kLoginFailure},
      {CURLE_SEND_ERROR, 534, MailResult::kLoginFailure},
      {CURLE_SEND_ERROR, 550, MailResult::kFailure},  // recipient refused
      {CURLE_SEND_ERROR, 552, MailResult::kFailure},  // too large
      {CURLE_COULDNT_CONNECT, 0, MailResult::kFailure},
      {CURLE_COULDNT_RESOLVE_HOST, 0, MailResult::kFailure},
      {CURLE_OPERATION_TIMEDOUT, 0, MailResult::kFailure},
      {CURLE_PEER_FAILED_VERIFICATION, 0, MailResult::kFailure},
      {CURLE_USE_SSL_FAILED, 0, MailResult::kNoEncryption},
      {CURLE_READ_ERROR, 0, MailResult::kAttachmentNotFound},
  };
  for (const auto& c : cases) EXPECT_EQ(MapSmtpResult(c.curlCode, c.reply), c.expected) << c.curlCode << " " << c.reply;
}

TEST(SmtpRulesTest, ServerSettingBecomesAnSmtpUrl) {
  struct Case {
    std::string setting;
    std::string url;  // empty: unusable
  };
  const Case cases[] = {
      {"smtp://localhost:25", "smtp://localhost:25"},
      {"smtps://mail.example.org:465", "smtps://mail.example.org:465"},
      {"SMTP://Mail.Example.org", "smtp://Mail.Example.org"},
      {" mail.example.org:587 ", "smtp://mail.example.org:587"},
      {"127.0.0.1", "smtp://127.0.0.1"},
      {"", ""},
      {"   ", ""},
      {"http://mail.example.org", ""},
      {"imap://mail.example.org", ""},
      {"smtp://", ""},
      {"smtp://:25", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(NormalizeSmtpUrl(c.setting), c.url) << "'" << c.setting << "'";
}

TEST(SmtpRulesTest, OnlyThisMachineCountsAsLoopback) {
  struct Case {
    std::string url;
    bool loopback;
  };
  const Case cases[] = {
      {"smtp://localhost:25", true},
      {"smtp://LocalHost", true},
      {"smtp://127.0.0.1:2525", true},
      {"smtp://127.8.9.10", true},
      {"smtp://[::1]:25", true},
      {"smtp://[::ffff:127.0.0.1]:25", true},
      {"smtp://user@127.0.0.1:25/", true},
      {"smtp://10.200.0.1:25", false},
      {"smtp://128.0.0.1", false},
      {"smtp://mail.example.org", false},
      {"smtp://localhost.example.org", false},
      {"smtp://127.0.0.1.example.org", false},
      {"smtp://[::2]:25", false},
      {"smtp://[::1", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsLoopbackSmtpUrl(c.url), c.loopback) << c.url;
}

TEST(SmtpRulesTest, AttachmentContentTypes) {
  struct Case {
    std::string path;
    std::string type;
  };
  const Case cases[] = {
      {"/cap/Jul26_140509.mpg", "video/mpeg"},
      {"/cap/Jul26_140509_cut.MPG", "video/mpeg"},
      {"/cap/Jul26_140509.jpg", "image/jpeg"},
      {"/cap/a.jpeg", "image/jpeg"},
      {"/cap/a.bmp", "image/bmp"},
      {"/cap/a.gif", "image/gif"},
      {"/cap/a.wav", "audio/wav"},
      {"/cap/a.txt", "application/octet-stream"},
      {"/cap.d/noext", "application/octet-stream"},
  };
  for (const auto& c : cases) EXPECT_EQ(ContentTypeForFile(c.path), c.type) << c.path;
}

TEST(SmtpRulesTest, AddressesInFromAndToTexts) {
  struct Case {
    std::string text;
    std::vector<std::string> addresses;
  };
  const Case cases[] = {
      {"owner@example.org", {"owner@example.org"}},
      {"  owner@example.org  ", {"owner@example.org"}},
      {"Owner <owner@example.org>", {"owner@example.org"}},
      {"a@x.org, b@y.org; Cee <c@z.org>", {"a@x.org", "b@y.org", "c@z.org"}},
      {"\"Doe, John\" <jd@example.org>", {"jd@example.org"}},
      {"", {}},
      {" , ;", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(MailAddresses(c.text), c.addresses) << c.text;
}

}  // namespace
}  // namespace vigilorix::platform
