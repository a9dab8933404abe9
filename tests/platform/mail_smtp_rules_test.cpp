// The SMTP transport's rules that need no server: reading the settings' texts
// and turning libcurl's answers into mail results.
#include <curl/curl.h>
#include <gtest/gtest.h>

#include "platform/mail_transports.h"

namespace vigilorix::platform {
namespace {

using mail::MailResult;

TEST(SmtpRulesTest, CurlAnswersMapOntoMailResults) {
  // The conversation as the transport notes it: commands sent, replies read.
  auto talk = [](std::initializer_list<std::pair<bool, std::string>> lines, bool login = false) {
    // Each line goes through NoteSmtpLine in order, with true marking a server reply, so the
    // dialogue holds what the transport would have noted when the failure came.
    SmtpDialogue d;
    d.loginGiven = login;
    for (const auto& [fromServer, line] : lines) NoteSmtpLine(d, fromServer, line);
    return d;
  };
  // A login is set and AUTH is offered on a clear connection, yet the server demands
  // authentication; the table expects this to count as a failed login.
  const SmtpDialogue clearWithAuth = talk({{false, "EHLO me"},
                                           {true, "250-host"},
                                           {true, "250-AUTH PLAIN LOGIN"},
                                           {true, "250 HELP"},
                                           {false, "MAIL FROM:<a@b>"},
                                           {true, "530 5.7.0 Authentication required"}},
                                          true);
  // A login is set but no AUTH is offered before encryption, so the table expects this 530 to mean
  // encryption is required.
  const SmtpDialogue clearNoAuth = talk({{false, "EHLO me"},
                                         {true, "250-host"},
                                         {true, "250 HELP"},
                                         {false, "MAIL FROM:<a@b>"},
                                         {true, "530 5.7.0 Authentication required"}},
                                        true);
  // No login is set and no AUTH is offered, so the 530 is put down to the missing login.
  const SmtpDialogue noLoginNoAuth = talk({{false, "EHLO me"},
                                           {true, "250 HELP"},
                                           {false, "MAIL FROM:<a@b>"},
                                           {true, "530 5.7.0 Authentication required"}});
  // The reply text itself names STARTTLS, which decides the case even though no login is set.
  const SmtpDialogue starttlsFirst = talk({{false, "EHLO me"},
                                           {true, "250 HELP"},
                                           {false, "MAIL FROM:<a@b>"},
                                           {true, "530 5.7.0 Must issue a STARTTLS command first"}});
  // The refusal follows RCPT, and the QUIT and 221 noted after it must not hide that it was the
  // recipient that was refused.
  const SmtpDialogue rcptRefused = talk({{false, "EHLO me"},
                                         {true, "250 HELP"},
                                         {false, "MAIL FROM:<a@b>"},
                                         {true, "250 OK"},
                                         {false, "RCPT TO:<x@y>"},
                                         {true, "550 5.1.1 User unknown"},
                                         {false, "QUIT"},
                                         {true, "221 Bye"}});
  // The same 550 after MAIL FROM refuses the sender, so it maps to a plain failure.
  const SmtpDialogue mailRefused =
      talk({{false, "EHLO me"}, {true, "250 HELP"}, {false, "MAIL FROM:<a@b>"}, {true, "550 5.7.1 Sender rejected"}});
  // STARTTLS has already been done and AUTH is still not offered, so encryption is not what is
  // missing and the 530 reads as a failed login.
  const SmtpDialogue afterTls = talk({{false, "EHLO me"},
                                      {true, "250 STARTTLS"},
                                      {false, "STARTTLS"},
                                      {true, "220 Ready"},
                                      {false, "EHLO me"},
                                      {true, "250 HELP"},
                                      {false, "MAIL FROM:<a@b>"},
                                      {true, "530 5.7.0 Authentication required"}},
                                     true);
  // The answers to the server's login questions are the credentials: noted as AUTH, never kept.
  const SmtpDialogue loginAsked = talk({{false, "EHLO me"},
                                        {true, "250 AUTH LOGIN"},
                                        {false, "AUTH LOGIN"},
                                        {true, "334 VXNlcm5hbWU6"},
                                        {false, "Y2FtZXJh"},
                                        {true, "334 UGFzc3dvcmQ6"},
                                        {false, "czNjcmV0"},
                                        {true, "535 5.7.8 Authentication credentials invalid"}},
                                       true);
  // The credential lines sent after AUTH LOGIN leave the last command at AUTH.
  EXPECT_EQ(loginAsked.lastCommand, "AUTH");
  struct Case {
    int curlCode;
    long reply;
    SmtpDialogue dialogue;
    MailResult expected;
  };
  // The same curl code and reply can map differently depending on the dialogue, and empty
  // dialogues are decided by code and reply alone. For example, a timeout with no reply yet is
  // unreachable, but after a 250 the server was reached and the stall is a plain failure.
  const Case cases[] = {
      {CURLE_OK, 250, {}, MailResult::kSuccess},
      {CURLE_LOGIN_DENIED, 535, {}, MailResult::kLoginFailure},
      {CURLE_LOGIN_DENIED, 0, {}, MailResult::kLoginFailure},
      {CURLE_LOGIN_DENIED, 535, loginAsked, MailResult::kLoginFailure},
      {CURLE_LOGIN_DENIED, 538, {}, MailResult::kEncryptionRequired},
      {CURLE_SEND_ERROR, 530, clearWithAuth, MailResult::kLoginFailure},  // offered, we still did not log in
      {CURLE_SEND_ERROR, 530, noLoginNoAuth, MailResult::kLoginFailure},  // login required, none set
      {CURLE_SEND_ERROR, 530, clearNoAuth, MailResult::kEncryptionRequired},
      {CURLE_SEND_ERROR, 530, afterTls, MailResult::kLoginFailure},
      {CURLE_SEND_ERROR, 530, starttlsFirst, MailResult::kEncryptionRequired},
      {CURLE_SEND_ERROR, 535, {}, MailResult::kLoginFailure},
      {CURLE_SEND_ERROR, 534, {}, MailResult::kLoginFailure},
      {CURLE_SEND_ERROR, 550, rcptRefused, MailResult::kRecipientRefused},
      {CURLE_SEND_ERROR, 550, mailRefused, MailResult::kFailure},  // the sender, not the recipient
      {CURLE_SEND_ERROR, 552, {}, MailResult::kFailure},           // too large
      {CURLE_COULDNT_CONNECT, 0, {}, MailResult::kUnreachable},
      {CURLE_COULDNT_RESOLVE_HOST, 0, {}, MailResult::kUnreachable},
      {CURLE_OPERATION_TIMEDOUT, 0, {}, MailResult::kUnreachable},
      {CURLE_OPERATION_TIMEDOUT, 250, {}, MailResult::kFailure},  // stalled in the middle
      {CURLE_PEER_FAILED_VERIFICATION, 0, {}, MailResult::kFailure},
      {CURLE_USE_SSL_FAILED, 0, {}, MailResult::kNoEncryption},
      {CURLE_READ_ERROR, 0, {}, MailResult::kAttachmentNotFound},
  };
  // The printed code, reply and lastReply identify which case failed.
  for (const auto& c : cases)
    EXPECT_EQ(MapSmtpResult(c.curlCode, c.reply, c.dialogue), c.expected)
        << c.curlCode << " " << c.reply << " " << c.dialogue.lastReply;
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
  // Extensions match whatever their case, and a dot in a directory name is not taken as the file's
  // extension.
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
  // Commas and semicolons separate entries and angle brackets give the address. A comma inside a
  // quoted name does not split an entry, and blank entries are dropped.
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
