/*
 * Shows the catalogue's recorded files in two switchable views over one FileListModel: icons with
 * thumbnails in catalogue order, and a text report listed newest first through a sorting proxy.
 * RefreshFileList rebuilds the rows from the catalogue and queues one thumbnail decode per listed
 * file on a single-thread pool; each result returns to the UI thread through a queued call and is
 * dropped if the list was rebuilt meanwhile, which generation_ tracks. The context menu and keys
 * play, mail or delete the selection, a drag out that ends as a move takes files out of the
 * catalogue, and FileDropTarget filters the window's drag events so dropped files enter the
 * catalogue.
 */
#include "ui/file_panel.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFile>
#include <QHeaderView>
#include <QKeyEvent>
#include <QListView>
#include <QMessageBox>
#include <QMimeData>
#include <QSortFilterProxyModel>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>

#include "app/app_settings.h"
#include "control/catalogue.h"
#include "ui/thumbnail.h"

namespace vigilorix::ui {
namespace {

constexpr char kFileMissingText[] = "This file does not exist!";        // string 121
constexpr char kDeleteQuestion[] = "Are you sure you want to delete ";  // string 120
constexpr char kDeleteCaption[] = "File delete verification";
constexpr int kIconRowHeight = 85;  // thumbnail height 50 plus 35 for the label

// The report view lists the newest-added file first, as text only.
class NewestFirstModel : public QSortFilterProxyModel {
 public:
  using QSortFilterProxyModel::QSortFilterProxyModel;
  QVariant data(const QModelIndex& index, int role) const override {
    // Dropping the decoration role keeps thumbnails out of the text-only report.
    if (role == Qt::DecorationRole) return {};
    return QSortFilterProxyModel::data(index, role);
  }

 protected:
  // Comparing source rows in reverse puts the higher row, the later-appended file, first; with two
  // rows, source row 1 becomes view row 0.
  bool lessThan(const QModelIndex& left, const QModelIndex& right) const override { return left.row() > right.row(); }
};

// Both views hand drags to the panel, which offers the files and, after a
// drop, takes them out of the catalogue.
template <typename View>
class DragOutView : public View {
 public:
  explicit DragOutView(std::function<void()> startDrag) : startDrag_(std::move(startDrag)) {}

 protected:
  // The view's own drag is replaced so the panel can build the drag and act on its result.
  void startDrag(Qt::DropActions) override { startDrag_(); }

 private:
  std::function<void()> startDrag_;
};

}  // namespace

FilePanel::FilePanel(control::Catalogue& catalogue, QWidget* parent)
    : QWidget(parent), catalogue_(catalogue), menu_(this) {
  // One worker thread decodes the thumbnails one after another in queue order.
  pool_.setMaxThreadCount(1);
  // Play hands the file's URL to opener_, by default the desktop's handler for that URL.
  opener_ = [](const QUrl& url) { return QDesktopServices::openUrl(url); };

  iconView_ = new DragOutView<QListView>([this] { StartDragOut(); });
  iconView_->setModel(&model_);
  iconView_->setViewMode(QListView::IconMode);
  // Top-to-bottom flow without wrapping keeps the icons in one column, one 96 × 85 cell per file.
  iconView_->setFlow(QListView::TopToBottom);
  iconView_->setWrapping(false);
  iconView_->setMovement(QListView::Static);
  iconView_->setResizeMode(QListView::Adjust);
  iconView_->setIconSize(QSize(kThumbnailWidth, kThumbnailHeight));
  iconView_->setGridSize(QSize(96, kIconRowHeight));
  iconView_->setWordWrap(true);
  iconView_->setUniformItemSizes(true);

  newestFirst_ = new NewestFirstModel(this);
  newestFirst_->setSourceModel(&model_);
  newestFirst_->setDynamicSortFilter(true);
  // Sorting once with dynamic sorting on keeps appended rows in newest-first order.
  newestFirst_->sort(FileListModel::kFileColumn);
  reportView_ = new DragOutView<QTreeView>([this] { StartDragOut(); });
  reportView_->setModel(newestFirst_);
  reportView_->setRootIsDecorated(false);
  reportView_->setUniformRowHeights(true);
  reportView_->setItemsExpandable(false);
  reportView_->setAllColumnsShowFocus(true);  // full-row selection
  reportView_->setIconSize(QSize(0, 0));
  reportView_->header()->setStretchLastSection(false);
  reportView_->header()->resizeSection(FileListModel::kFileColumn, 103);
  // The report shows only the label column, 103 pixels wide; the path stays reachable through the
  // tooltip.
  reportView_->setColumnHidden(FileListModel::kFullFileColumn, true);

  for (QAbstractItemView* view :
       {static_cast<QAbstractItemView*>(iconView_), static_cast<QAbstractItemView*>(reportView_)}) {
    view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setDragEnabled(true);
    view->setDragDropMode(QAbstractItemView::DragOnly);
    view->setDefaultDropAction(Qt::MoveAction);
    view->setContextMenuPolicy(Qt::CustomContextMenu);
    // The filter catches Delete and F1 before the view handles them.
    view->installEventFilter(this);
    connect(view, &QAbstractItemView::clicked, this, [this] { OnItemClicked(); });
    connect(view, &QAbstractItemView::doubleClicked, this, [this] { Play(); });
    connect(view, &QWidget::customContextMenuRequested, this,
            [this, view](const QPoint& pos) { ShowContextMenu(view, pos); });
  }

  stack_ = new QStackedWidget(this);
  stack_->addWidget(iconView_);
  stack_->addWidget(reportView_);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(stack_);

  playAction_ = menu_.addAction(QStringLiteral("Play"), this, [this] { Play(); });
  mailAction_ = menu_.addAction(QStringLiteral("Send mail"), this, [this] { RequestMail(); });
  menu_.addSeparator();
  deleteAction_ = menu_.addAction(QStringLiteral("Delete  (Del)"), this, [this] { DeleteSelected(); });
}

FilePanel::~FilePanel() {
  // No worker may outlive the panel it reports to.
  pool_.clear();
  // clear drops decodes not yet started, and waitForDone blocks until the running one ends.
  pool_.waitForDone();
}

void FilePanel::RefreshFileList() {
  // Clearing the pool drops queued decodes, and the new generation makes OnThumbnail ignore the
  // result of any decode already running.
  pool_.clear();
  ++generation_;
  pending_ = 0;
  model_.Clear();
  for (const std::string& entry : catalogue_.ListCatalogueEntries()) {
    const QString path = QString::fromStdString(entry);
    QFile file(path);
    // An entry whose file can no longer be opened is taken out of the catalogue and gets no row.
    if (!file.open(QIODevice::ReadOnly)) {
      catalogue_.RemoveCatalogueEntry(entry, false);
      continue;
    }
    file.close();
    const quint64 id = model_.Append(QString::fromStdString(control::FileListLabel(entry)), path);
    StartThumbnail(id, path);
  }
  if (model_.rowCount() > 0) {
    // The newest file is the last icon and the first report row, so each view is brought to it.
    iconView_->scrollTo(model_.index(model_.rowCount() - 1, 0));
    reportView_->scrollToTop();
  }
}

void FilePanel::StartThumbnail(quint64 id, const QString& path) {
  ++pending_;
  // The generation is captured now, so the result is judged against the list it was queued for.
  const quint64 generation = generation_;
  pool_.start(QRunnable::create([this, generation, id, path] {
    const QImage thumbnail = DecodeThumbnail(path);
    // The model is touched only on the UI thread; the decoded image travels in the queued call.
    QMetaObject::invokeMethod(
        this, [this, generation, id, thumbnail] { OnThumbnail(generation, id, thumbnail); }, Qt::QueuedConnection);
  }));
}

void FilePanel::OnThumbnail(quint64 generation, quint64 id, const QImage& thumbnail) {
  if (generation != generation_) return;  // from a list that has been rebuilt since
  // pending_ counts outstanding decodes for the current list and never goes below zero.
  if (pending_ > 0) --pending_;
  if (thumbnail.isNull())
    model_.RemoveItem(id);  // not a recording we can show; its catalogue entry stays
  else
    model_.SetThumbnail(id, thumbnail);
}

void FilePanel::ToggleView() {
  // Rows are read from the view still shown, before the switch changes currentView().
  const std::vector<int> rows = SelectedRows();
  const bool toReport = !reportViewShown();
  stack_->setCurrentWidget(toReport ? static_cast<QWidget*>(reportView_) : iconView_);
  // The selection goes along to the other view.
  QAbstractItemView* view = currentView();
  view->clearSelection();
  for (int row : rows) {
    QModelIndex index = model_.index(row, 0);
    // Model rows map to proxy rows for the report; the icon view uses the model directly.
    if (toReport) index = newestFirst_->mapFromSource(index);
    view->selectionModel()->select(index, QItemSelectionModel::Select | QItemSelectionModel::Rows);
  }
}

bool FilePanel::reportViewShown() const { return stack_->currentWidget() == reportView_; }

QAbstractItemView* FilePanel::currentView() const {
  return reportViewShown() ? static_cast<QAbstractItemView*>(reportView_) : iconView_;
}

std::vector<int> FilePanel::SelectedRows() const {
  QAbstractItemView* view = currentView();
  // Any selected cell selects its item, whatever columns the view shows.
  std::vector<int> viewRows;
  for (const QModelIndex& index : view->selectionModel()->selectedIndexes())
    if (std::find(viewRows.begin(), viewRows.end(), index.row()) == viewRows.end()) viewRows.push_back(index.row());
  // Rows come back as model rows; in the report view, sorted view rows map to descending model
  // rows, e.g. view rows 0 and 1 of three files give 2 and 1.
  std::sort(viewRows.begin(), viewRows.end());
  std::vector<int> rows;
  for (int row : viewRows)
    rows.push_back(view == reportView_ ? newestFirst_->mapToSource(newestFirst_->index(row, 0)).row() : row);
  return rows;
}

QStringList FilePanel::SelectedPaths() const {
  QStringList paths;
  for (int row : SelectedRows()) paths << model_.FullPath(row);
  return paths;
}

void FilePanel::Play() {
  const QStringList paths = SelectedPaths();
  if (paths.size() != 1) return;
  opener_(QUrl::fromLocalFile(paths.front()));  // a missing player is the desktop's business
}

void FilePanel::RequestMail() {
  const QStringList paths = SelectedPaths();
  if (paths.size() == 1) emit mailRequested(paths.front());
}

void FilePanel::DeleteSelected() {
  const std::vector<int> rows = SelectedRows();
  if (rows.empty()) return;
  // Every question is asked before anything is deleted.
  std::vector<std::pair<quint64, QString>> doomed;
  for (int row : rows) {
    const QString text = QStringLiteral("%1 \"%2\"?").arg(QLatin1String(kDeleteQuestion), model_.Label(row));
    if (QMessageBox::question(this, QString::fromLatin1(kDeleteCaption), text, QMessageBox::Yes | QMessageBox::No,
                              QMessageBox::No) == QMessageBox::Yes)
      doomed.emplace_back(model_.index(row, 0).data(FileListModel::kItemIdRole).toULongLong(), model_.FullPath(row));
  }
  for (const auto& [id, path] : doomed) {
    QFile::remove(path);  // one that cannot be deleted still leaves the list
    catalogue_.RemoveCatalogueEntry(path.toStdString(), false);
    model_.RemoveItem(id);
  }
  // After any deletion the list is rebuilt from the catalogue, unless no rows remain.
  if (!doomed.empty() && model_.rowCount() > 0) RefreshFileList();
}

void FilePanel::OnItemClicked() {
  const QStringList paths = SelectedPaths();
  if (paths.isEmpty()) return;
  QFile file(paths.front());
  // A file that still opens is left alone; otherwise the user is told, its catalogue entry is
  // removed and the list is rebuilt.
  if (file.open(QIODevice::ReadOnly)) return;
  QMessageBox::information(this, QString::fromLatin1(app::kProductTitle), QString::fromLatin1(kFileMissingText));
  catalogue_.RemoveCatalogueEntry(paths.front().toStdString(), false);
  RefreshFileList();
}

QMenu* FilePanel::PrepareContextMenu() {
  const qsizetype selected = SelectedPaths().size();
  // Play and mail need exactly one file; delete takes any nonzero number.
  playAction_->setEnabled(selected == 1);
  mailAction_->setEnabled(selected == 1);
  deleteAction_->setEnabled(selected >= 1);
  return &menu_;
}

void FilePanel::ShowContextMenu(QAbstractItemView* view, const QPoint& pos) {
  // The click position is in viewport coordinates, so it is mapped from the viewport to the
  // screen.
  PrepareContextMenu()->exec(view->viewport()->mapToGlobal(pos));
}

bool FilePanel::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress && (watched == iconView_ || watched == reportView_)) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Delete) {
      DeleteSelected();
      // Consuming the key keeps the view from handling it as well.
      return true;
    }
    if (key == Qt::Key_F1) {
      emit helpRequested();
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void FilePanel::StartDragOut() {
  const std::vector<int> rows = SelectedRows();
  if (rows.empty()) return;
  QModelIndexList indexes;
  QStringList paths;
  for (int row : rows) {
    indexes << model_.index(row, 0);
    paths << model_.FullPath(row);
  }
  // While the drag runs, OfferedAction returns IgnoreAction, so the panel's own window refuses its
  // own files.
  dragSource_ = true;
  auto* drag = new QDrag(currentView());
  drag->setMimeData(model_.mimeData(indexes));
  const QVariant picture = indexes.front().data(Qt::DecorationRole);
  // The first selected file's thumbnail or placeholder becomes the drag picture.
  if (picture.canConvert<QImage>()) drag->setPixmap(QPixmap::fromImage(picture.value<QImage>()));
  // exec blocks until the drop or cancel and returns the action the target chose, move by default.
  const Qt::DropAction result = drag->exec(Qt::MoveAction | Qt::CopyAction, Qt::MoveAction);
  dragSource_ = false;
  FinishDragOut(paths, result);
}

void FilePanel::FinishDragOut(const QStringList& paths, Qt::DropAction result) {
  // A move takes the files away from us; a copy (what mail programs ask for)
  // leaves the recording where it is, so it stays listed.
  if (result != Qt::MoveAction) return;
  for (const QString& path : paths) catalogue_.RemoveCatalogueEntry(path.toStdString(), false);
  RefreshFileList();
}

std::optional<std::vector<std::string>> FilePanel::DroppedFiles(const QMimeData* mime) {
  if (!mime) return std::nullopt;
  if (mime->hasFormat(kVigilorixFilesMime)) {
    // The program's own block is preferred over the URL list when both are present.
    const QByteArray block = mime->data(kVigilorixFilesMime);
    return control::DecodeDropFiles(
        std::span(reinterpret_cast<const uint8_t*>(block.constData()), static_cast<size_t>(block.size())));
  }
  if (!mime->hasUrls()) return std::nullopt;
  std::vector<std::string> paths;
  for (const QUrl& url : mime->urls()) {
    if (!url.isLocalFile()) return std::nullopt;  // only files on this machine can be listed
    paths.push_back(url.toLocalFile().toStdString());
  }
  return paths;
}

bool FilePanel::AcceptsDrop(const QMimeData* mime) const {
  const auto paths = DroppedFiles(mime);
  // The files must decode and pass dropFilter_ for the drop to be taken.
  return paths && dropFilter_.Accepts(*paths);
}

Qt::DropAction FilePanel::OfferedAction(Qt::KeyboardModifiers modifiers, Qt::MouseButtons buttons) const {
  if (dragSource_) return Qt::IgnoreAction;
  // With the right button down, Ctrl and Alt are ignored; otherwise Ctrl offers a copy and Alt a
  // move, and move is the default.
  if (!(buttons & Qt::RightButton)) {
    if (modifiers & Qt::ControlModifier) return Qt::CopyAction;
    if (modifiers & Qt::AltModifier) return Qt::MoveAction;
  }
  return Qt::MoveAction;
}

void FilePanel::ProcessDroppedFiles(const std::vector<std::string>& paths) {
  for (const std::string& path : paths)
    if (control::IsEnteredOnDrop(path)) catalogue_.AddCatalogueEntry(path);
  emit catalogueChanged();
}

// Parented to the window, the target lives as long as the window it filters.
FileDropTarget::FileDropTarget(QWidget* window, FilePanel* panel) : QObject(window), panel_(panel) {
  window->setAcceptDrops(true);
  window->installEventFilter(this);
}

bool FileDropTarget::eventFilter(QObject* watched, QEvent* event) {
  // With no panel, events pass through untouched.
  if (!panel_) return QObject::eventFilter(watched, event);
  switch (event->type()) {
    case QEvent::DragEnter: {
      auto* e = static_cast<QDragEnterEvent*>(event);
      // accepted_ is decided once when the drag enters and reused for every move; the drop checks
      // the data again.
      accepted_ = panel_->AcceptsDrop(e->mimeData());
      const Qt::DropAction action = panel_->OfferedAction(e->modifiers(), e->buttons());
      // The action must be one the source allows, else the no-drop cursor shows.
      if (accepted_ && action != Qt::IgnoreAction && (e->possibleActions() & action)) {
        e->setDropAction(action);
        e->accept();
      } else {
        e->ignore();  // the no-drop cursor
      }
      return true;
    }
    case QEvent::DragMove: {
      auto* e = static_cast<QDragMoveEvent*>(event);
      const Qt::DropAction action = panel_->OfferedAction(e->modifiers(), e->buttons());
      // Modifier changes during the drag switch the offered action.
      if (accepted_ && action != Qt::IgnoreAction && (e->possibleActions() & action)) {
        e->setDropAction(action);
        e->accept();
      } else {
        e->ignore();
      }
      return true;
    }
    case QEvent::Drop: {
      auto* e = static_cast<QDropEvent*>(event);
      const auto paths = FilePanel::DroppedFiles(e->mimeData());
      const Qt::DropAction action = panel_->OfferedAction(e->modifiers(), e->buttons());
      // A drop is refused when its files do not decode, the entry was refused, the panel is the
      // drag's source, or the filter now rejects them.
      if (!paths || !accepted_ || action == Qt::IgnoreAction || !panel_->AcceptsDrop(e->mimeData())) {
        e->ignore();
        return true;
      }
      // We only list the files where they lie; a source told "moved" would
      // delete its originals, so the drop is reported as a copy when it can be.
      if (e->possibleActions() & Qt::CopyAction)
        e->setDropAction(Qt::CopyAction);
      else if (e->possibleActions() & Qt::LinkAction)
        e->setDropAction(Qt::LinkAction);
      else
        e->setDropAction(action);
      e->accept();
      panel_->ProcessDroppedFiles(*paths);
      return true;
    }
    default: return QObject::eventFilter(watched, event);
  }
}

}  // namespace vigilorix::ui
