#include "dialogs/desktop_dialogs.h"

#include <ctime>

#include "control/engine.h"
#include "dialogs/schedule_dialog.h"
#include "ui/desktop_app.h"
#include "ui/main_dialog.h"

namespace vigilorix::dialogs {

void InstallDesktopDialogs(ui::DesktopApplication& program) {
  ui::DesktopApplication* app = &program;
  program.window().SetScheduleDialog([app] {
    // The controller polls the timetable on this thread, so the dialog edits it in place.
    CScheduleDialog dialog(
        app->engine().controller().timetable(), [app] { return app->engine().Settings(); },
        [] { return std::time(nullptr); }, {}, &app->window());
    dialog.exec();
  });
}

}  // namespace vigilorix::dialogs
