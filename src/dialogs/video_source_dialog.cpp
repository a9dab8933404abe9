/*
 * Builds one row per driver control: a name label, an editor chosen by kind, and a number label
 * for integer controls only. The opening value of each control is recorded for Cancel. Any user
 * edit goes through Apply, which sends the value and then re-reads every control through Refresh.
 * Show repaints each row without triggering another send. Default and Cancel use ApplyAll, which
 * sends only the values that differ and retries any refusals once.
 */
#include "dialogs/video_source_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>

#include <algorithm>

#include "ui/hover_icon_button.h"
#include "ui/resource_ids.h"

namespace vigilorix::dialogs {

namespace res = ui::res;
using capture::ControlKind;
using capture::DriverControl;

namespace {

// Text for the status line: on or off for a switch, the matching item name for a menu, and the
// plain number otherwise, including a menu value that no item holds.
QString ValueText(const DriverControl& c, int32_t value) {
  if (c.kind == ControlKind::kBoolean) return value ? QStringLiteral("on") : QStringLiteral("off");
  if (c.kind == ControlKind::kMenu)
    for (const capture::ControlMenuItem& item : c.menu)
      if (item.value == value) return QString::fromStdString(item.name);
  return QString::number(value);
}

// Enough rows to see at once before the list scrolls.
constexpr int kVisibleRows = 12;

}  // namespace

CVideoSourceDialog::CVideoSourceDialog(capture::CaptureDriver& driver, QWidget* parent)
    : QDialog(parent), driver_(driver) {
  setWindowTitle(kVideoSourceTitle);
  setModal(true);

  auto* sheet = new QWidget;
  auto* grid = new QGridLayout(sheet);
  grid->setColumnStretch(1, 1);
  // Measured on an eight-character negative number, so the value label stays at least that wide as
  // values change.
  const int valueWidth = QFontMetrics(font()).horizontalAdvance(QStringLiteral("-0000000"));
  for (const DriverControl& c : driver_.Controls()) {
    Row row;
    row.control = c;
    opening_[c.id] = c.value;
    // line is taken before push_back, so the grid row matches the control's index in rows_.
    const int line = static_cast<int>(rows_.size());
    auto* name = new QLabel(QString::fromStdString(c.name), sheet);
    grid->addWidget(name, line, 0);
    // The lambdas capture the id rather than the Row, because rows_ may reallocate as it grows.
    const uint32_t id = c.id;
    switch (c.kind) {
      case ControlKind::kInteger: {
        auto* slider = new QSlider(Qt::Horizontal, sheet);
        slider->setRange(c.minimum, c.maximum);
        slider->setSingleStep(c.step);
        const int64_t span = int64_t(c.maximum) - c.minimum;
        // The page step is a tenth of the range, rounded down to a multiple of step, and never
        // smaller than one step. For example, min 0, max 255, step 4: 255/10 = 25, then 25/4*4 =
        // 24.
        slider->setPageStep(static_cast<int>(std::max<int64_t>(c.step, span / 10 / c.step * c.step)));
        slider->setMinimumWidth(220);
        row.value = new QLabel(sheet);
        row.value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        row.value->setMinimumWidth(valueWidth);
        grid->addWidget(slider, line, 1);
        grid->addWidget(row.value, line, 2);
        row.editor = slider;
        // valueChanged also fires on setValue, which is why Show blocks the slider's signals while
        // it paints.
        connect(slider, &QSlider::valueChanged, this, [this, id](int v) { Apply(id, v); });
        break;
      }
      case ControlKind::kBoolean: {
        auto* check = new QCheckBox(sheet);
        grid->addWidget(check, line, 1, Qt::AlignLeft);  // only the box itself takes a click
        row.editor = check;
        // clicked fires only on user action, not on setChecked, so Show can set the box without
        // sending anything.
        connect(check, &QCheckBox::clicked, this, [this, id](bool on) { Apply(id, on ? 1 : 0); });
        break;
      }
      case ControlKind::kMenu: {
        auto* list = new QComboBox(sheet);
        for (const capture::ControlMenuItem& item : c.menu)
          list->addItem(QString::fromStdString(item.name), item.value);
        grid->addWidget(list, line, 1);
        row.editor = list;
        // activated fires only when the user picks an item, not on setCurrentIndex. The item's
        // data holds the menu value to send.
        connect(list, &QComboBox::activated, this, [this, id, list](int index) {
          if (index >= 0) Apply(id, list->itemData(index).toInt());
        });
        break;
      }
    }
    name->setBuddy(row.editor);
    row.name = name;
    rows_.push_back(row);
    // The initial paint uses the copy stored in rows_, not the local row.
    Show(rows_.back());
  }

  auto* scroll = new QScrollArea(this);
  scroll->setWidget(sheet);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  const QSize wanted = sheet->sizeHint();
  // rowHeight is the average row height. For example, a sheet 600 pixels high with 20 rows gives
  // 30, and the minimum height becomes min(600, 30*12) = 360. With no rows, it is 0.
  const int rowHeight = rows_.empty() ? 0 : wanted.height() / static_cast<int>(rows_.size());
  scroll->setMinimumHeight(std::min(wanted.height(), rowHeight * kVisibleRows));
  // The vertical scroll bar's width is added because horizontal scrolling is off.
  scroll->setMinimumWidth(wanted.width() + scroll->verticalScrollBar()->sizeHint().width());

  status_ = new QLabel(this);
  status_->setWordWrap(true);
  status_->setObjectName(QStringLiteral("videoSourceStatus"));
  status_->setStyleSheet(QStringLiteral("color: #a00000"));

  auto iconButton = [this](const QString& text, int in, int out) {
    auto* b = new ui::CHoverIconButton(text, this);
    b->SetIcons(in, out);
    return b;
  };
  default_ = iconButton(QStringLiteral("Default"), res::kIconIdle, res::kIconIdle);
  ok_ = iconButton(QStringLiteral("OK"), res::kIconOk, res::kIconIdle);
  cancel_ = iconButton(QStringLiteral("Cancel"), res::kIconCancel, res::kIconIdle);

  auto* buttons = new QHBoxLayout;
  buttons->addWidget(default_);
  buttons->addStretch(1);
  buttons->addWidget(ok_);
  buttons->addWidget(cancel_);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(scroll);
  layout->addWidget(status_);
  layout->addLayout(buttons);

  connect(default_, &QPushButton::clicked, this, &CVideoSourceDialog::OnDefault);
  // OK only closes the dialog; every value has already been sent to the camera.
  connect(ok_, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel_, &QPushButton::clicked, this, &CVideoSourceDialog::reject);
}

// A linear search by id. The pointer stays valid because rows_ changes only in the constructor.
const CVideoSourceDialog::Row* CVideoSourceDialog::FindRow(uint32_t id) const {
  auto it = std::find_if(rows_.begin(), rows_.end(), [id](const Row& r) { return r.control.id == id; });
  return it == rows_.end() ? nullptr : &*it;
}

QWidget* CVideoSourceDialog::editor(uint32_t id) const {
  const Row* row = FindRow(id);
  return row ? row->editor : nullptr;
}

QLabel* CVideoSourceDialog::valueLabel(uint32_t id) const {
  const Row* row = FindRow(id);
  return row ? row->value : nullptr;
}

// The name, editor and value label are enabled or disabled together according to inactive; a
// missing value label is skipped. If a menu value has no item, findData returns -1 and the
// selection is cleared.
void CVideoSourceDialog::Show(Row& row) {
  const DriverControl& c = row.control;
  for (QWidget* w : {static_cast<QWidget*>(row.name), row.editor, static_cast<QWidget*>(row.value)})
    if (w) w->setEnabled(!c.inactive);
  if (auto* slider = qobject_cast<QSlider*>(row.editor)) {
    const QSignalBlocker quiet(slider);
    slider->setValue(c.value);
  } else if (auto* check = qobject_cast<QCheckBox*>(row.editor)) {
    check->setChecked(c.value != 0);
  } else if (auto* list = qobject_cast<QComboBox*>(row.editor)) {
    list->setCurrentIndex(list->findData(c.value));
  }
  if (row.value) row.value->setText(QString::number(c.value));
}

// Rows are matched to the fresh listing by id. A control that has disappeared keeps its last value
// but is shown disabled.
void CVideoSourceDialog::Refresh() {
  const std::vector<DriverControl> now = driver_.Controls();
  for (Row& row : rows_) {
    auto it = std::find_if(now.begin(), now.end(), [&row](const DriverControl& c) { return c.id == row.control.id; });
    if (it == now.end()) {
      row.control.inactive = true;  // the camera no longer offers it
      Show(row);
      continue;
    }
    // The editor keeps its own range and menu: those do not change while open.
    row.control.value = it->value;
    row.control.inactive = it->inactive;
    Show(row);
  }
}

// On success, any earlier refusal message is cleared.
void CVideoSourceDialog::Apply(uint32_t id, int32_t value) {
  if (driver_.SetControl(id, value)) {
    status_->clear();
    Refresh();  // one setting may switch others on or off
    return;
  }
  // The error text is taken before Refresh calls the driver again. The message then shows the
  // value read back after Refresh, which is the camera's actual value rather than the one sent.
  const std::string why = driver_.lastError();
  Refresh();
  if (const Row* row = FindRow(id))
    status_->setText(QStringLiteral("%1 stays at %2: %3")
                         .arg(QString::fromStdString(row->control.name), ValueText(row->control, row->control.value),
                              QString::fromStdString(why.empty() ? "the camera refused the value" : why)));
}

// Only ids the camera currently lists, with a value different from the wanted one, are sent.
// Values go out in ascending id order, and whatever is refused in the first pass is sent again.
// For example, if id 3 is held by an automatic id 7, id 3 is refused first; once id 7 changes, id
// 3 succeeds in the second pass. refused keeps only the last pass's failures.
std::string CVideoSourceDialog::ApplyAll(const std::map<uint32_t, int32_t>& values) {
  std::map<uint32_t, int32_t> current;
  for (const DriverControl& c : driver_.Controls()) current[c.id] = c.value;
  std::map<uint32_t, int32_t> pending;
  for (const auto& [id, value] : values)
    if (current.count(id) && current[id] != value) pending[id] = value;
  std::map<uint32_t, std::string> refused;
  for (int pass = 0; pass < 2 && !pending.empty(); ++pass) {
    refused.clear();
    std::map<uint32_t, int32_t> again;
    for (const auto& [id, value] : pending) {
      if (driver_.SetControl(id, value)) continue;
      again[id] = value;
      refused[id] = driver_.lastError();
    }
    pending = std::move(again);
  }
  // A setting that an automatic one now rules is left to it.
  std::string text;
  // Failures are reported in the driver's listing order. A control that is now inactive or no
  // longer listed is left out. The driver's own text is used when it has one; otherwise the
  // control's name is given with a generic reason.
  for (const DriverControl& c : driver_.Controls()) {
    auto it = refused.find(c.id);
    if (it == refused.end() || c.inactive) continue;
    if (!text.empty()) text += "\n";
    text += it->second.empty() ? c.name + ": the camera refused the value" : it->second;
  }
  return text;
}

void CVideoSourceDialog::OnDefault() {
  std::map<uint32_t, int32_t> defaults;
  for (const Row& row : rows_) defaults[row.control.id] = row.control.defaultValue;
  const std::string refused = ApplyAll(defaults);
  Refresh();
  // The status is set even when refused is empty, which clears any earlier message.
  status_->setText(QString::fromStdString(refused));
}

// The values are restored through the same two-pass ApplyAll. On success the dialog closes with
// the rejected result.
void CVideoSourceDialog::reject() {
  const std::string refused = ApplyAll(opening_);
  Refresh();
  if (!refused.empty()) {
    status_->setText(QStringLiteral("Could not put back: ") + QString::fromStdString(refused));
    return;
  }
  QDialog::reject();
}

}  // namespace vigilorix::dialogs
