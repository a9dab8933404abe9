/*
 * Builds and runs the "Mail Option" dialog and turns mail transport outcomes into sentences for
 * the user. The constructor loads a copy of the settings into the widgets, and fields() reads the
 * widgets back on top of that copy, so any setting the dialog does not show passes through
 * unchanged. "Send test mail" runs the injected SendTest function on a pool thread with a snapshot
 * of the fields. The answer returns through the shared TestSendLink, whose mutex and dialog
 * pointer let the destructor cut the link so that a late answer reaches nothing. CopyMailFields
 * copies exactly the fields that fields() fills.
 */
#include "dialogs/mail_option_dialog.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QThreadPool>
#include <QVBoxLayout>

#include "mail/notices.h"
#include "platform/mail_transports.h"
#include "ui/hover_icon_button.h"
#include "ui/resource_ids.h"

namespace vigilorix::dialogs {

namespace ids = mail_option_ids;
namespace res = ui::res;

// The load error is checked first, and only kNone goes on to the send result. kInvalidMailSystem
// has its own text, and every other load error is reported as "no mail server set". A kFailure
// result, or any value not listed, falls through to the generic refusal text at the end.
QString TestMailAnswerText(mail::MailError loadError, mail::MailResult result) {
  switch (loadError) {
    case mail::MailError::kNone: break;
    case mail::MailError::kInvalidMailSystem:
      return "The SMTP server setting is not usable: give a host name, smtp://host:port or smtps://host:port.";
    default: return "No mail server is set: enter the SMTP server to send through.";
  }
  switch (result) {
    case mail::MailResult::kSuccess: return "The mail server accepted the test mail.";
    case mail::MailResult::kUnreachable:
      return "The mail server could not be reached: the connection was refused, the host name was not found or "
             "the server did not answer. Check the server name and port.";
    case mail::MailResult::kLoginFailure: return "The mail server refused the login: check the SMTP user and password.";
    case mail::MailResult::kEncryptionRequired:
      return "The mail server takes the login only over an encrypted connection: use smtps://host:465, or a server "
             "that offers STARTTLS.";
    case mail::MailResult::kNoEncryption:
      return "The mail server does not offer an encrypted connection, so the password was not sent: use "
             "smtps://host:465, or a server that offers STARTTLS.";
    case mail::MailResult::kRecipientRefused:
      return "The mail server refused the recipient: check the \"To :\" address.";
    case mail::MailResult::kUnknownRecipient: return "There is no recipient: enter an address in \"To :\".";
    case mail::MailResult::kUserAbort: return "Sending was cancelled.";
    case mail::MailResult::kAttachmentNotFound: return "An attachment could not be read.";
    case mail::MailResult::kBadAddress:
      return "An address is not usable: check \"From :\" and \"To :\" (no blanks, line breaks or < >).";
    case mail::MailResult::kNotSupported: return "This mail system cannot send a test mail.";
    case mail::MailResult::kFailure: break;
  }
  return "The test mail was not sent: the mail server refused it or the connection broke off.";
}

QString SendTestMail(const app::AppSettings& settings) {
  // The settings are copied, so forcing the message-only type does not change the caller's
  // settings.
  app::AppSettings s = settings;
  s.mailType = mail::kMailTypeMessage;  // the test carries no attachment
  mail::MailTransportLoad load = platform::LoadMailTransport(s);
  // A load that reports kNone but gives no transport is answered as kNoMailSystem, so it shows the
  // "no mail server" text and not a success.
  if (load.error != mail::MailError::kNone || !load.transport)
    return TestMailAnswerText(load.error == mail::MailError::kNone ? mail::MailError::kNoMailSystem : load.error,
                              mail::MailResult::kFailure);
  const mail::AutomaticNotice notice = mail::MakeAutomaticNotice(s, {}, {});
  return TestMailAnswerText(mail::MailError::kNone, mail::SendAutomaticNotice(notice, load));
}

CMailOptionDialog::CMailOptionDialog(const app::AppSettings& settings, SendTest sendTest, QWidget* parent)
    : QDialog(parent), settings_(settings), sendTest_(std::move(sendTest)) {
  // This is the back pointer that a pool-thread send posts its answer to; the destructor clears it
  // under the link's mutex.
  link_->dialog = this;
  setWindowTitle("Mail Option");
  setModal(true);

  // Each single-line field gets the shared 1024-character limit and is registered under its id, so
  // control() can find it later.
  auto edit = [this](int id, const std::string& text) {
    auto* e = new QLineEdit(QString::fromStdString(text), this);
    e->setMaxLength(kMailTextLimit);
    controls_[id] = e;
    return e;
  };
  from_ = edit(ids::kFrom, settings_.from);
  to_ = edit(ids::kTo, settings_.to);
  subject_ = edit(ids::kSubject, settings_.subject);
  message_ = new QPlainTextEdit(QString::fromStdString(settings_.message), this);
  controls_[ids::kMessage] = message_;
  // A plain-text edit has no length limit of its own: cut what goes beyond.
  connect(message_, &QPlainTextEdit::textChanged, this, [this] {
    const QString text = message_->toPlainText();
    if (text.size() <= kMailTextLimit) return;
    QTextCursor cursor = message_->textCursor();
    const int position = std::min<int>(cursor.position(), kMailTextLimit);
    // Replacing the text fires textChanged again, but the text is then within the limit and the
    // handler returns at once. For example, a paste that makes 1030 characters with the cursor at
    // the end leaves 1024 characters and the cursor at 1024.
    message_->setPlainText(text.left(kMailTextLimit));
    cursor = message_->textCursor();
    cursor.setPosition(position);
    message_->setTextCursor(cursor);
  });

  auto* typeBox = new QGroupBox("Mail Type ", this);
  auto* typeRow = new QHBoxLayout(typeBox);
  const char* typeNames[] = {"Message", "JPEG", "MPEG"};
  const int typeIds[] = {ids::kTypeMessage, ids::kTypeJpeg, ids::kTypeMpeg};
  for (int i = 0; i < 3; ++i) {
    types_[i] = new QRadioButton(typeNames[i], typeBox);
    controls_[typeIds[i]] = types_[i];
    typeRow->addWidget(types_[i]);
    connect(types_[i], &QRadioButton::clicked, this, &CMailOptionDialog::UpdateCutDown);
  }
  // A stored type of 3 or more checks no button, and fields() then keeps the stored type because
  // no button is checked.
  if (settings_.mailType < 3) types_[settings_.mailType]->setChecked(true);

  auto* cycleBox = new QGroupBox("How many", this);
  auto* cycleRow = new QHBoxLayout(cycleBox);
  auto* first = new QRadioButton("First dectection", cycleBox);
  every_ = new QRadioButton("Every dectection", cycleBox);
  cycleRow->addWidget(first);
  cycleRow->addWidget(every_);
  (settings_.cycle == 1 ? every_ : first)->setChecked(true);
  // Only a cycle of 1 checks Every; any other value shows as First, and fields() writes it back as
  // 0.
  controls_[ids::kFirstDetection] = first;
  controls_[ids::kEveryDetection] = every_;

  auto* cutText = new QLabel("Cut down MPEG to   ", this);
  cutSize_ = new QComboBox(this);
  for (int n = 1; n <= 9; ++n) cutSize_->addItem(QString(" %1").arg(n));
  // The list holds 1 to 9 at indexes 0 to 8, so a cutSize of 3 selects " 3"; fields() adds the 1
  // back.
  cutSize_->setCurrentIndex(static_cast<int>(settings_.cutSize) - 1);
  auto* cutUnit = new QLabel("Mb, and send", this);
  controls_[ids::kCutText] = cutText;
  controls_[ids::kCutSize] = cutSize_;
  controls_[ids::kCutUnit] = cutUnit;

  server_ = edit(ids::kSmtpServer, settings_.smtpServer);
  user_ = edit(ids::kSmtpUser, settings_.smtpUser);
  password_ = edit(ids::kSmtpPassword, settings_.smtpPassword);
  password_->setEchoMode(QLineEdit::Password);
  auto* sendTestButton = new QPushButton("Send test mail", this);
  answer_ = new QLabel(this);
  answer_->setWordWrap(true);
  controls_[ids::kSendTest] = sendTestButton;
  controls_[ids::kTestAnswer] = answer_;

  auto* ok = new ui::CHoverIconButton("OK", this);
  ok->SetIcons(res::kIconOk, res::kIconIdle);
  ok->SetColours(QColor(220, 220, 220), QColor(220, 220, 220), {}, {});
  auto* cancel = new ui::CHoverIconButton("Cancel", this);
  cancel->SetIcons(res::kIconCancel, res::kIconIdle);
  cancel->SetColours(QColor(220, 220, 220), QColor(220, 220, 220), {}, {});
  controls_[ids::kOk] = ok;
  controls_[ids::kCancel] = cancel;

  auto* form = new QFormLayout;
  form->addRow("From :", from_);
  form->addRow("To :", to_);
  form->addRow("Subject :", subject_);
  form->addRow("Message :", message_);

  auto* cutRow = new QHBoxLayout;
  cutRow->addWidget(cutText);
  cutRow->addWidget(cutSize_);
  cutRow->addWidget(cutUnit);
  cutRow->addStretch(1);

  auto* smtpBox = new QGroupBox("SMTP server", this);
  auto* smtpForm = new QFormLayout(smtpBox);
  smtpForm->addRow("Server :", server_);
  smtpForm->addRow("User :", user_);
  smtpForm->addRow("Password :", password_);
  smtpForm->addRow(sendTestButton, answer_);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(ok);
  buttons->addWidget(cancel);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(typeBox);
  layout->addWidget(cycleBox);
  layout->addLayout(cutRow);
  layout->addWidget(smtpBox);
  layout->addLayout(buttons);
  // This runs after all three type buttons and the cut-down controls exist, so the cut-down row
  // starts out matching the stored type.
  UpdateCutDown();

  connect(sendTestButton, &QPushButton::clicked, this, &CMailOptionDialog::StartTestMail);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

CMailOptionDialog::~CMailOptionDialog() {
  // A send still running finds no dialog to answer to.
  std::lock_guard lock(link_->mutex);
  // Holding the mutex waits for a worker that is posting at this moment; once the pointer is null,
  // no later worker posts anything.
  link_->dialog = nullptr;
}

void CMailOptionDialog::StartTestMail() {
  // Without a SendTest function the button does nothing, and sending_ blocks a second send until
  // the first answer arrives.
  if (!sendTest_ || sending_) return;
  // A server that does not answer keeps a send busy for up to half a minute:
  // it runs on a pool thread, and the dialog stays usable (and closable).
  sending_ = true;
  control(ids::kSendTest)->setEnabled(false);
  answer_->setText(kSendingText);
  // The worker holds its own share of the link, so the mutex and pointer stay alive after the
  // dialog is gone.
  std::shared_ptr<TestSendLink> link = link_;
  // The settings are captured as a value snapshot and the function is copied, so the pool thread
  // never touches widgets or dialog members.
  QThreadPool::globalInstance()->start([link, send = sendTest_, settings = fields()] {
    const QString answer = send(settings);
    std::lock_guard lock(link->mutex);
    // Posted under the lock: the dialog cannot be destroyed in between, and a
    // call posted to it is dropped if it is destroyed before the call runs.
    if (link->dialog != nullptr)
      QMetaObject::invokeMethod(
          link->dialog, [dialog = link->dialog, answer] { dialog->ShowTestAnswer(answer); }, Qt::QueuedConnection);
  });
}

// Runs on the dialog's thread through the queued call; it shows the answer, clears sending_ and
// enables the button again.
void CMailOptionDialog::ShowTestAnswer(const QString& answer) {
  sending_ = false;
  answer_->setText(answer);
  control(ids::kSendTest)->setEnabled(true);
}

// Returns null for any id that was never registered.
QWidget* CMailOptionDialog::control(int id) const {
  auto it = controls_.find(id);
  return it == controls_.end() ? nullptr : it->second;
}

void CMailOptionDialog::UpdateCutDown() {
  // Only MPEG is cut down; the list keeps its selection while disabled.
  const bool mpeg = types_[2]->isChecked();
  for (int id : {ids::kCutText, ids::kCutSize, ids::kCutUnit}) control(id)->setEnabled(mpeg);
}

app::AppSettings CMailOptionDialog::fields() const {
  app::AppSettings s = settings_;
  s.from = from_->text().toStdString();
  s.to = to_->text().toStdString();
  s.subject = subject_->text().toStdString();
  s.message = message_->toPlainText().toStdString();
  // Radio buttons that share a parent are auto-exclusive, so at most one is checked; if none is
  // checked, the copied mailType stays.
  for (uint32_t i = 0; i < 3; ++i)
    if (types_[i]->isChecked()) s.mailType = i;
  s.cycle = every_->isChecked() ? 1 : 0;
  // If no item is current, the stored size stays; indexes 0 to 8 become 1 to 9.
  if (cutSize_->currentIndex() >= 0) s.cutSize = static_cast<uint32_t>(cutSize_->currentIndex() + 1);
  s.smtpServer = server_->text().toStdString();
  s.smtpUser = user_->text().toStdString();
  s.smtpPassword = password_->text().toStdString();
  return s;
}

// This must list the same fields that fields() sets; a field present in one and not the other
// would be edited but never applied.
void CMailOptionDialog::CopyMailFields(const app::AppSettings& from, app::AppSettings& to) {
  to.from = from.from;
  to.to = from.to;
  to.subject = from.subject;
  to.message = from.message;
  to.mailType = from.mailType;
  to.cycle = from.cycle;
  to.cutSize = from.cutSize;
  to.smtpServer = from.smtpServer;
  to.smtpUser = from.smtpUser;
  to.smtpPassword = from.smtpPassword;
}

}  // namespace vigilorix::dialogs
