#include "ui/desktop_app.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QSessionManager>
#include <QSocketNotifier>
#include <QThreadPool>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

#include "app/app_settings.h"
#include "app/data_directory.h"
#include "mail/mail_notice.h"
#include "mail/notices.h"
#include "platform/capture_drivers.h"
#include "platform/capture_mixer.h"
#include "platform/capture_y4m.h"
#include "platform/mail_transports.h"
#include "platform/registry_sqlite.h"
#include "platform/sound_alsa_output.h"
#include "platform/system_services.h"
#include "ui/file_panel.h"

namespace vigilorix::ui {
namespace {

int signalPipe[2] = {-1, -1};

void SignalHandler(int) {
  const char byte = 1;
  [[maybe_unused]] ssize_t n = ::write(signalPipe[1], &byte, 1);
}

}  // namespace

DesktopOptions ParseDesktopArguments(const QStringList& arguments) {
  DesktopOptions options;
  options.arguments = arguments;
  for (qsizetype i = 1; i < arguments.size(); ++i) {
    const QString& a = arguments[i];
    const bool hasValue = i + 1 < arguments.size();
    if (i == 1 && a.startsWith(QLatin1String("/owner="))) {
      continue;  // read by the launcher link
    } else if (a == QLatin1String("--source") && hasValue) {
      options.source = arguments[++i].toStdString();
    } else if (a == QLatin1String("--driver") && hasValue) {
      bool ok = false;
      const int driver = arguments[++i].toInt(&ok);
      if (!ok || driver < 0 || driver > 9) {
        options.error = "--driver takes 0 to 9";
        return options;
      }
      options.driver = driver;
    } else {
      options.error = "usage: vigilorix [/owner=HEX] [--source FILE.y4m] [--driver N]";
      return options;
    }
  }
  return options;
}

// AppPath's first-start default: the data directory, whatever the working directory.
std::string DataDirectory() {
  std::string dir = app::DefaultAppPath();
  if (dir.empty()) {
    // No home directory at all: a folder beside where the program was started.
    std::error_code ec;
    dir = (std::filesystem::current_path(ec) / "vigilorix").string() + "/";
  }
  return dir;
}

void OnTerminationSignals(QObject* context, std::function<void()> fn) {
  if (signalPipe[0] < 0) {
    if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    struct sigaction action {};
    action.sa_handler = SignalHandler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
  }
  auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, context);
  QObject::connect(notifier, &QSocketNotifier::activated, context, [fn = std::move(fn)] {
    char buffer[16];
    while (::read(signalPipe[0], buffer, sizeof buffer) > 0) {
    }
    fn();
  });
}

DesktopApplication::DesktopApplication(DesktopOptions options, QObject* parent)
    : QObject(parent), options_(std::move(options)) {}

DesktopApplication::~DesktopApplication() {
  if (window_) window_->DetachEngine();
  engine_.reset();  // stops what still runs, saving nothing when no shutdown came
  window_.reset();
}

bool DesktopApplication::Start(int* exitCode) {
  if (!options_.error.empty()) {
    std::fprintf(stderr, "vigilorix: %s\n", options_.error.c_str());
    *exitCode = 2;
    return false;
  }
  control::EngineStart start;
  if (!options_.source.empty()) {
    std::string error;
    if (!platform::ProbeY4mSource(options_.source, &start.width, &start.height, &error)) {
      std::fprintf(stderr, "vigilorix: %s\n", error.c_str());
      *exitCode = 1;
      return false;
    }
    start.driver = 0;
  }
  if (options_.driver) start.driver = *options_.driver;

  window_ = std::make_unique<CMainDialog>();

  // The launcher link: our own socket, then the report to the launching window.
  QString why;
  if (link_.Listen(&why)) {
    link_.SetCommandLine(options_.arguments);
    link_.NotifyOwner(app::ModuleDirectory(QCoreApplication::applicationFilePath().toStdString()), &why);
  }
  window_->AttachLauncherLink(&link_);

  registry_ = std::make_unique<platform::SqliteRegistry>(options_.registryPath.empty() ? platform::DefaultRegistryPath()
                                                                                       : options_.registryPath);
  drivers_ = platform::MakeCaptureDriverList(options_.source);
  sound_ = std::make_unique<platform::AlsaSoundOutput>();
  mixer_ = platform::MakeAlsaMixer();
  clock_ = std::make_unique<platform::SystemClock>();
  disk_ = std::make_unique<platform::StatvfsDiskSpace>();

  control::EngineParts parts;
  parts.registry = registry_.get();
  parts.drivers = drivers_.get();
  parts.sound = sound_.get();
  parts.mixer = mixer_.get();
  parts.loadMailTransport = [](const app::AppSettings& s) { return platform::LoadMailTransport(s); };
  parts.timers = &timers_;
  parts.clock = clock_.get();
  parts.disk = disk_.get();
  parts.view = window_.get();
  parts.captureHost = window_.get();
  engine_ = std::make_unique<control::Engine>(parts);
  timers_.SetTickHandler([this](int id) {
    if (engine_) engine_->OnTimer(id);
  });

  if (engine_->LoadSettings(options_.startDirectory.empty() ? DataDirectory() : options_.startDirectory)) {
    std::string error;
    if (!app::PrepareDataDirectory(engine_->Settings(), &error))
      std::fprintf(stderr, "vigilorix: warning: %s\n", error.c_str());
  }
  if (!window_->LayOutSkin()) {
    *exitCode = 0;  // without its background the window cannot be drawn
    return false;
  }
  window_->AttachEngine(engine_.get(), &timers_);
  control::Engine* engine = engine_.get();
  CMainDialog* window = window_.get();
  window_->SetMailSender([engine, window](const std::string& path) {
    const app::AppSettings settings = engine->Settings();
    // The user reviews a hand-sent notice in the compose window; it never goes
    // out unseen. Finding the composer is quick and its failure is the user's
    // to see; composing may wait on the user, so that runs apart.
    mail::MailTransportLoad load = platform::LoadComposeTransport();
    if (!load.transport) {
      window->ShowMessage(mail::MailErrorText(load.error));
      return;
    }
    QThreadPool::globalInstance()->start([settings, path, load] { mail::SendFileNotice(settings, path, load); });
  });
  connect(window_.get(), &CMainDialog::shutDown, this, &DesktopApplication::finished);

  // Logging out ends the run like a confirmed exit: the recording is finished first.
  if (auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
    connect(gui, &QGuiApplication::commitDataRequest, this, [this](QSessionManager&) { ShutdownNow(); });
  }
  connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, [this] { ShutdownNow(); });

  window_->show();
  window_->activateWindow();
  engine_->Start(start);  // a failure was shown to the user; the window stays

  // A file played as the camera starts again when it ends, as a camera would
  // go on watching; the headless program instead ends with the file.
  if (!options_.source.empty()) {
    replay_ = new QTimer(this);
    connect(replay_, &QTimer::timeout, this, [this] {
      if (!engine_ || window_->isShutDown() || window_->optionDialogOpen() || engine_->IsStreaming()) return;
      if (timers_.IsRunning(control::kCaptureRestartTimer)) return;
      // A recording in progress is left to end first: its picture clock runs
      // on the stream's time stamps, which a new stream starts again from zero.
      if (!engine_->WithState([](capture::SurveillanceState& s) { return s.captureReady && !s.recording; })) return;
      engine_->captureSession().WaitStreamEnded();
      timers_.Start(control::kCaptureRestartTimer, 100);
    });
    replay_->start(500);
  }
  return true;
}

void DesktopApplication::ShutdownNow() {
  if (window_) window_->ShutdownNow();
}

}  // namespace vigilorix::ui
