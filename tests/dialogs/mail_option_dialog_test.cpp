/*
 * Tests CMailOptionDialog: controls are found by id and cast, clicked through QTest, and the
 * edited settings are read back with fields(). The test-mail button runs the dialog's SendTest
 * function on pool threads and shows kSendingText until the answer arrives. One test uses the real
 * SendTestMail against a local MailTestServer that accepts, refuses the login, demands TLS or
 * refuses the recipient. Others use HeldSend to block a send and watch the window thread in the
 * meantime. TearDown and the closing test wait for the pool, so no send outlives its test.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <QPointer>
#include <QThreadPool>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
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
  // The click lands 6 px in from the left, or at half the width of a narrower widget, at
  // mid-height.
  QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(std::min(6, w->width() / 2), w->height() / 2));
}

template <typename T>
T* Get(const CMailOptionDialog& d, int id) {
  // Yields null when the id has no control or the control is of another type.
  return qobject_cast<T*>(d.control(id));
}

// mailType 0 and cutSize 5 are the starting values the tests below check against.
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
  // Shows the dialog and waits until it is exposed, so clicks reach laid-out widgets.
  explicit Shown(CMailOptionDialog& d) : dialog(d) {
    d.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&d));
  }
  CMailOptionDialog& dialog;
};

TEST(MailOptionDialogTest, MpegWithThreeSetsTheCutSize) {
  // The {} is an empty SendTest function.
  CMailOptionDialog d(Settings(), {});
  Shown shown(d);
  EXPECT_FALSE(d.control(ids::kCutSize)->isEnabled());
  Click(d.control(ids::kTypeMpeg));
  EXPECT_TRUE(d.control(ids::kCutSize)->isEnabled());
  EXPECT_TRUE(d.control(ids::kCutText)->isEnabled());
  auto* list = Get<QComboBox>(d, ids::kCutSize);
  // Cut-size entries carry a leading space.
  EXPECT_EQ(list->currentText(), " 5");
  list->setCurrentIndex(list->findText(" 3"));
  Click(d.control(ids::kEveryDetection));
  Click(d.control(ids::kOk));
  EXPECT_EQ(d.result(), QDialog::Accepted);
  app::AppSettings out = d.fields();
  // In the stored fields, MPEG is mail type 2 and "every detection" is cycle 1.
  EXPECT_EQ(out.mailType, 2u);
  EXPECT_EQ(out.cutSize, 3u);
  EXPECT_EQ(out.cycle, 1u);
}

TEST(MailOptionDialogTest, JpegDisablesTheCutListButKeepsItsSelection) {
  app::AppSettings s = Settings();
  s.mailType = 2;
  CMailOptionDialog d(s, {});
  Shown shown(d);
  // Index 6 shows " 7". Switching to JPEG greys the list out, but fields() still reports 7.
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
    // Of 1030 typed characters, only 1024 are kept.
    QTest::keyClicks(e, tooLong.left(1030));
    EXPECT_EQ(e->text().size(), 1024) << id;
  }
  auto* message = Get<QPlainTextEdit>(d, ids::kMessage);
  message->clear();
  // Inserting 1100 characters at once is cut to 1024 as well.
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
  // Only mail fields move across; live.directory keeps "/srv/".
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
  void TearDown() override {
    // The sends ran on pool threads: let them end, with the TLS library's
    // per-thread state, before the leak check at exit looks.
    QThreadPool::globalInstance()->waitForDone();
    std::filesystem::remove_all(work_);
  }

  std::filesystem::path work_;
};

// Each case: how the server behaves, and the words the dialog shows after
// "Send test mail" with the real SMTP transport.
TEST_F(TestMailTest, AnswerNamesWhatTheServerDid) {
  struct Case {
    const char* behaviour;
    std::function<std::unique_ptr<test::MailTestServer>(const std::string& dir)> start;  // nullptr: none listening
    std::string user, password, to;
    QString answer;
    bool delivered;
  };
  using Server = test::MailTestServer;
  const Case cases[] = {
      {"accepts the mail", [](const std::string& dir) { return Server::Start(dir); }, "", "", "owner@example.org",
       "The mail server accepted the test mail.", true},
      {"refuses the login with 535",
       [](const std::string& dir) { return Server::StartWithLogin(dir, "camera", "s3cret"); }, "camera", "wrong",
       "owner@example.org", "The mail server refused the login: check the SMTP user and password.", false},
      {"takes logins only over TLS (530 5.7.0, no AUTH offered)",
       [](const std::string& dir) { return Server::StartWithRule(dir, Server::Rule::kTlsBeforeLogin); }, "camera",
       "s3cret", "owner@example.org",
       "The mail server takes the login only over an encrypted connection: use smtps://host:465, or a server "
       "that offers STARTTLS.",
       false},
      {"refuses the recipient with 550 on RCPT",
       [](const std::string& dir) { return Server::StartWithRule(dir, Server::Rule::kRefuseRecipient); }, "", "",
       "nobody@example.org", "The mail server refused the recipient: check the \"To :\" address.", false},
      {"is not there (nothing listening)", nullptr, "", "", "owner@example.org",
       "The mail server could not be reached: the connection was refused, the host name was not found or the "
       "server did not answer. Check the server name and port.",
       false},
  };
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.behaviour);
    // Each case gets its own server folder named by its index; case 2 is the TLS-first server
    // whose auth.log is checked at the end.
    const std::filesystem::path dir = work_ / std::to_string(index++);
    std::filesystem::create_directories(dir);
    std::unique_ptr<test::MailTestServer> server;
    std::string url;
    if (c.start) {
      server = c.start(dir.string());
      ASSERT_NE(server, nullptr);
      url = server->Url();
    } else {
      // A port that was just free and that nothing listens on now.
      auto gone = test::MailTestServer::Start(dir.string());
      ASSERT_NE(gone, nullptr);
      // gone is destroyed at the end of this block, before the dialog connects.
      url = gone->Url();
    }

    app::AppSettings s = Settings();
    s.to = c.to;
    CMailOptionDialog d(s, SendTestMail);
    Shown shown(d);
    Get<QLineEdit>(d, ids::kSmtpServer)->setText(QString::fromStdString(url));
    Get<QLineEdit>(d, ids::kSmtpUser)->setText(QString::fromStdString(c.user));
    Get<QLineEdit>(d, ids::kSmtpPassword)->setText(QString::fromStdString(c.password));
    Click(d.control(ids::kSendTest));
    auto* answer = Get<QLabel>(d, ids::kTestAnswer);
    // Waits up to 30 s for the label to leave kSendingText; the button must then be enabled again.
    QTRY_VERIFY_WITH_TIMEOUT(answer->text() != kSendingText, 30000);
    EXPECT_EQ(answer->text(), c.answer);
    EXPECT_TRUE(d.control(ids::kSendTest)->isEnabled());
    if (server) {
      const auto mails = server->Messages();
      // A refused send leaves no stored message.
      ASSERT_EQ(mails.size(), c.delivered ? 1u : 0u);
      if (c.delivered) {
        const test::ReceivedMail mail = test::ParseReceivedMail(mails[0]);
        EXPECT_EQ(mail.subject, "Motion");
        EXPECT_NE(mail.body.find("Someone is at the door"), std::string::npos);
        EXPECT_TRUE(mail.attachments.empty());
      }
    }
  }
  // The password never went out in clear to the server that wanted TLS first.
  EXPECT_FALSE(std::filesystem::exists(work_ / "2" / "auth.log"));
}

// A send the test holds until it lets it go.
struct HeldSend {
  std::mutex mutex;
  std::condition_variable changed;
  bool started = false;
  bool released = false;
  app::AppSettings seen;

  // The function records the settings it got, wakes WaitStarted, then blocks until Release. It
  // captures this, so the HeldSend must outlive every send it serves.
  CMailOptionDialog::SendTest Function() {
    return [this](const app::AppSettings& settings) {
      std::unique_lock lock(mutex);
      seen = settings;
      started = true;
      changed.notify_all();
      changed.wait(lock, [this] { return released; });
      return QString("answered");
    };
  }
  bool WaitStarted() {
    std::unique_lock lock(mutex);
    // Returns false if no send started within 10 s.
    return changed.wait_for(lock, std::chrono::seconds(10), [this] { return started; });
  }
  void Release() {
    std::lock_guard lock(mutex);
    released = true;
    changed.notify_all();
  }
};

TEST(TestMailSendingTest, SendsOffTheWindowThreadWithTheButtonDisabled) {
  HeldSend held;
  CMailOptionDialog d(Settings(), held.Function());
  Shown shown(d);
  Get<QLineEdit>(d, ids::kSmtpServer)->setText("smtp://mail.example.org");
  Click(d.control(ids::kSendTest));
  ASSERT_TRUE(held.WaitStarted());
  // The window thread is free while the send waits: it answers clicks and paints.
  EXPECT_EQ(Get<QLabel>(d, ids::kTestAnswer)->text(), kSendingText);
  EXPECT_FALSE(d.control(ids::kSendTest)->isEnabled());
  EXPECT_EQ(held.seen.smtpServer, "smtp://mail.example.org");
  // A control still responds mid-send, which shows the event loop keeps running.
  Click(d.control(ids::kTypeMpeg));
  EXPECT_TRUE(d.control(ids::kCutSize)->isEnabled());
  held.Release();
  QTRY_COMPARE_WITH_TIMEOUT(Get<QLabel>(d, ids::kTestAnswer)->text(), QString("answered"), 10000);
  EXPECT_TRUE(d.control(ids::kSendTest)->isEnabled());
}

TEST(TestMailSendingTest, ClosingTheDialogWhileSendingIsSafe) {
  HeldSend held;
  QPointer<CMailOptionDialog> gone;
  {
    // Heap-allocated because WA_DeleteOnClose deletes it on close; the QPointer turns null once
    // that happens.
    auto* d = new CMailOptionDialog(Settings(), held.Function());
    gone = d;
    d->setAttribute(Qt::WA_DeleteOnClose);
    d->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(d));
    Click(d->control(ids::kSendTest));
    ASSERT_TRUE(held.WaitStarted());
    Click(d->control(ids::kCancel));                // closes and, with WA_DeleteOnClose, destroys it
    QTRY_VERIFY_WITH_TIMEOUT(gone.isNull(), 5000);  // the deferred delete ran
  }
  // The send ends after the dialog is gone; its answer must go nowhere (ASan
  // reports a use after free here if it reaches the dead dialog).
  held.Release();
  // Waits for the released send to finish and then delivers whatever it posted, so an answer aimed
  // at the dead dialog would surface here.
  QThreadPool::globalInstance()->waitForDone();
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents();
  EXPECT_TRUE(held.released);
}

TEST(TestMailAnswerTest, UnusableServerSettingIsExplained) {
  app::AppSettings s = Settings();
  s.smtpServer = "http://mail.example.org";
  EXPECT_EQ(SendTestMail(s),
            "The SMTP server setting is not usable: give a host name, smtp://host:port or smtps://host:port.");
  s.smtpServer = "";
  EXPECT_EQ(SendTestMail(s), "No mail server is set: enter the SMTP server to send through.");
}

}  // namespace
}  // namespace vigilorix::dialogs
