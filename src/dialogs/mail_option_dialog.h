// "Mail Option": sender, recipient, subject, text, what to attach, how often
// to mail, the size a recording is cut to, and the SMTP server with its login.
// Works on a copy of the settings; the caller copies them back after OK.
#pragma once

#include <QDialog>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "app/app_settings.h"
#include "mail/mail_transport.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QRadioButton;

namespace vigilorix::dialogs {

namespace mail_option_ids {
inline constexpr int kFrom = 1078;
inline constexpr int kTo = 1080;
inline constexpr int kSubject = 1082;
inline constexpr int kMessage = 1081;
inline constexpr int kTypeMessage = 1084;
inline constexpr int kTypeJpeg = 1085;
inline constexpr int kTypeMpeg = 1086;
inline constexpr int kFirstDetection = 1079;
inline constexpr int kEveryDetection = 1083;
inline constexpr int kCutText = 1089;
inline constexpr int kCutSize = 1088;
inline constexpr int kCutUnit = 1090;
inline constexpr int kOk = 1091;
inline constexpr int kCancel = 2;
// The SMTP fields and the test button have no resource of their own.
inline constexpr int kSmtpServer = 1100;
inline constexpr int kSmtpUser = 1101;
inline constexpr int kSmtpPassword = 1102;
inline constexpr int kSendTest = 1103;
inline constexpr int kTestAnswer = 1104;
}  // namespace mail_option_ids

inline constexpr int kMailTextLimit = 1024;

// Shown while a test mail is on its way.
inline constexpr char kSendingText[] = "Sending...";

// The transport's answer to a test mail, in words for the user.
QString TestMailAnswerText(mail::MailError loadError, mail::MailResult result);

class CMailOptionDialog : public QDialog {
  Q_OBJECT

 public:
  // Sends a message-only notice with these settings; the words shown for it.
  using SendTest = std::function<QString(const app::AppSettings& settings)>;

  CMailOptionDialog(const app::AppSettings& settings, SendTest sendTest, QWidget* parent = nullptr);
  ~CMailOptionDialog() override;

  QWidget* control(int id) const;
  // The settings given at opening with the dialog's fields as they are now.
  app::AppSettings fields() const;
  // Copies the fields this dialog edits from `from` into `to`.
  static void CopyMailFields(const app::AppSettings& from, app::AppSettings& to);

 private:
  void UpdateCutDown();
  // "Send test mail": sends off the UI thread; the button waits for the answer.
  void StartTestMail();
  void ShowTestAnswer(const QString& answer);

  // What a test send running on another thread reports to: the dialog while
  // it exists, nothing after.
  struct TestSendLink {
    std::mutex mutex;
    CMailOptionDialog* dialog = nullptr;
  };

  app::AppSettings settings_;
  SendTest sendTest_;
  std::map<int, QWidget*> controls_;
  QLineEdit* from_ = nullptr;
  QLineEdit* to_ = nullptr;
  QLineEdit* subject_ = nullptr;
  QPlainTextEdit* message_ = nullptr;
  QRadioButton* types_[3] = {};
  QRadioButton* every_ = nullptr;
  QComboBox* cutSize_ = nullptr;
  QLineEdit* server_ = nullptr;
  QLineEdit* user_ = nullptr;
  QLineEdit* password_ = nullptr;
  QLabel* answer_ = nullptr;
  bool sending_ = false;
  std::shared_ptr<TestSendLink> link_ = std::make_shared<TestSendLink>();
};

// The Send test mail button's work with the real transports: a message-only
// notice through the transport these settings choose.
QString SendTestMail(const app::AppSettings& settings);

}  // namespace vigilorix::dialogs
