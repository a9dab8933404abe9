// "Video source": the camera's own settings (brightness, contrast, white
// balance, ...) as the driver lists them. Numbers get a slider and their
// value, switches a check box, menus a drop-down list. Each change goes to the
// camera at once, so the live picture shows it; "Default" puts every setting
// to the camera's default, OK keeps what is set, Cancel (or closing the
// window) puts back the values the dialog opened with.
//
// A value the camera refuses is not kept: the control shows the camera's own
// value again and the line under the controls says why, in words.
//
// It runs on the control thread and calls the driver directly, without
// stateLock: the camera takes a setting while frames go on.
//
//   CVideoSourceDialog dialog(*session.driver(), parent);
//   dialog.exec();
#pragma once

#include <QDialog>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "capture/capture_driver.h"

class QLabel;
class QPushButton;

namespace vigilorix::dialogs {

inline constexpr char kVideoSourceTitle[] = "Video source";

class CVideoSourceDialog : public QDialog {
  Q_OBJECT

 public:
  explicit CVideoSourceDialog(capture::CaptureDriver& driver, QWidget* parent = nullptr);

  // The editor of a control (QSlider, QCheckBox or QComboBox), or null.
  QWidget* editor(uint32_t id) const;
  // The number shown beside a slider, or null.
  QLabel* valueLabel(uint32_t id) const;
  // The line that reports what the camera refused ("" when nothing).
  QLabel* status() const { return status_; }
  QPushButton* defaultButton() const { return default_; }
  QPushButton* okButton() const { return ok_; }
  QPushButton* cancelButton() const { return cancel_; }

 public slots:
  // Cancel: puts back the opening values. Should the camera refuse one, the
  // dialog stays open and says so; OK then keeps what is set.
  void reject() override;

 private:
  struct Row {
    capture::DriverControl control;
    QLabel* name = nullptr;
    QWidget* editor = nullptr;
    QLabel* value = nullptr;
  };

  // Sends one value; a refusal brings the camera's value back and reports it.
  void Apply(uint32_t id, int32_t value);
  // Sends several values. A setting ruled by an automatic one may be refused
  // until that one has changed, so the refused are tried once more after the
  // rest. Returns what the camera would not take, as the user should read it.
  std::string ApplyAll(const std::map<uint32_t, int32_t>& values);
  // Shows the camera's values and which settings it takes now.
  void Refresh();
  void Show(Row& row);
  // The row of that control, or null.
  const Row* FindRow(uint32_t id) const;
  void OnDefault();

  capture::CaptureDriver& driver_;
  std::vector<Row> rows_;
  std::map<uint32_t, int32_t> opening_;  // what Cancel restores
  QLabel* status_ = nullptr;
  QPushButton* default_ = nullptr;
  QPushButton* ok_ = nullptr;
  QPushButton* cancel_ = nullptr;
};

}  // namespace vigilorix::dialogs
