// The recorded files shown on the file panel: one row per catalogue entry that
// could be opened, in catalogue order, with its label, full path and (once the
// worker has decoded it) its 60 × 50 thumbnail. Column 0 is "File", the label;
// column 1 "FullFile", the full path. The icon view and the report view are
// two views of this one model.
#pragma once

#include <QAbstractListModel>
#include <QImage>
#include <QString>
#include <QStringList>
#include <vector>

namespace vigilorix::ui {

inline constexpr char kVigilorixFilesMime[] = "application/x-vigilorixfiles";
inline constexpr int kThumbnailWidth = 60;
inline constexpr int kThumbnailHeight = 50;

class FileListModel : public QAbstractListModel {
  Q_OBJECT
 public:
  enum Role { kFullPathRole = Qt::UserRole + 1, kItemIdRole, kHasThumbnailRole };
  enum Column { kFileColumn = 0, kFullFileColumn = 1 };

  explicit FileListModel(QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  QStringList mimeTypes() const override;
  // The DROPFILES block under kVigilorixFilesMime and the same files as
  // text/uri-list, so that file managers and mail programs take them too.
  QMimeData* mimeData(const QModelIndexList& indexes) const override;
  Qt::DropActions supportedDragActions() const override;

  void Clear();
  // Appends an item without a thumbnail; returns its id.
  quint64 Append(const QString& label, const QString& fullPath);
  void SetThumbnail(quint64 id, const QImage& thumbnail);
  void RemoveItem(quint64 id);
  int RowOf(quint64 id) const;
  QString FullPath(int row) const;
  QString Label(int row) const;

 private:
  struct Item {
    quint64 id;
    QString label;
    QString fullPath;
    QImage thumbnail;
  };
  std::vector<Item> items_;
  quint64 nextId_ = 1;
  QImage placeholder_;
};

}  // namespace vigilorix::ui
