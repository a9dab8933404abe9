// The file panel's list of recorded files: an icon view (thumbnails, catalogue
// order from top to bottom) and a report view ("File" column, newest first)
// over one FileListModel, fed from the catalogue by RefreshFileList.
//
// Thumbnails are decoded by a worker pool and arrive through the model's
// dataChanged, so a long list never holds up the window. Commands: play,
// mail, delete (after one Yes/No question per file), the Delete key and F1,
// the context menu, dragging files out, and taking files dropped onto the
// window (FileDropTarget).
#pragma once

#include <QMenu>
#include <QPointer>
#include <QStackedWidget>
#include <QStringList>
#include <QThreadPool>
#include <QUrl>
#include <QWidget>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "control/file_drop.h"
#include "ui/file_list_model.h"

class QAbstractItemView;
class QListView;
class QMimeData;
class QSortFilterProxyModel;
class QTreeView;

namespace vigilorix::control {
class Catalogue;
}

namespace vigilorix::ui {

class FilePanel : public QWidget {
  Q_OBJECT
 public:
  explicit FilePanel(control::Catalogue& catalogue, QWidget* parent = nullptr);
  ~FilePanel() override;

  // Rebuilds the list from the catalogue: an entry whose file cannot be opened
  // leaves the catalogue silently; one our decoder cannot read (a snapshot)
  // gets no item once its worker reports.
  void RefreshFileList();
  // Icon view and report view in turn.
  void ToggleView();
  bool reportViewShown() const;

  // Opens the one selected file with the desktop's opener.
  void Play();
  // Emits mailRequested when exactly one file is selected.
  void RequestMail();
  // Asks "File delete verification" for every selected file, in list order,
  // before deleting those answered Yes.
  void DeleteSelected();

  // Full paths of the selected items, in the order the visible view shows them.
  QStringList SelectedPaths() const;
  // Fills the context menu's enable rules for the current selection.
  QMenu* PrepareContextMenu();

  // Drops onto the window.
  static std::optional<std::vector<std::string>> DroppedFiles(const QMimeData* mime);
  bool AcceptsDrop(const QMimeData* mime) const;
  // The action offered while files are dragged over the window.
  Qt::DropAction OfferedAction(Qt::KeyboardModifiers modifiers, Qt::MouseButtons buttons) const;
  // Enters the dropped ".mpg" files in the catalogue; emits catalogueChanged.
  void ProcessDroppedFiles(const std::vector<std::string>& paths);

  // What happens after a drag out of the list ended with result.
  void FinishDragOut(const QStringList& paths, Qt::DropAction result);
  bool isDragSource() const { return dragSource_; }

  // Where Play sends files; tests put a recorder here.
  void SetOpener(std::function<bool(const QUrl&)> opener) { opener_ = std::move(opener); }

  FileListModel* model() { return &model_; }
  QAbstractItemView* currentView() const;
  QListView* iconView() const { return iconView_; }
  QTreeView* reportView() const { return reportView_; }
  bool thumbnailsPending() const { return pending_ > 0; }

 signals:
  void mailRequested(const QString& path);
  void helpRequested();
  // Files were dropped and entered: the window refreshes or opens the panel.
  void catalogueChanged();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void StartThumbnail(quint64 id, const QString& path);
  void OnThumbnail(quint64 generation, quint64 id, const QImage& thumbnail);
  void OnItemClicked();
  void ShowContextMenu(QAbstractItemView* view, const QPoint& pos);
  void StartDragOut();
  std::vector<int> SelectedRows() const;  // model rows, in the visible view's order

  control::Catalogue& catalogue_;
  FileListModel model_;
  QSortFilterProxyModel* newestFirst_ = nullptr;
  QStackedWidget* stack_ = nullptr;
  QListView* iconView_ = nullptr;
  QTreeView* reportView_ = nullptr;
  QMenu menu_;
  QAction* playAction_ = nullptr;
  QAction* mailAction_ = nullptr;
  QAction* deleteAction_ = nullptr;
  QThreadPool pool_;
  quint64 generation_ = 0;
  int pending_ = 0;
  bool dragSource_ = false;
  control::DropFilter dropFilter_ = control::MainWindowDropFilter();
  std::function<bool(const QUrl&)> opener_;
};

// Makes a widget (the main window) take files dropped on it for the panel.
class FileDropTarget : public QObject {
  Q_OBJECT
 public:
  FileDropTarget(QWidget* window, FilePanel* panel);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QPointer<FilePanel> panel_;
  bool accepted_ = false;
};

}  // namespace vigilorix::ui
