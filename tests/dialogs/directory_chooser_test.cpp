/*
 * Tests CDirectoryChooser and its FolderTree on a scratch tree made for each process under the
 * temp directory. In it, cap holds day1 (with morning below it), Day2 and a plain file, next to an
 * empty folder. The chooser gets two roots, the file-system root and "Test" for the scratch
 * folder. It opens at a starting path by walking down from a root, lists folders only, and reads a
 * folder's children only when needed. Returned paths end in "/".
 */
#include <gtest/gtest.h>

#include <QPushButton>
#include <QTest>

#include <filesystem>
#include <fstream>

#include "dialogs/directory_chooser.h"

namespace vigilorix::dialogs {
namespace {

namespace fs = std::filesystem;

class DirectoryChooserTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The pid keeps test processes that run at the same time apart.
    base_ = fs::temp_directory_path() / ("vigilorix-chooser-" + std::to_string(getpid()));
    fs::create_directories(base_ / "cap" / "day1" / "morning");
    fs::create_directories(base_ / "cap" / "Day2");
    fs::create_directories(base_ / "empty");
    // A plain file inside cap that must not appear among the folders.
    std::ofstream(base_ / "cap" / "not-a-folder.mpg") << "x";
  }
  void TearDown() override { fs::remove_all(base_); }

  std::string Base() const { return base_.string() + "/"; }
  // Each root pairs a display name with a path; both paths end in "/".
  std::vector<FolderRoot> Roots() const { return {{"/", "/"}, {"Test", Base()}}; }

  static QStringList Children(QTreeWidgetItem* item) {
    QStringList names;
    for (int i = 0; i < item->childCount(); ++i) names << item->child(i)->text(0);
    return names;
  }

  fs::path base_;
};

TEST_F(DirectoryChooserTest, OpenedAtTheFileSystemRootShowsTheRootsWithItSelected) {
  CDirectoryChooser chooser("/", Roots());
  FolderTree* tree = chooser.tree();
  QTreeWidgetItem* root = tree->rootItem();
  EXPECT_TRUE(root->isExpanded());
  EXPECT_EQ(Children(root), (QStringList{"/", "Test"}));
  // Opening at "/" selects and expands the first root.
  ASSERT_EQ(tree->currentItem(), root->child(0));
  EXPECT_TRUE(root->child(0)->isExpanded());
  EXPECT_EQ(tree->SelectedPath(), "/");
  // Nothing below "Test" is read until it is opened.
  EXPECT_EQ(root->child(1)->childCount(), 0);
  EXPECT_EQ(root->child(1)->childIndicatorPolicy(), QTreeWidgetItem::ShowIndicator);
}

TEST_F(DirectoryChooserTest, OpeningWalksDownToTheFolderAndListsOnlyFolders) {
  CDirectoryChooser chooser(Base() + "cap/day1", Roots());
  FolderTree* tree = chooser.tree();
  ASSERT_NE(tree->currentItem(), nullptr);
  // ItemPath gives the walked folder with a trailing slash.
  EXPECT_EQ(FolderTree::ItemPath(tree->currentItem()), Base() + "cap/day1/");
  EXPECT_EQ(tree->SelectedPath(), Base() + "cap/day1/");
  EXPECT_EQ(Children(tree->currentItem()->parent()), (QStringList{"day1", "Day2"}));
  EXPECT_EQ(Children(tree->currentItem()), QStringList{"morning"});
}

TEST_F(DirectoryChooserTest, AMissingPartStopsTheWalkAndKeepsTheInitialPath) {
  // The walk stops at cap/, the last part that exists, while SelectedPath still returns the full
  // initial path.
  CDirectoryChooser chooser(Base() + "cap/gone/deeper/", Roots());
  EXPECT_EQ(FolderTree::ItemPath(chooser.tree()->currentItem()), Base() + "cap/");
  EXPECT_EQ(chooser.tree()->SelectedPath(), Base() + "cap/gone/deeper/");
}

TEST_F(DirectoryChooserTest, AFolderWithoutSubfoldersLosesItsExpandButtonOnceSelected) {
  CDirectoryChooser chooser(Base() + "cap/", Roots());
  FolderTree* tree = chooser.tree();
  QTreeWidgetItem* day2 = tree->currentItem()->child(1);
  ASSERT_EQ(day2->text(0), "Day2");
  EXPECT_EQ(day2->childIndicatorPolicy(), QTreeWidgetItem::DontShowIndicator);
  // A folder emptied after it was listed.
  QTreeWidgetItem* day1 = tree->currentItem()->child(0);
  EXPECT_EQ(day1->childIndicatorPolicy(), QTreeWidgetItem::ShowIndicator);
  fs::remove_all(base_ / "cap" / "day1" / "morning");
  tree->setCurrentItem(day1);
  // Selecting day1 again re-reads it and drops the expand button, since it no longer has
  // subfolders.
  EXPECT_EQ(day1->childIndicatorPolicy(), QTreeWidgetItem::DontShowIndicator);
  EXPECT_EQ(tree->SelectedPath(), Base() + "cap/day1/");
}

TEST_F(DirectoryChooserTest, SetStoresTheSelectedFolderButTheComputerItemKeepsThePreviousOne) {
  CDirectoryChooser chooser(Base() + "cap/", Roots());
  chooser.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&chooser));
  FolderTree* tree = chooser.tree();
  tree->setCurrentItem(tree->currentItem()->child(1));
  // Moving the selection to the computer item leaves the chosen path at Day2, so Set stores that.
  tree->setCurrentItem(tree->rootItem());
  QTest::mouseClick(chooser.control(chooser_ids::kSet), Qt::LeftButton);
  EXPECT_EQ(chooser.result(), QDialog::Accepted);
  EXPECT_EQ(chooser.chosen(), Base() + "cap/Day2/");
}

TEST_F(DirectoryChooserTest, DefaultRootsStartWithTheFileSystemRootAndEndInSlashes) {
  const std::vector<FolderRoot> roots = DefaultFolderRoots();
  ASSERT_FALSE(roots.empty());
  EXPECT_EQ(roots[0].path, "/");
  for (const FolderRoot& r : roots) EXPECT_EQ(r.path.back(), '/') << r.path;
}

}  // namespace
}  // namespace vigilorix::dialogs
