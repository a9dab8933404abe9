// Every dialog opened from the main window the way a click opens it, over
// the real engine on the test-scene camera: Option (as it opens), the capture
// directory chooser, Mail Option (empty, JPEG chosen, a test mail on its way
// and its answer), Schedule (empty and with entries) and Schedule - Add (Once,
// Week).
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QRadioButton>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <cstdio>
#include <cstdlib>
#include <functional>

#include "app/app_settings.h"
#include "dialogs/desktop_dialogs.h"
#include "dialogs/directory_chooser.h"
#include "dialogs/mail_option_dialog.h"
#include "dialogs/option_dialog.h"
#include "dialogs/schedule_add_dialog.h"
#include "dialogs/schedule_dialog.h"
#include "platform/registry_sqlite.h"
#include "scene_program.h"
#include "scenes.h"
#include "ui/desktop_app.h"
#include "ui/main_dialog.h"
#include "ui/skin_button.h"

namespace vigilorix::ui::screenshots {
namespace {

using namespace vigilorix::dialogs;

void Note(const char* what) { std::fprintf(stderr, "dialogs: %s\n", what); }

template <typename T>
T* WaitForModal(QWidget* above = nullptr, int ms = 10000) {
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < ms) {
    auto* w = qobject_cast<T*>(QApplication::activeModalWidget());
    if (w && w != above && QTest::qWaitForWindowExposed(w)) return w;
    QTest::qWait(20);
  }
  return nullptr;
}

// `open` opens a modal dialog of type T titled `title` (and returns when it
// has closed); `inside` runs within the dialog's own event loop once it
// shows. The screen has no window manager to draw titles, so the title is
// checked here. A dialog that `inside` leaves open is cancelled, so that the
// sheet never hangs.
template <typename T>
void WithModal(const char* title, const std::function<void()>& open, const std::function<void(T*)>& inside) {
  QWidget* before = QApplication::activeModalWidget();
  QTimer::singleShot(0, [title, before, inside] {
    T* dialog = WaitForModal<T>(before);
    if (!dialog) return Note((QString("no \"%1\" dialog").arg(title)).toUtf8().constData());
    if (dialog->windowTitle() != QString(title))
      Note(QString("\"%1\" is titled \"%2\"").arg(title, dialog->windowTitle()).toUtf8().constData());
    QPointer<T> alive(dialog);
    inside(dialog);
    if (alive && alive->isVisible()) alive->reject();
  });
  open();
}

void Click(QWidget* w) {
  if (!w || !w->isEnabled()) return Note("a control to click is missing or disabled");
  // A check box or radio button takes a click on its box, not on the empty
  // space right of its text.
  const bool box = qobject_cast<QCheckBox*>(w) || qobject_cast<QRadioButton*>(w);
  QTest::mouseClick(w, Qt::LeftButton, {}, box ? QPoint(6, w->height() / 2) : QPoint(w->width() / 2, w->height() / 2));
}

// Replaces a field's text as a user does: select all, type.
void Type(QWidget* w, const QString& text) {
  QTest::keyClick(w, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClicks(w, text);
}

void DialogsScene(Shooter& shoot) {
  QTemporaryDir dir;
  const std::string root = dir.path().toStdString() + "/";
  auto started = StartSceneProgram(root, "first=1000,period=1000,walk=1");
  if (!started) return Note("the program did not start");
  DesktopApplication& program = *started;
  InstallDesktopDialogs(program);
  CMainDialog& window = program.window();
  shoot.Show(&window, QPoint(40, 40));

  // Option, opened by its button; then the directory chooser and Mail Option from it.
  WithModal<COptionDialog>(
      "Option", [&] { Click(window.control(kIdOption)); },
      [&](COptionDialog* option) {
        shoot.Shot("option", option);
        WithModal<CDirectoryChooser>(
            "Set Capture Directory", [&] { Click(option->control(option_ids::kBrowse)); },
            [&](CDirectoryChooser* chooser) {
              QTest::qWait(200);  // the tree walks down to the current folder
              shoot.Shot("directory-chooser", chooser);
              Click(chooser->control(chooser_ids::kCancel));
            });
        // Mail opens only with motion detection and automatic mail on.
        Click(option->control(option_ids::kAutoMail));
        shoot.Shot("option-auto-mail", option);
        WithModal<CMailOptionDialog>(
            "Mail Option", [&] { Click(option->control(option_ids::kMail)); },
            [&](CMailOptionDialog* mail) {
              namespace ids = mail_option_ids;
              shoot.Shot("mail-option-empty", mail);
              Click(mail->control(ids::kTypeJpeg));
              shoot.Shot("mail-option-jpeg", mail);
              Type(mail->control(ids::kFrom), "camera@example.org");
              Type(mail->control(ids::kTo), "owner@example.org");
              Type(mail->control(ids::kSubject), "Someone at the door");
              Type(mail->control(ids::kMessage), "The hall camera saw motion.");
              Type(mail->control(ids::kSmtpUser), "camera");
              Type(mail->control(ids::kSmtpPassword), "secret");
              auto* answer = qobject_cast<QLabel*>(mail->control(ids::kTestAnswer));
              auto waitForAnswer = [answer] {
                QElapsedTimer clock;
                clock.start();
                while (answer->text() == kSendingText && clock.elapsed() < 40000) QTest::qWait(50);
              };
              {
                // A server that takes the connection and never greets: the send waits.
                QTcpServer silent;
                silent.listen(QHostAddress::LocalHost);
                Type(mail->control(ids::kSmtpServer), QString("smtp://127.0.0.1:%1").arg(silent.serverPort()));
                Click(mail->control(ids::kSendTest));
                QTest::qWait(300);
                shoot.Shot("mail-option-sending", mail);
              }  // closed: the send ends
              waitForAnswer();
              Type(mail->control(ids::kSmtpServer), "smtp://127.0.0.1:1");  // nothing listens there
              Click(mail->control(ids::kSendTest));
              waitForAnswer();
              shoot.Shot("mail-option-test-answer", mail);
              Click(mail->control(ids::kCancel));
            });
        Click(option->control(option_ids::kCancel));
      });

  // Schedule, opened by its button; three entries made in Schedule - Add.
  WithModal<CScheduleDialog>(
      "Schedule ", [&] { Click(window.control(kIdSched)); },
      [&](CScheduleDialog* sched) {
        namespace ids = schedule_add_ids;
        shoot.Shot("schedule-empty", sched);
        // 0: Once now (as it opens); 1: Week on Monday, two hours on; 2: Day, four hours on, 1 h 30 min long.
        for (int entry = 0; entry < 3; ++entry) {
          WithModal<CScheduleAddDialog>(
              "Schedule - Add", [&] { Click(sched->control(schedule_ids::kAdd)); },
              [&](CScheduleAddDialog* add) {
                auto* hour = static_cast<QComboBox*>(add->control(ids::kHour));
                if (entry == 0) shoot.Shot("schedule-add-once", add);
                if (entry == 1) {
                  Click(add->control(ids::kWeek));
                  static_cast<QComboBox*>(add->control(ids::kWeekday))->setCurrentIndex(1);
                  hour->setCurrentIndex((hour->currentIndex() + 2) % 24);
                  Click(add->control(ids::kAudio));
                  shoot.Shot("schedule-add-week", add);
                }
                if (entry == 2) {
                  Click(add->control(ids::kDay));
                  hour->setCurrentIndex((hour->currentIndex() + 4) % 24);
                  static_cast<QComboBox*>(add->control(ids::kLengthHours))->setCurrentIndex(1);
                  static_cast<QComboBox*>(add->control(ids::kLengthMinutes))->setCurrentIndex(29);
                }
                Click(add->control(ids::kAdd));
              });
        }
        if (sched->list()->topLevelItemCount() != 3) Note("not all three entries were added");
        shoot.Shot("schedule-entries", sched);
        Click(sched->control(schedule_ids::kCancel));  // the timetable stays as it was
      });

  program.ShutdownNow();
  unsetenv("VIGILORIX_TEST_SCENE");
}

const RegisterScene kDialogs("dialogs", DialogsScene);

}  // namespace
}  // namespace vigilorix::ui::screenshots
