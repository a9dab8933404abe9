// "Schedule ": the timetable's entries with Add, Delete and Delete All. The
// buttons change the live timetable at once; OK saves it to its file and
// Cancel puts back the entries it had when the dialog opened.
#pragma once

#include <QDialog>

#include <map>

#include "dialogs/schedule_add_dialog.h"

class QTreeWidget;

namespace vigilorix::dialogs {

namespace schedule_ids {
inline constexpr int kList = 1014;
inline constexpr int kAdd = 1019;
inline constexpr int kDelete = 1058;
inline constexpr int kDeleteAll = 1059;
inline constexpr int kOk = 1;
inline constexpr int kCancel = 2;
}  // namespace schedule_ids

class CScheduleDialog : public QDialog {
  Q_OBJECT

 public:
  using SettingsSource = std::function<app::AppSettings()>;

  // The timetable belongs to the controller and is polled on this (the UI)
  // thread, so the dialog may change it directly.
  CScheduleDialog(schedule::Timetable& timetable, SettingsSource settings, CScheduleAddDialog::Clock clock,
                  CScheduleAddDialog::ChooseDirectory choose, QWidget* parent = nullptr);

  QWidget* control(int id) const;
  QTreeWidget* list() const { return list_; }
  // False when OK could not write the timetable's file.
  bool saved() const { return saved_; }

  void OnAdd();
  void OnDelete();
  void OnDeleteAll();
  // Cancel, Escape and closing the window all put the entries back.
  void reject() override;

 private:
  void AppendRow(const schedule::ScheduleEntry& entry);
  void OnOk();

  schedule::Timetable& timetable_;
  SettingsSource settings_;
  CScheduleAddDialog::Clock clock_;
  CScheduleAddDialog::ChooseDirectory choose_;
  std::vector<schedule::ScheduleEntry> original_;
  std::map<int, QWidget*> controls_;
  QTreeWidget* list_ = nullptr;
  bool saved_ = false;
};

}  // namespace vigilorix::dialogs
