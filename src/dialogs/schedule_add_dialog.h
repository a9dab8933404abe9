// "Schedule - Add": builds one new timetable entry from the directory, the
// four surveillance switches, the recurrence, the start and the length.
#pragma once

#include <QDialog>

#include <ctime>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "app/app_settings.h"
#include "schedule/timetable.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QRadioButton;

namespace vigilorix::dialogs {

namespace schedule_add_ids {
inline constexpr int kAdd = 1019;
inline constexpr int kCancel = 2;
inline constexpr int kDirectory = 1021;
inline constexpr int kBrowse = 1057;
inline constexpr int kAudio = 1026;
inline constexpr int kMotion = 1029;
inline constexpr int kAlarm = 1030;
inline constexpr int kAutoMail = 1031;
inline constexpr int kWeek = 1043;
inline constexpr int kDay = 1039;
inline constexpr int kOnce = 1037;
inline constexpr int kYear = 1038;
inline constexpr int kMonth = 1040;
inline constexpr int kDayOfMonth = 1036;
inline constexpr int kWeekday = 1045;
inline constexpr int kHour = 1041;
inline constexpr int kMinute = 1042;
inline constexpr int kLengthHours = 1054;
inline constexpr int kLengthMinutes = 1055;
inline constexpr int kLengthSeconds = 1056;
inline constexpr int kSize = 1025;
inline constexpr int kQuality = 1024;
}  // namespace schedule_add_ids

class CScheduleAddDialog : public QDialog {
  Q_OBJECT

 public:
  enum Recurrence { kRecurWeek = 0, kRecurDay = 1, kRecurOnce = 2 };
  using Clock = std::function<std::time_t()>;
  // Runs the capture directory chooser starting at the given folder; the
  // chosen folder, or nothing when the user cancelled.
  using ChooseDirectory = std::function<std::optional<std::string>(const std::string& start)>;

  // settings: the current settings, read once (the dialog never writes them).
  CScheduleAddDialog(const app::AppSettings& settings, Clock clock, ChooseDirectory choose, QWidget* parent = nullptr);

  QWidget* control(int id) const;
  Recurrence recurrence() const { return recurrence_; }
  // The entry filled when the dialog ended with Add.
  const schedule::ScheduleEntry& candidate() const { return candidate_; }

 private:
  void SetRecurrence(Recurrence recurrence);
  void OnMotionClicked();
  void OnAutoMailClicked();
  void OnBrowse();
  void OnAdd();
  QComboBox* AddList(int id, int first, int last);

  app::AppSettings settings_;
  Clock clock_;
  ChooseDirectory choose_;
  Recurrence recurrence_ = kRecurOnce;
  schedule::ScheduleEntry candidate_;
  std::map<int, QWidget*> controls_;
  QLineEdit* directory_ = nullptr;
  QCheckBox* audio_ = nullptr;
  QCheckBox* motion_ = nullptr;
  QCheckBox* alarm_ = nullptr;
  QCheckBox* autoMail_ = nullptr;
};

}  // namespace vigilorix::dialogs
