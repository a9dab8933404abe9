// "Option": capture driver, capture directory, recording size and quality,
// and the surveillance switches. The switches change the settings the moment
// they are clicked; Cancel puts them back, OK also applies size and quality.
#pragma once

#include <QDialog>

#include <functional>
#include <map>
#include <string>

#include "app/app_settings.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QSlider;

namespace vigilorix::dialogs {

namespace option_ids {
inline constexpr int kDriver = 1027;
inline constexpr int kDirectory = 1021;
inline constexpr int kBrowse = 1019;
inline constexpr int kMail = 1070;
inline constexpr int kVideoSource = 1028;
inline constexpr int kSize = 1025;
inline constexpr int kQuality = 1095;
inline constexpr int kQualityLabel = 1097;
inline constexpr int kAudio = 1026;
inline constexpr int kMotion = 1029;
inline constexpr int kAlarm = 1030;
inline constexpr int kAutoMail = 1031;
inline constexpr int kDelayText = 1067;
inline constexpr int kDelay = 1066;
inline constexpr int kDelayUnit = 1068;
inline constexpr int kAdvanced = 1071;  // our own: opens the "Advanced" dialog
inline constexpr int kOk = 1;
inline constexpr int kCancel = 2;
}  // namespace option_ids

inline constexpr char kVideoSizeFailure[] = "Fail to change Videosize";

struct OptionDialogHooks {
  // Runs fn on the live settings under the engine's lock.
  std::function<void(const std::function<void(app::AppSettings&)>& fn)> withSettings;
  // Name and version of driver 0..9; false or an empty text: no such driver.
  std::function<bool(int index, std::string* name, std::string* version)> describeDriver;
  // Asks the capture to change size; it updates "Width" and "Height" itself.
  std::function<bool(int width, int height)> changeSize;
  // The capture directory chooser; it sets "Directory" itself when confirmed.
  std::function<void()> chooseDirectory;
  std::function<void()> mailOptions;
  std::function<void()> videoSource;
  // The "Advanced" dialog; it stores its settings itself when confirmed.
  std::function<void()> advanced;
};

class COptionDialog : public QDialog {
  Q_OBJECT

 public:
  explicit COptionDialog(OptionDialogHooks hooks, QWidget* parent = nullptr);

  QWidget* control(int id) const;
  // Cancel, Escape and closing the window all put the switches back.
  void reject() override;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  app::AppSettings Read() const;
  void Write(const std::function<void(app::AppSettings&)>& fn);
  void UpdateEnabled();
  void OnOk();

  OptionDialogHooks hooks_;
  app::AppSettings opening_;  // what Cancel restores
  std::map<int, QWidget*> controls_;
  QComboBox* drivers_ = nullptr;
  QLineEdit* directory_ = nullptr;
  QComboBox* size_ = nullptr;
  QSlider* quality_ = nullptr;
  QLabel* qualityLabel_ = nullptr;
  QCheckBox* audio_ = nullptr;
  QCheckBox* motion_ = nullptr;
  QCheckBox* alarm_ = nullptr;
  QCheckBox* autoMail_ = nullptr;
  QComboBox* delay_ = nullptr;
  bool shifted_ = false;
};

}  // namespace vigilorix::dialogs
