/*
 * Builds the "Schedule - Add" dialog, which turns list selections into one schedule::ScheduleEntry
 * held in candidate_. The injected clock gives the local time that preselects the start lists, and
 * it is read again when Add is pressed to fix the year. The injected chooser only proposes a
 * directory. The recurrence buttons switch which date lists are usable, and the Motion and Auto
 * send boxes keep Auto send tied to Motion. OnAdd reads every list by index and converts the start
 * time with mktime; size and quality come from the settings through hidden lists.
 */
#include "dialogs/schedule_add_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QVBoxLayout>

#include <algorithm>

#include "ui/hover_icon_button.h"
#include "ui/resource_ids.h"

namespace vigilorix::dialogs {

namespace ids = schedule_add_ids;
namespace res = ui::res;

namespace {

// Numbers under 10 get a leading space: 5 becomes " 5", while 12 stays "12".
QString ListNumber(int n) { return n < 10 ? QString(" %1").arg(n) : QString::number(n); }

std::tm LocalTime(std::time_t t) {
  std::tm tm{};
  // localtime_r fills this local copy rather than a static buffer shared between calls.
  localtime_r(&t, &tm);
  return tm;
}

// The order follows tm_wday, where 0 is Sunday, so the current weekday selects directly and a
// weekly entry's kind is this index.
const char* const kWeekdays[] = {"SUN", "MON", "TUE", "WED", "THU", "FRI", "SAT"};
// The index is stored as sizeIndex; the third entry matches only a setting of exactly 352x240.
const char* const kSizes[] = {"176*144", "320*240", "352*240"};
// These are matched by text against the decimal bitrate; any other bitrate leaves the index at -1.
const char* const kQualities[] = {"870000", "1150000", "1280000", "1650000"};

}  // namespace

CScheduleAddDialog::CScheduleAddDialog(const app::AppSettings& settings, Clock clock, ChooseDirectory choose,
                                       QWidget* parent)
    : QDialog(parent), settings_(settings), clock_(std::move(clock)), choose_(std::move(choose)) {
  setWindowTitle("Schedule - Add");
  setModal(true);

  auto* add = new ui::CHoverIconButton("Add", this);
  add->SetIcons(res::kIconOk, res::kIconIdle);
  add->SetColours(QColor(220, 220, 220), QColor(220, 220, 220), {}, {});
  auto* cancel = new ui::CHoverIconButton("Cancel", this);
  cancel->SetIcons(res::kIconCancel, res::kIconIdle);
  cancel->SetColours(QColor(220, 220, 220), QColor(220, 220, 220), {}, {});
  auto* browse = new ui::CHoverIconButton(this);
  browse->SetIcons(res::kIconFolderIn, res::kIconFolderOut);
  browse->SetColours(QColor(220, 220, 220), QColor(220, 220, 220), {}, {});
  controls_[ids::kAdd] = add;
  controls_[ids::kCancel] = cancel;
  controls_[ids::kBrowse] = browse;

  directory_ = new QLineEdit(QString::fromStdString(settings_.directory), this);
  directory_->setReadOnly(true);
  controls_[ids::kDirectory] = directory_;
  // candidate_ holds the directory from the start, and OnBrowse keeps it in step with the edit.
  candidate_.directory = settings_.directory;

  audio_ = new QCheckBox("Capture Audio", this);
  motion_ = new QCheckBox("Motion detcetion", this);
  alarm_ = new QCheckBox("Alarm", this);
  autoMail_ = new QCheckBox("Auto send mail", this);
  audio_->setChecked(settings_.audio != 0);
  motion_->setChecked(settings_.motion != 0);
  alarm_->setChecked(settings_.alarm != 0);
  autoMail_->setChecked(settings_.autoSend != 0);
  controls_[ids::kAudio] = audio_;
  controls_[ids::kMotion] = motion_;
  controls_[ids::kAlarm] = alarm_;
  controls_[ids::kAutoMail] = autoMail_;

  auto* week = new QRadioButton("Week", this);
  auto* day = new QRadioButton("Day", this);
  auto* once = new QRadioButton("Once", this);
  controls_[ids::kWeek] = week;
  controls_[ids::kDay] = day;
  controls_[ids::kOnce] = once;

  const std::tm now = LocalTime(clock_());
  auto* year = new QComboBox(this);
  // Only the current year and the next are offered; OnAdd turns index 1 into the current year plus
  // 1.
  year->addItem(QString::asprintf("%d", now.tm_year + 1900));
  year->addItem(QString::asprintf("%d", now.tm_year + 1901));
  controls_[ids::kYear] = year;
  QComboBox* month = AddList(ids::kMonth, 1, 12);
  QComboBox* dayOfMonth = AddList(ids::kDayOfMonth, 1, 31);
  auto* weekday = new QComboBox(this);
  for (const char* name : kWeekdays) weekday->addItem(name);
  controls_[ids::kWeekday] = weekday;
  QComboBox* hour = AddList(ids::kHour, 0, 23);
  QComboBox* minute = AddList(ids::kMinute, 0, 59);
  QComboBox* lengthHours = AddList(ids::kLengthHours, 0, 23);
  // This list starts at 1, so the shortest length is one minute.
  QComboBox* lengthMinutes = AddList(ids::kLengthMinutes, 1, 59);
  QComboBox* lengthSeconds = AddList(ids::kLengthSeconds, 0, 59);

  // Size and quality come from the current settings; the lists stay hidden.
  auto* size = new QComboBox(this);
  for (const char* s : kSizes) size->addItem(s);
  size->setCurrentIndex(-1);
  // With no matching size, the index stays -1 and OnAdd stores -1.
  if (settings_.width == 176 && settings_.height == 144) size->setCurrentIndex(0);
  if (settings_.width == 320 && settings_.height == 240) size->setCurrentIndex(1);
  if (settings_.width == 352 && settings_.height == 240) size->setCurrentIndex(2);
  auto* quality = new QComboBox(this);
  for (const char* q : kQualities) quality->addItem(q);
  quality->setCurrentIndex(quality->findText(QString::number(settings_.bitrate)));
  for (QComboBox* hidden : {size, quality}) {
    hidden->setVisible(false);
    hidden->setEnabled(false);
  }
  controls_[ids::kSize] = size;
  controls_[ids::kQuality] = quality;

  year->setCurrentIndex(0);
  // tm_mon is 0-based, and the hour and minute lists start at 0, so they select by value; the day
  // list starts at 1, hence tm_mday - 1. Index 0 on the three length lists means 0 h, 1 min, 0 s.
  month->setCurrentIndex(now.tm_mon);
  dayOfMonth->setCurrentIndex(now.tm_mday - 1);
  weekday->setCurrentIndex(now.tm_wday);
  hour->setCurrentIndex(now.tm_hour);
  minute->setCurrentIndex(now.tm_min);
  lengthHours->setCurrentIndex(0);
  lengthMinutes->setCurrentIndex(0);
  lengthSeconds->setCurrentIndex(0);

  // Layout.
  auto* dirBox = new QGroupBox("Capture directory", this);
  auto* dirRow = new QHBoxLayout(dirBox);
  dirRow->addWidget(directory_, 1);
  dirRow->addWidget(browse);

  auto* switches = new QHBoxLayout;
  for (QWidget* w : {static_cast<QWidget*>(audio_), static_cast<QWidget*>(motion_), static_cast<QWidget*>(alarm_),
                     static_cast<QWidget*>(autoMail_)})
    switches->addWidget(w);

  auto* every = new QGroupBox("EVERY", this);
  auto* everyRow = new QHBoxLayout(every);
  everyRow->addWidget(week);
  everyRow->addWidget(day);
  everyRow->addWidget(once);

  auto* start = new QGroupBox("Start Time", this);
  auto* startGrid = new QGridLayout(start);
  const std::pair<const char*, QComboBox*> startLists[] = {{"Year", year},    {"Month", month}, {"Day", dayOfMonth},
                                                           {"Week", weekday}, {"Hour", hour},   {"Minute", minute}};
  int column = 0;
  for (const auto& [label, list] : startLists) {
    startGrid->addWidget(new QLabel(label, start), 0, column);
    startGrid->addWidget(list, 1, column++);
  }

  auto* howLong = new QGroupBox("How long", this);
  auto* howLongGrid = new QGridLayout(howLong);
  const std::pair<const char*, QComboBox*> lengthLists[] = {
      {"Hour", lengthHours}, {"Minute", lengthMinutes}, {"Sec", lengthSeconds}};
  column = 0;
  for (const auto& [label, list] : lengthLists) {
    howLongGrid->addWidget(new QLabel(label, howLong), 0, column);
    howLongGrid->addWidget(list, 1, column++);
  }

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(add);
  buttons->addWidget(cancel);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(dirBox);
  layout->addLayout(switches);
  layout->addWidget(every);
  layout->addWidget(start);
  layout->addWidget(howLong);
  layout->addWidget(size);
  layout->addWidget(quality);
  layout->addLayout(buttons);

  connect(week, &QRadioButton::clicked, this, [this] { SetRecurrence(kRecurWeek); });
  connect(day, &QRadioButton::clicked, this, [this] { SetRecurrence(kRecurDay); });
  connect(once, &QRadioButton::clicked, this, [this] { SetRecurrence(kRecurOnce); });
  connect(motion_, &QCheckBox::clicked, this, &CScheduleAddDialog::OnMotionClicked);
  connect(autoMail_, &QCheckBox::clicked, this, &CScheduleAddDialog::OnAutoMailClicked);
  connect(browse, &QPushButton::clicked, this, &CScheduleAddDialog::OnBrowse);
  connect(add, &QPushButton::clicked, this, &CScheduleAddDialog::OnAdd);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

  // Once is the starting state, so the date lists start usable and the weekday list starts
  // disabled.
  once->setChecked(true);
  SetRecurrence(kRecurOnce);
}

QComboBox* CScheduleAddDialog::AddList(int id, int first, int last) {
  // The list index is the position, so lists starting at 1 hold number - 1.
  auto* list = new QComboBox(this);
  for (int n = first; n <= last; ++n) list->addItem(ListNumber(n));
  controls_[id] = list;
  return list;
}

QWidget* CScheduleAddDialog::control(int id) const {
  auto it = controls_.find(id);
  return it == controls_.end() ? nullptr : it->second;
}

// Once uses year, month and day, Week uses only the weekday, and Day uses neither; hour and minute
// stay usable for all three.
void CScheduleAddDialog::SetRecurrence(Recurrence recurrence) {
  recurrence_ = recurrence;
  const bool date = recurrence == kRecurOnce;
  for (int id : {ids::kYear, ids::kMonth, ids::kDayOfMonth}) control(id)->setEnabled(date);
  control(ids::kWeekday)->setEnabled(recurrence == kRecurWeek);
}

void CScheduleAddDialog::OnMotionClicked() {
  // Clearing Motion also clears and disables Auto send, so Auto send is never left on without
  // Motion.
  if (!motion_->isChecked()) autoMail_->setChecked(false);
  autoMail_->setEnabled(motion_->isChecked());
}

void CScheduleAddDialog::OnAutoMailClicked() {
  // Checking Auto send checks Motion too; unchecking it changes nothing else.
  if (autoMail_->isChecked()) {
    motion_->setChecked(true);
    autoMail_->setEnabled(true);
  }
}

void CScheduleAddDialog::OnBrowse() {
  // The chooser only proposes a folder; the main "Directory" setting stays as
  // it is, and a cancelled chooser brings the edit back to that setting.
  std::string chosen = settings_.directory;
  if (choose_) {
    // The current edit text is the chooser's starting folder; an empty optional means the chooser
    // was cancelled.
    if (auto picked = choose_(directory_->text().toStdString())) chosen = *picked;
  }
  directory_->setText(QString::fromStdString(chosen));
  candidate_.directory = chosen;
}

void CScheduleAddDialog::OnAdd() {
  // Every list is read by its index, not by its text.
  auto list = [this](int id) { return static_cast<QComboBox*>(control(id))->currentIndex(); };
  schedule::ScheduleEntry entry;
  entry.directory = directory_->text().toStdString();
  entry.audio = audio_->isChecked() ? 1 : 0;
  entry.motion = motion_->isChecked() ? 1 : 0;
  entry.alarm = alarm_->isChecked() ? 1 : 0;
  entry.autoMail = autoMail_->isChecked() ? 1 : 0;
  entry.sizeIndex = list(ids::kSize);
  entry.qualityIndex = list(ids::kQuality);
  switch (recurrence_) {
    // The weekday index 0 to 6 becomes the kind; -1 is raised to 0, which is Sunday.
    case kRecurWeek: entry.kind = std::max(0, list(ids::kWeekday)); break;
    case kRecurDay: entry.kind = schedule::kKindDaily; break;
    case kRecurOnce: entry.kind = schedule::kKindOnce; break;
  }
  const std::tm now = LocalTime(clock_());
  std::tm start{};
  start.tm_year = now.tm_year + (list(ids::kYear) == 1 ? 1 : 0);
  start.tm_mon = list(ids::kMonth);
  start.tm_mday = list(ids::kDayOfMonth) + 1;
  start.tm_hour = list(ids::kHour);
  start.tm_min = list(ids::kMinute);
  start.tm_sec = 0;
  start.tm_isdst = -1;  // let the C library decide daylight saving
  // mktime rolls days the month lacks into the next month: February 31 in a non-leap year becomes
  // March 3.
  entry.start = static_cast<int32_t>(std::mktime(&start));
  // Minutes index i means i + 1 minutes. For example, 1 h, index 4 and 30 s gives 3600 + 300 + 30
  // = 3930 s. The lists span 60 to 23*3600 + 59*60 + 59 = 86399, the same range the clamp keeps.
  const int length = list(ids::kLengthHours) * 3600 + (list(ids::kLengthMinutes) + 1) * 60 + list(ids::kLengthSeconds);
  entry.duration = std::clamp(length, 60, 86399);
  // candidate_ is replaced only on Add, so a cancelled dialog still carries the directory set by
  // OnBrowse.
  candidate_ = entry;
  accept();
}

}  // namespace vigilorix::dialogs
