/*
 * Implements a modal folder picker built on a lazily filled tree. The tree starts with one
 * "Computer" item; expanding an item reads the disk and rebuilds its children, so only opened
 * folders are ever listed. Each item stores its absolute path with a trailing slash, and a child's
 * path is always its parent's path plus the child's name plus "/". Open rebuilds the tree and
 * walks it down to a given path, and the dialog returns the tree's selected path when Set is
 * pressed.
 */
#include "dialogs/directory_chooser.h"

#include <QDir>
#include <QDirIterator>
#include <QFileIconProvider>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QStorageInfo>
#include <QVBoxLayout>

#include <algorithm>

#include "ui/hover_icon_button.h"
#include "ui/resource_ids.h"

namespace vigilorix::dialogs {

namespace ids = chooser_ids;
namespace res = ui::res;

namespace {

constexpr int kPathRole = Qt::UserRole;

std::string WithSlash(std::string path) {
  // An empty path becomes "/", and "/srv/video" becomes "/srv/video/"; the path walk in Open
  // relies on every path ending in a slash.
  if (path.empty() || path.back() != '/') path += '/';
  return path;
}

}  // namespace

std::vector<FolderRoot> DefaultFolderRoots() {
  std::vector<FolderRoot> roots{{"/", "/"}};
  const std::string home = WithSlash(QDir::homePath().toStdString());
  // A home directory equal to "/" would duplicate the first root, so it is skipped.
  if (home != "/") roots.push_back({"Home", home});
  for (const QStorageInfo& volume : QStorageInfo::mountedVolumes()) {
    const QString where = volume.rootPath();
    // Only volumes mounted under these three places are offered; other mounts are reached through
    // "/".
    if (where.startsWith("/media/") || where.startsWith("/run/media/") || where.startsWith("/mnt/"))
      roots.push_back({volume.displayName(), WithSlash(where.toStdString())});
  }
  return roots;
}

bool HasSubfolders(const std::string& path) {
  QDirIterator it(QString::fromStdString(path), QDir::Dirs | QDir::NoDotAndDotDot);
  // Stops at the first subdirectory instead of listing them all; a missing or unreadable folder
  // reports none.
  return it.hasNext();
}

FolderTree::FolderTree(std::vector<FolderRoot> roots, QWidget* parent) : QTreeWidget(parent), roots_(std::move(roots)) {
  setHeaderHidden(true);
  setRootIsDecorated(true);
  setSelectionMode(QAbstractItemView::SingleSelection);
  connect(this, &QTreeWidget::itemExpanded, this, &FolderTree::OnExpanded);
  connect(this, &QTreeWidget::itemSelectionChanged, this, &FolderTree::OnSelectionChanged);
}

std::string FolderTree::ItemPath(const QTreeWidgetItem* item) {
  // The "Computer" item stores no path, so it and a null item both give an empty string.
  return item ? item->data(0, kPathRole).toString().toStdString() : std::string();
}

void FolderTree::Reset() {
  clear();
  auto* root = new QTreeWidgetItem(this, QStringList{"Computer"});
  root->setIcon(0, QFileIconProvider().icon(QFileIconProvider::Computer));
  // The indicator is forced so the empty root can be expanded; its children are created only by
  // OnExpanded.
  root->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
}

QTreeWidgetItem* FolderTree::AddFolder(QTreeWidgetItem* parent, const QString& name, const std::string& path) {
  auto* item = new QTreeWidgetItem(parent, QStringList{name});
  item->setData(0, kPathRole, QString::fromStdString(path));
  item->setIcon(0, QFileIconProvider().icon(QFileIconProvider::Folder));
  // The arrow reflects the disk when the item is made, but no children exist until the item is
  // expanded.
  item->setChildIndicatorPolicy(HasSubfolders(path) ? QTreeWidgetItem::ShowIndicator
                                                    : QTreeWidgetItem::DontShowIndicator);
  return item;
}

void FolderTree::FillRoots(QTreeWidgetItem* root) {
  // Old children are deleted on every expansion, so reopening an item rereads the disk and shows
  // folders added or removed since.
  qDeleteAll(root->takeChildren());
  for (const FolderRoot& r : roots_) AddFolder(root, r.name, r.path);
}

void FolderTree::FillSubfolders(QTreeWidgetItem* item) {
  qDeleteAll(item->takeChildren());
  const QString path = QString::fromStdString(ItemPath(item));
  // An unreadable folder simply lists nothing.
  QStringList names = QDir(path).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
  for (const QString& name : names) AddFolder(item, name, ItemPath(item) + name.toStdString() + "/");
}

void FolderTree::OnExpanded(QTreeWidgetItem* item) {
  if (item == rootItem())
    FillRoots(item);
  else
    FillSubfolders(item);
}

void FolderTree::OnSelectionChanged() {
  // While Open moves the current item, selectedPath_ keeps the full path it was given, even where
  // the walk stopped at a shallower folder.
  if (walking_) return;
  const QList<QTreeWidgetItem*> selected = selectedItems();
  if (selected.isEmpty() || selected[0] == rootItem()) return;  // the computer is no folder
  QTreeWidgetItem* item = selected[0];
  selectedPath_ = ItemPath(item);
  const bool has = HasSubfolders(selectedPath_);
  // A folder whose subfolders have since disappeared loses its arrow and its stale children.
  if (!has) {
    item->setExpanded(false);
    qDeleteAll(item->takeChildren());
  }
  item->setChildIndicatorPolicy(has ? QTreeWidgetItem::ShowIndicator : QTreeWidgetItem::DontShowIndicator);
}

void FolderTree::Open(const std::string& path) {
  walking_ = true;
  selectedPath_ = WithSlash(path);
  Reset();
  QTreeWidgetItem* root = rootItem();
  // Expanding fires itemExpanded, which fills the roots; the matching below needs those children.
  root->setExpanded(true);
  // The root whose path is the longest prefix of the target is where the walk starts.
  QTreeWidgetItem* at = nullptr;
  size_t best = 0;
  for (int i = 0; i < root->childCount(); ++i) {
    const std::string p = ItemPath(root->child(i));
    // With roots "/" and "/mnt/usb/" and target "/mnt/usb/clips/", both are prefixes and the
    // longer "/mnt/usb/" wins, leaving "clips/" to walk.
    if (selectedPath_.compare(0, p.size(), p) == 0 && p.size() > best) {
      best = p.size();
      at = root->child(i);
    }
  }
  if (at) {
    std::string rest = selectedPath_.substr(best);
    for (;;) {
      const size_t slash = rest.find('/');
      // The walk ends when no slash remains or at a doubled slash, which would name an empty
      // folder.
      if (slash == std::string::npos || slash == 0) break;
      const std::string next = ItemPath(at) + rest.substr(0, slash + 1);
      rest.erase(0, slash + 1);
      // Expanding fills this folder's children from disk before they are searched for the next
      // step.
      at->setExpanded(true);
      QTreeWidgetItem* found = nullptr;
      for (int i = 0; i < at->childCount() && !found; ++i)
        if (ItemPath(at->child(i)) == next) found = at->child(i);
      if (!found) break;  // the rest no longer exists: stop at the deepest folder found
      at = found;
    }
    // The folder reached is expanded as well, so its subfolders are visible when the dialog opens.
    at->setExpanded(true);
    setCurrentItem(at);
    scrollToItem(at);
  }
  walking_ = false;
}

CDirectoryChooser::CDirectoryChooser(const std::string& current, std::vector<FolderRoot> roots, QWidget* parent)
    : QDialog(parent) {
  setWindowTitle("Set Capture Directory");
  setModal(true);
  tree_ = new FolderTree(std::move(roots), this);
  auto* set = new ui::CHoverIconButton("Set", this);
  set->SetIcons(res::kIconOk, res::kIconIdle);
  auto* cancel = new ui::CHoverIconButton("Cancel", this);
  cancel->SetIcons(res::kIconCancel, res::kIconIdle);
  set_ = set;
  cancel_ = cancel;

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(set);
  buttons->addWidget(cancel);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(tree_, 1);
  layout->addLayout(buttons);
  resize(360, 420);

  // Until the user selects something, the Set button returns the given start path with a trailing
  // slash.
  tree_->Open(current);
  connect(set, &QPushButton::clicked, this, [this] {
    chosen_ = tree_->SelectedPath();
    // Cancel leaves chosen_ unset.
    accept();
  });
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

// Maps the chooser's control ids to their widgets; an unknown id gives null.
QWidget* CDirectoryChooser::control(int id) const {
  switch (id) {
    case ids::kSet: return set_;
    case ids::kCancel: return cancel_;
    case ids::kTree: return tree_;
    default: return nullptr;
  }
}

}  // namespace vigilorix::dialogs
