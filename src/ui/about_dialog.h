// The About dialog: the application icon, the name with its version, OK.
#pragma once

#include <QDialog>

namespace vigilorix::ui {

class CAboutDialog : public QDialog {
  Q_OBJECT
 public:
  explicit CAboutDialog(QWidget* parent = nullptr);
};

}  // namespace vigilorix::ui
