/*
 * Lists the timetable's entries in a multi-select tree and edits the referenced timetable
 * directly; every change also updates the list. A copy of the entries taken at construction is
 * what reject() rebuilds from. Add runs CScheduleAddDialog with settings fetched at that moment
 * and turns away a candidate that clashes. OK tries to save and keeps the dialog open if the save
 * fails, so reject() is the only path that undoes edits.
 */
#include "dialogs/schedule_dialog.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QMessageBox>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace vigilorix::dialogs {

namespace ids = schedule_ids;

// original_ is copied before any button can change the timetable, so it holds exactly the entries
// present at opening.
CScheduleDialog::CScheduleDialog(schedule::Timetable& timetable, SettingsSource settings,
                                 CScheduleAddDialog::Clock clock, CScheduleAddDialog::ChooseDirectory choose,
                                 QWidget* parent)
    : QDialog(parent),
      timetable_(timetable),
      settings_(std::move(settings)),
      clock_(std::move(clock)),
      choose_(std::move(choose)),
      original_(timetable.entries()) {
  setWindowTitle("Schedule ");
  setModal(true);

  list_ = new QTreeWidget(this);
  list_->setRootIsDecorated(false);
  list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  list_->setHeaderLabels({"Date", "Time", "Length", "Kind", "Directory"});
  list_->header()->setStretchLastSection(true);
  // Wide enough for the longest text each column can hold; the directory takes the rest.
  const char* const widest[] = {"Mmm/00/0000", "00:00:00", "00:00:00", "ONCE/A/M/AL/SM"};
  // Only the first four columns are sized, each to its widest sample text plus 24 pixels of
  // padding; the stretched last column takes the remaining width.
  for (int column = 0; column < 4; ++column)
    list_->setColumnWidth(column, list_->fontMetrics().horizontalAdvance(widest[column]) + 24);
  for (const auto& entry : timetable_.entries()) AppendRow(entry);
  // controls_ maps schedule_ids values to widgets so that control(id) can find them; an unknown id
  // gives null.
  controls_[ids::kList] = list_;

  auto* add = new QPushButton("Add", this);
  auto* remove = new QPushButton("Delete", this);
  auto* removeAll = new QPushButton("Delete All", this);
  auto* ok = new QPushButton("OK", this);
  auto* cancel = new QPushButton("Cancel", this);
  controls_[ids::kAdd] = add;
  controls_[ids::kDelete] = remove;
  controls_[ids::kDeleteAll] = removeAll;
  controls_[ids::kOk] = ok;
  controls_[ids::kCancel] = cancel;

  auto* buttons = new QHBoxLayout;
  for (QPushButton* b : {add, remove, removeAll}) buttons->addWidget(b);
  buttons->addStretch(1);
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(list_, 1);
  layout->addLayout(buttons);
  resize(760, 320);

  connect(add, &QPushButton::clicked, this, &CScheduleDialog::OnAdd);
  connect(remove, &QPushButton::clicked, this, &CScheduleDialog::OnDelete);
  connect(removeAll, &QPushButton::clicked, this, &CScheduleDialog::OnDeleteAll);
  connect(ok, &QPushButton::clicked, this, &CScheduleDialog::OnOk);
  connect(cancel, &QPushButton::clicked, this, &CScheduleDialog::reject);
}

QWidget* CScheduleDialog::control(int id) const {
  auto it = controls_.find(id);
  return it == controls_.end() ? nullptr : it->second;
}

// Every column's text comes from schedule::RowText. The new row is placed at the bottom, so the
// list shows entries in the order they were appended.
void CScheduleDialog::AppendRow(const schedule::ScheduleEntry& entry) {
  auto* row = new QTreeWidgetItem(list_);
  for (int column = 0; column < 5; ++column)
    row->setText(column, QString::fromStdString(schedule::RowText(entry, column)));
}

void CScheduleDialog::OnAdd() {
  // Settings are read again on each Add. With no source set, a default-constructed AppSettings is
  // used instead.
  CScheduleAddDialog add(settings_ ? settings_() : app::AppSettings{}, clock_, choose_, this);
  if (add.exec() != QDialog::Accepted) return;
  const schedule::ScheduleEntry& candidate = add.candidate();
  // A clashing candidate changes neither the timetable nor the list; only the message is shown.
  if (timetable_.ClashesWithTimetable(candidate)) {
    QMessageBox box(QMessageBox::NoIcon, QString(), schedule::kClashMessage, QMessageBox::Ok, this);
    box.exec();
    return;
  }
  // The timetable is updated before the row is added, so the list never shows an entry the
  // timetable lacks.
  timetable_.AddEntry(candidate);
  AppendRow(candidate);
}

void CScheduleDialog::OnDelete() {
  // Rows whose key finds no entry stay and are passed over; the walk starts
  // again from the top after every removal, since indexes shift.
  std::vector<QTreeWidgetItem*> passedOver;
  for (;;) {
    QTreeWidgetItem* next = nullptr;
    for (int i = 0; i < list_->topLevelItemCount() && !next; ++i) {
      QTreeWidgetItem* row = list_->topLevelItem(i);
      if (row->isSelected() && std::find(passedOver.begin(), passedOver.end(), row) == passedOver.end()) next = row;
    }
    if (!next) break;
    // The key is the Date column text followed directly by the Time column text, with no
    // separator.
    const std::string key = next->text(0).toStdString() + next->text(1).toStdString();
    // Deleting the item removes it from the tree, so the next scan cannot find it again. A row
    // that was refused goes into passedOver, which stops the loop from picking it forever.
    if (timetable_.RemoveByKey(key))
      delete next;
    else
      passedOver.push_back(next);
  }
}

void CScheduleDialog::OnDeleteAll() {
  timetable_.RemoveAll();
  list_->clear();
}

void CScheduleDialog::OnOk() {
  // saved_ is kept so callers can read saved() after the dialog has closed.
  saved_ = timetable_.SaveTimetable();
  if (!saved_) {
    QMessageBox box(QMessageBox::Warning, QString(),
                    QString("The schedule could not be saved to %1").arg(QString::fromStdString(timetable_.path())),
                    QMessageBox::Ok, this);
    box.exec();
    return;  // stays open so that nothing is lost
  }
  accept();
}

void CScheduleDialog::reject() {
  timetable_.RemoveAll();
  // The entries are added back in their original order. This uses AddEntry directly, so no clash
  // check runs.
  for (const auto& entry : original_) timetable_.AddEntry(entry);
  QDialog::reject();
}

}  // namespace vigilorix::dialogs
