/*
 * Holds the file rows behind both file views: each row has a stable id, a label, a full path and a
 * thumbnail filled in later. Append hands out the ids by which thumbnail results and deletions
 * later find their row, because row numbers shift as rows are removed. data serves the label, the
 * path and the thumbnail or a grey placeholder by column and role, and mimeData packs the selected
 * rows for dragging out.
 */
#include "ui/file_list_model.h"

#include <QMimeData>
#include <QPainter>
#include <QUrl>
#include <algorithm>

#include "control/file_drop.h"

namespace vigilorix::ui {

FileListModel::FileListModel(QObject* parent) : QAbstractListModel(parent) {
  // Shown until the worker delivers the picture, so a long list lays out at once.
  placeholder_ = QImage(kThumbnailWidth, kThumbnailHeight, QImage::Format_RGB32);
  placeholder_.fill(QColor(40, 40, 40));
}

int FileListModel::rowCount(const QModelIndex& parent) const {
  // A flat list: only the invisible root has children.
  return parent.isValid() ? 0 : static_cast<int>(items_.size());
}

int FileListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 2; }

QVariant FileListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const Item& item = items_[static_cast<size_t>(index.row())];
  switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
      // The tooltip shows the full path in either column; the display text is the label in column
      // 0 and the path in column 1.
      return index.column() == kFullFileColumn || role == Qt::ToolTipRole ? item.fullPath : item.label;
    case Qt::DecorationRole:
      if (index.column() != kFileColumn) return {};
      // Rows whose thumbnail has not arrived yet share the placeholder.
      return item.thumbnail.isNull() ? placeholder_ : item.thumbnail;
    case Qt::TextAlignmentRole:
      return index.column() == kFullFileColumn ? QVariant(Qt::AlignRight | Qt::AlignVCenter) : QVariant();
    case kFullPathRole: return item.fullPath;
    case kItemIdRole: return item.id;
    case kHasThumbnailRole: return !item.thumbnail.isNull();
    default: return {};
  }
}

QVariant FileListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  if (section == kFileColumn) return QStringLiteral("File");
  if (section == kFullFileColumn) return QStringLiteral("FullFile");
  return {};
}

Qt::ItemFlags FileListModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemNeverHasChildren;
}

QStringList FileListModel::mimeTypes() const { return {kVigilorixFilesMime, QStringLiteral("text/uri-list")}; }

QMimeData* FileListModel::mimeData(const QModelIndexList& indexes) const {
  std::vector<int> rows;
  for (const QModelIndex& index : indexes)
    if (index.isValid() && std::find(rows.begin(), rows.end(), index.row()) == rows.end()) rows.push_back(index.row());
  // No valid index means no drag data, a null return.
  if (rows.empty()) return nullptr;
  std::vector<std::string> paths;
  QList<QUrl> urls;
  for (int row : rows) {
    paths.push_back(FullPath(row).toStdString());
    urls.push_back(QUrl::fromLocalFile(FullPath(row)));
  }
  auto* mime = new QMimeData;
  const std::vector<uint8_t> block = control::EncodeDropFiles(paths);
  mime->setData(kVigilorixFilesMime,
                QByteArray(reinterpret_cast<const char*>(block.data()), static_cast<qsizetype>(block.size())));
  mime->setUrls(urls);
  return mime;
}

Qt::DropActions FileListModel::supportedDragActions() const { return Qt::MoveAction | Qt::CopyAction; }

void FileListModel::Clear() {
  beginResetModel();
  items_.clear();
  endResetModel();
}

quint64 FileListModel::Append(const QString& label, const QString& fullPath) {
  const int row = rowCount();
  beginInsertRows({}, row, row);
  // Clear never resets nextId_, so an id from a cleared list cannot match a newer row.
  items_.push_back({nextId_, label, fullPath, {}});
  endInsertRows();
  return nextId_++;
}

void FileListModel::SetThumbnail(quint64 id, const QImage& thumbnail) {
  const int row = RowOf(id);
  // An id whose row was removed meanwhile is ignored.
  if (row < 0) return;
  items_[static_cast<size_t>(row)].thumbnail = thumbnail;
  const QModelIndex at = index(row, kFileColumn);
  // Only the thumbnail roles of the file cell change, so views need not refresh the labels.
  emit dataChanged(at, at, {Qt::DecorationRole, kHasThumbnailRole});
}

void FileListModel::RemoveItem(quint64 id) {
  const int row = RowOf(id);
  if (row < 0) return;
  beginRemoveRows({}, row, row);
  items_.erase(items_.begin() + row);
  endRemoveRows();
}

int FileListModel::RowOf(quint64 id) const {
  // Linear search; -1 when no row carries the id.
  for (size_t i = 0; i < items_.size(); ++i)
    if (items_[i].id == id) return static_cast<int>(i);
  return -1;
}

QString FileListModel::FullPath(int row) const {
  // Rows out of range give an empty string.
  return row >= 0 && row < rowCount() ? items_[static_cast<size_t>(row)].fullPath : QString();
}

QString FileListModel::Label(int row) const {
  return row >= 0 && row < rowCount() ? items_[static_cast<size_t>(row)].label : QString();
}

}  // namespace vigilorix::ui
