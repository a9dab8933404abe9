// "Set Capture Directory": a folder tree under one root item standing for the
// computer, with the file-system root, the home folder and mounted volumes
// below it. Subfolders are read only when a branch is opened; every path ends
// with "/".
#pragma once

#include <QDialog>
#include <QTreeWidget>

#include <string>
#include <vector>

namespace vigilorix::dialogs {

namespace chooser_ids {
inline constexpr int kSet = 1052;
inline constexpr int kCancel = 2;
inline constexpr int kTree = 1015;
}  // namespace chooser_ids

struct FolderRoot {
  QString name;      // shown in the tree
  std::string path;  // ends with "/"
};

// "/", the home folder, and what is mounted under /media, /run/media and /mnt.
std::vector<FolderRoot> DefaultFolderRoots();
// True when the folder holds at least one subfolder; an unreadable folder has none.
bool HasSubfolders(const std::string& path);

class FolderTree : public QTreeWidget {
  Q_OBJECT

 public:
  explicit FolderTree(std::vector<FolderRoot> roots, QWidget* parent = nullptr);

  // Fills the tree and walks it down to path, as far as the folders exist.
  void Open(const std::string& path);
  const std::string& SelectedPath() const { return selectedPath_; }
  QTreeWidgetItem* rootItem() const { return topLevelItem(0); }
  static std::string ItemPath(const QTreeWidgetItem* item);

 private:
  void Reset();
  void FillRoots(QTreeWidgetItem* root);
  void FillSubfolders(QTreeWidgetItem* item);
  void OnExpanded(QTreeWidgetItem* item);
  void OnSelectionChanged();
  QTreeWidgetItem* AddFolder(QTreeWidgetItem* parent, const QString& name, const std::string& path);

  std::vector<FolderRoot> roots_;
  std::string selectedPath_;
  bool walking_ = false;  // Open's own selections are not the user's
};

class CDirectoryChooser : public QDialog {
  Q_OBJECT

 public:
  CDirectoryChooser(const std::string& current, std::vector<FolderRoot> roots = DefaultFolderRoots(),
                    QWidget* parent = nullptr);

  QWidget* control(int id) const;
  FolderTree* tree() const { return tree_; }
  // After Set: the folder to store as "Directory".
  const std::string& chosen() const { return chosen_; }

 private:
  FolderTree* tree_ = nullptr;
  QWidget* set_ = nullptr;
  QWidget* cancel_ = nullptr;
  std::string chosen_;
};

}  // namespace vigilorix::dialogs
