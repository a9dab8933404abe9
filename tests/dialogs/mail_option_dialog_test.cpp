#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "dialogs/mail_option_dialog.h"
#include "support/mail_test_server.h"
#include "support/test_support.h"

namespace vigilorix::dialogs {
namespace {

namespace ids = mail_option_ids;

void Click(QWidget* w) {
  ASSERT_NE(w, nullptr);
  QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(std::min(6, w->width() / 2), w->height() / 2));
}

template <typename T>
T* Get(const CMailOptionDialog& d, int id) {
  return qobject_cast<T*>(d.control(id));
}

app::AppSettings Settings() {
  app::AppSettings s;
  s.from = "camera@example.org";
  s.to = "owner@example.org";
  s.subject = "Motion";
  s.message = "Someone is at the door";
  s.mailType = 0;
  s.cycle = 0;
  s.cutSize = 5;
  return s;
}

struct Shown {
  explicit Shown(CMailOptionDialog& d) : dialog(d) {
    d.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&d));
  }
  CMailOptionDialog& dialog;
};

TEST(MailOptionDialogTest, MpegWithThreeSetsTheCutSize) {
  CMailOptionDialog d(Settings(), {});
  Shown shown(d);
  EXPECT_FALSE(d.control(ids::kCutSize)->isEnabled());
  Click(d.control(ids::kTypeMpeg));
  EXPECT_TRUE(d.control(ids::kCutSize)->isEnabled());
  EXPECT_TRUE(d.control(ids::kCutText)->isEnabled());
  auto* list = Get<QComboBox>(d, ids::kCutSize);
  EXPECT_EQ(list->currentText(), " 5");
  list->setCurrentIndex(list->findText(" 3"));
  Click(d.control(ids::kEveryDetection));
  Click(d.control(ids::kOk));
  EXPECT_EQ(d.result(), QDialog::Accepted);
  app::AppSettings out = d.fields();
  EXPECT_EQ(out.mailType, 2u);
  EXPECT_EQ(out.cutSize, 3u);
  EXPECT_EQ(out.cycle, 1u);
}

TEST(MailOptionDialogTest, JpegDisablesTheCutListButKeepsItsSelection) {
  app::AppSettings s = Settings();
  s.mailType = 2;
  CMailOptionDialog d(s, {});
  Shown shown(d);
  Get<QComboBox>(d, ids::kCutSize)->setCurrentIndex(6);
  Click(d.control(ids::kTypeJpeg));
  for (int id : {ids::kCutText, ids::kCutSize, ids::kCutUnit}) EXPECT_FALSE(d.control(id)->isEnabled()) << id;
  EXPECT_EQ(Get<QComboBox>(d, ids::kCutSize)->currentText(), " 7");
  EXPECT_EQ(d.fields().mailType, 1u);
  EXPECT_EQ(d.fields().cutSize, 7u);
}

TEST(MailOptionDialogTest, EditsStopAt1024CharactersAndThePasswordIsMasked) {
  CMailOptionDialog d(Settings(), {});
  Shown shown(d);
  const QString tooLong(1100, 'x');
  for (int id : {ids::kFrom, ids::kTo, ids::kSubject}) {
    auto* e = Get<QLineEdit>(d, id);
    e->clear();
    QTest::keyClicks(e, tooLong.left(1030));
    EXPECT_EQ(e->text().size(), 1024) << id;
  }
  auto* message = Get<QPlainTextEdit>(d, ids::kMessage);
  message->clear();
  message->insertPlainText(tooLong);
  EXPECT_EQ(message->toPlainText().size(), 1024);
  EXPECT_EQ(Get<QLineEdit>(d, ids::kSmtpPassword)->echoMode(), QLineEdit::Password);
}

TEST(MailOptionDialogTest, CopyMailFieldsTakesOnlyTheMailSettings) {
  app::AppSettings edited = Settings();
  edited.smtpServer = "mail.example.org";
  edited.smtpPassword = "pw";
  edited.directory = "/elsewhere/";
  app::AppSettings live;
  live.directory = "/srv/";
  CMailOptionDialog::CopyMailFields(edited, live);
  EXPECT_EQ(live.to, "owner@example.org");
  EXPECT_EQ(live.smtpServer, "mail.example.org");
  EXPECT_EQ(live.smtpPassword, "pw");
  EXPECT_EQ(live.cutSize, 5u);
  EXPECT_EQ(live.directory, "/srv/");
}

class TestMailTest : public ::testing::Test {
 protected:
  void SetUp() override {
    work_ = std::filesystem::temp_directory_path() / ("vigilorix-mailopt-" + std::to_string(getpid()));
    std::filesystem::create_directories(work_);
  }
  void TearDown() override { std::filesystem::remove_all(work_); }

  // Fills the SMTP fields, presses Send test mail and returns the answer shown.
  QString SendFromDialog(const std::string& server, const std::string& user, const std::string& password) {
    CMailOptionDialog d(Settings(), SendTestMail);
    Shown shown(d);
    Get<QLineEdit>(d, ids::kSmtpServer)->setText(QString::fromStdString(server));
    Get<QLineEdit>(d, ids::kSmtpUser)->setText(QString::fromStdString(user));
    Get<QLineEdit>(d, ids::kSmtpPassword)->setText(QString::fromStdString(password));
    Click(d.control(ids::kSendTest));
    return Get<QLabel>(d, ids::kTestAnswer)->text();
  }

  std::filesystem::path work_;
};

TEST_F(TestMailTest, AcceptedByTheServer) {
  auto server = test::MailTestServer::Start(work_.string());
  ASSERT_NE(server, nullptr);
  EXPECT_EQ(SendFromDialog(server->Url(), "", ""), "The mail server accepted the test mail.");
  const auto mails = server->Messages();
  ASSERT_EQ(mails.size(), 1u);
  const test::ReceivedMail mail = test::ParseReceivedMail(mails[0]);
  EXPECT_EQ(mail.subject, "Motion");
  EXPECT_NE(mail.body.find("Someone is at the door"), std::string::npos);
  EXPECT_TRUE(mail.attachments.empty());
}

TEST_F(TestMailTest, RefusedLoginIsSaidSo) {
  auto server = test::MailTestServer::StartWithLogin(work_.string(), "camera", "s3cret");
  ASSERT_NE(server, nullptr);
  EXPECT_EQ(SendFromDialog(server->Url(), "camera", "wrong"),
            "The mail server refused the login: check the SMTP user and password.");
  EXPECT_TRUE(server->Messages().empty());
}

TEST(TestMailAnswerTest, UnreachableAndUnusableServersAreExplained) {
  EXPECT_TRUE(SendTestMail([] {
                app::AppSettings s = Settings();
                s.smtpServer = "smtp://127.0.0.1:1";
                return s;
              }())
                  .startsWith("The test mail was not sent: the mail server could not be reached"));
  EXPECT_TRUE(TestMailAnswerText(mail::MailError::kInvalidMailSystem, mail::MailResult::kFailure)
                  .startsWith("The SMTP server setting is not usable"));
}

}  // namespace
}  // namespace vigilorix::dialogs
