// Hooks the dialogs into the desktop program's main window.
#pragma once

namespace vigilorix::ui {
class DesktopApplication;
}

namespace vigilorix::dialogs {

// Call after DesktopApplication::Start succeeded.
void InstallDesktopDialogs(ui::DesktopApplication& program);

}  // namespace vigilorix::dialogs
