// The file panel driven as a user would: real catalogue on SQLite, real
// recordings from our encoder, real views, message boxes answered by clicks.
#include "ui/file_panel.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QListView>
#include <QMimeData>
#include <QSignalSpy>
#include <QTimer>
#include <QTreeView>
#include <QtTest/QTest>
#include <filesystem>

#include "control/catalogue.h"
#include "control/file_drop.h"
#include "platform/registry_sqlite.h"
#include "support/test_support.h"
#include "ui/window_test_support.h"

namespace vigilorix::ui {
namespace {

using test::TempDir;
namespace fs = std::filesystem;

// Each test gets its own directory, SQLite registry, catalogue and panel.
class FilePanelTest : public ::testing::Test {
 protected:
  // Three recordings a (red), b (green), c (blue) entered in that order.
  void MakeThree() {
    std::string why;
    ASSERT_TRUE(test::MakeRecording(dir / "A.mpg", 81, 90, 240, &why)) << why;
    ASSERT_TRUE(test::MakeRecording(dir / "b.mpg", 145, 54, 34, &why)) << why;
    ASSERT_TRUE(test::MakeRecording(dir / "c.mpg", 41, 240, 110, &why)) << why;
    // Entries go in as A, b, c; the report view's newest-first order depends on this.
    for (const char* name : {"A.mpg", "b.mpg", "c.mpg"}) ASSERT_TRUE(catalogue.AddCatalogueEntry(dir / name));
  }
  void Refresh() {
    panel.RefreshFileList();
    // Thumbnails are still pending after RefreshFileList returns, so the tests wait until none are
    // left before reading rows or images.
    ASSERT_TRUE(test::WaitUntil([this] { return !panel.thumbnailsPending(); }));
  }
  QStringList Labels(QAbstractItemModel* model) {
    QStringList labels;
    for (int r = 0; r < model->rowCount(); ++r) labels << model->index(r, 0).data().toString();
    return labels;
  }
  // Whole rows are selected in whichever view is current, so the same helper serves the icon and
  // report views.
  void Select(std::initializer_list<int> rows) {
    QAbstractItemView* view = panel.currentView();
    view->clearSelection();
    for (int row : rows)
      view->selectionModel()->select(view->model()->index(row, 0),
                                     QItemSelectionModel::Select | QItemSelectionModel::Rows);
  }
  // Returns full paths as the catalogue stores them, in entry order.
  std::vector<std::string> Entries() { return catalogue.ListCatalogueEntries(); }

  // Members are built top to bottom and destroyed in reverse: the registry file lies in dir, and
  // the panel goes before the catalogue it holds.
  TempDir dir;
  platform::SqliteRegistry registry{dir / "r.sqlite3"};
  control::Catalogue catalogue{registry};
  FilePanel panel{catalogue};
};

TEST_F(FilePanelTest, RecordingsGetThumbnailsAndASnapshotGetsNoItem) {
  MakeThree();
  ASSERT_TRUE(test::WriteText(dir / "Dec01_101010.jpg", "\xFF\xD8 not a recording"));
  ASSERT_TRUE(catalogue.AddCatalogueEntry(dir / "Dec01_101010.jpg"));
  Refresh();
  FileListModel* model = panel.model();
  // Labels are the file names in lower case without extension, so "A.mpg" shows as "a", and the
  // snapshot has no row.
  EXPECT_EQ(Labels(model), (QStringList{"a", "b", "c"}));
  // The snapshot's entry stays in the catalogue even without an item.
  EXPECT_EQ(Entries().size(), 4u);
  const int expected[3][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
  for (int row = 0; row < 3; ++row) {
    const QImage thumb = model->index(row, 0).data(Qt::DecorationRole).value<QImage>();
    // Each thumbnail is 60 by 50, so (30, 25) is its centre pixel.
    ASSERT_EQ(thumb.size(), QSize(60, 50));
    ASSERT_TRUE(model->index(row, 0).data(FileListModel::kHasThumbnailRole).toBool());
    const QColor c = thumb.pixelColor(30, 25);
    // A tolerance of 40 per channel allows for encoding losses.
    EXPECT_NEAR(c.red(), expected[row][0], 40) << row;
    EXPECT_NEAR(c.green(), expected[row][1], 40) << row;
    EXPECT_NEAR(c.blue(), expected[row][2], 40) << row;
  }
  // The hidden full-file column keeps the path's own case.
  EXPECT_EQ(model->index(0, FileListModel::kFullFileColumn).data().toString(), QString::fromStdString(dir / "A.mpg"));
}

TEST_F(FilePanelTest, AFileRemovedOutsideDisappearsAtTheNextRefresh) {
  MakeThree();
  Refresh();
  ASSERT_EQ(panel.model()->rowCount(), 3);
  fs::remove(dir / "b.mpg");
  EXPECT_EQ(panel.model()->rowCount(), 3);  // nothing watches the disk between refreshes
  Refresh();
  EXPECT_EQ(Labels(panel.model()), (QStringList{"a", "c"}));
  // The refresh also drops the missing file's catalogue entry.
  EXPECT_EQ(Entries(), (std::vector<std::string>{dir / "A.mpg", dir / "c.mpg"}));
}

TEST_F(FilePanelTest, ReportViewListsNewestFirstWithAHiddenFullFileColumn) {
  MakeThree();
  Refresh();
  QTreeView* report = panel.reportView();
  // The report view lists newest first, the reverse of entry order, while the icon model lists a,
  // b, c.
  EXPECT_EQ(Labels(report->model()), (QStringList{"c", "b", "a"}));
  EXPECT_EQ(report->model()->headerData(0, Qt::Horizontal).toString(), "File");
  EXPECT_EQ(report->model()->headerData(1, Qt::Horizontal).toString(), "FullFile");
  EXPECT_TRUE(report->isColumnHidden(1));

  Select({0});  // icon view: "a"
  panel.ToggleView();
  ASSERT_TRUE(panel.reportViewShown());
  // Toggling keeps the selection: "a" is row 2 in the report view and is still the selected path.
  EXPECT_EQ(panel.SelectedPaths(), QStringList{QString::fromStdString(dir / "A.mpg")});
  panel.ToggleView();
  EXPECT_FALSE(panel.reportViewShown());
}

TEST_F(FilePanelTest, DeletingThreeAnsweredYesNoYesRemovesTheFirstAndThird) {
  MakeThree();
  Refresh();
  Select({0, 1, 2});
  // One answer per message box, in the order the boxes appear.
  test::MessageBoxAnswers answers({"Yes", "No", "Yes"});
  panel.DeleteSelected();
  ASSERT_TRUE(answers.allAnswered());
  EXPECT_EQ(answers.titles(), QStringList(3, "File delete verification"));
  // The prompt holds two spaces before the quoted name.
  EXPECT_EQ(answers.texts(),
            (QStringList{"Are you sure you want to delete  \"a\"?", "Are you sure you want to delete  \"b\"?",
                         "Are you sure you want to delete  \"c\"?"}));
  EXPECT_FALSE(fs::exists(dir / "A.mpg"));
  EXPECT_TRUE(fs::exists(dir / "b.mpg"));
  EXPECT_FALSE(fs::exists(dir / "c.mpg"));
  EXPECT_EQ(Entries(), std::vector<std::string>{dir / "b.mpg"});
  // Deleting starts a new round of thumbnails, so the model is read only after it settles.
  ASSERT_TRUE(test::WaitUntil([this] { return !panel.thumbnailsPending(); }));
  EXPECT_EQ(Labels(panel.model()), QStringList{"b"});
}

TEST_F(FilePanelTest, DeleteKeyAsksAndF1AsksForHelp) {
  MakeThree();
  Refresh();
  Select({1});
  QSignalSpy help(&panel, &FilePanel::helpRequested);
  {
    test::MessageBoxAnswers answers({"No"});
    // The Delete key asks the same question; answering No keeps both the file and its entry.
    QTest::keyClick(panel.iconView(), Qt::Key_Delete);
    EXPECT_TRUE(answers.allAnswered());
  }
  EXPECT_TRUE(fs::exists(dir / "b.mpg"));
  EXPECT_EQ(Entries().size(), 3u);
  QTest::keyClick(panel.iconView(), Qt::Key_F1);
  EXPECT_EQ(help.count(), 1);
}

TEST_F(FilePanelTest, ContextMenuRulesFollowTheSelection) {
  MakeThree();
  Refresh();
  struct Case {
    std::initializer_list<int> rows;
    bool play, mail, del;
  } cases[] = {{{}, false, false, false}, {{1}, true, true, true}, {{0, 2}, false, false, true}};
  for (const auto& c : cases) {
    Select(c.rows);
    const QList<QAction*> actions = panel.PrepareContextMenu()->actions();
    ASSERT_EQ(actions.size(), 4);
    EXPECT_EQ(actions[0]->text(), "Play");
    EXPECT_EQ(actions[1]->text(), "Send mail");
    EXPECT_TRUE(actions[2]->isSeparator());
    EXPECT_EQ(actions[3]->text(), "Delete  (Del)");
    EXPECT_EQ(actions[0]->isEnabled(), c.play);
    EXPECT_EQ(actions[1]->isEnabled(), c.mail);
    EXPECT_EQ(actions[3]->isEnabled(), c.del);
  }
}

TEST_F(FilePanelTest, RightClickInTheListShowsTheMenu) {
  MakeThree();
  Refresh();
  // Shown and sized so the viewport has a place on screen for the menu.
  panel.resize(107, 239);
  panel.show();
  Select({0, 1});
  bool shown = false;
  QStringList enabled;
  // The timer is set before the event because the menu runs until it is closed; the callback
  // records the enabled actions and closes the menu so sendEvent returns.
  QTimer::singleShot(50, [&] {
    if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
      shown = true;
      for (QAction* a : menu->actions())
        if (!a->isSeparator() && a->isEnabled()) enabled << a->text();
      menu->close();
    }
  });
  QWidget* viewport = panel.iconView()->viewport();
  QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(10, 10), viewport->mapToGlobal(QPoint(10, 10)));
  QApplication::sendEvent(viewport, &event);
  EXPECT_TRUE(shown);
  // Two rows are selected, so only Delete is enabled, as in the two-row case above.
  EXPECT_EQ(enabled, QStringList{"Delete  (Del)"});
}

TEST_F(FilePanelTest, MailAndPlayNeedExactlyOneSelectedFile) {
  MakeThree();
  Refresh();
  QSignalSpy mail(&panel, &FilePanel::mailRequested);
  QList<QUrl> opened;
  // Play hands its URL to this opener, which records it and reports success.
  panel.SetOpener([&](const QUrl& url) {
    opened << url;
    return true;
  });
  // Neither an empty selection nor two rows lets mail or play do anything.
  for (auto rows : {std::initializer_list<int>{}, std::initializer_list<int>{0, 2}}) {
    Select(rows);
    panel.RequestMail();
    panel.Play();
  }
  EXPECT_EQ(mail.count(), 0);
  EXPECT_TRUE(opened.isEmpty());
  Select({2});
  panel.RequestMail();
  panel.Play();
  ASSERT_EQ(mail.count(), 1);
  // The first argument of mailRequested is the full path of the file.
  EXPECT_EQ(mail.front().front().toString(), QString::fromStdString(dir / "c.mpg"));
  EXPECT_EQ(opened, QList<QUrl>{QUrl::fromLocalFile(QString::fromStdString(dir / "c.mpg"))});
}

TEST_F(FilePanelTest, ClickingAFileThatIsGoneSaysSoAndForgetsIt) {
  MakeThree();
  Refresh();
  panel.resize(107, 239);
  panel.show();
  fs::remove(dir / "A.mpg");
  QListView* view = panel.iconView();
  // Row 0 is "a", whose file was just removed.
  const QRect first = view->visualRect(view->model()->index(0, 0));
  test::MessageBoxAnswers answers({"OK"});
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, first.center());
  ASSERT_TRUE(answers.allAnswered());
  EXPECT_EQ(answers.texts(), QStringList{"This file does not exist!"});
  // Clicking forgets the missing file's entry and keeps the other two.
  EXPECT_EQ(Entries(), (std::vector<std::string>{dir / "b.mpg", dir / "c.mpg"}));
}

// Sends a drag-enter and, when accepted, a drop with the given files.
bool DropOnto(QWidget* window, QMimeData* mime, Qt::DropActions offered = Qt::CopyAction | Qt::MoveAction) {
  // As in a real drag, the drop is sent only when the drag-enter is accepted.
  QDragEnterEvent enter(QPoint(5, 5), offered, mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(window, &enter);
  if (!enter.isAccepted()) return false;
  QDropEvent drop(QPointF(5, 5), offered, mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(window, &drop);
  return drop.isAccepted();
}

// The caller owns the returned data; the tests hold it in a unique_ptr.
QMimeData* UriList(const std::vector<std::string>& paths) {
  auto* mime = new QMimeData;
  QList<QUrl> urls;
  for (const auto& p : paths) urls << QUrl::fromLocalFile(QString::fromStdString(p));
  mime->setUrls(urls);
  return mime;
}

TEST_F(FilePanelTest, DropsAreFilteredByExtensionAndOnlyMpgIsEntered) {
  QWidget window;
  new FileDropTarget(&window, &panel);
  QSignalSpy changed(&panel, &FilePanel::catalogueChanged);

  // One .avi among the files refuses the whole drop, so nothing is entered.
  std::unique_ptr<QMimeData> withAvi(UriList({"/v/x.mpg", "/v/c.avi"}));
  EXPECT_FALSE(DropOnto(&window, withAvi.get()));
  EXPECT_TRUE(Entries().empty());

  // The upper-case .MPG is entered and the .mpeg is not, yet the drop is accepted and
  // catalogueChanged fires once.
  std::unique_ptr<QMimeData> good(UriList({"/v/a.MPG", "/v/b.mpeg"}));
  EXPECT_TRUE(DropOnto(&window, good.get()));
  EXPECT_EQ(Entries(), std::vector<std::string>{"/v/a.MPG"});
  EXPECT_EQ(changed.count(), 1);

  // Our own format from another window of the program.
  auto block = control::EncodeDropFiles({"/w/d.mpg"});
  std::unique_ptr<QMimeData> own(new QMimeData);
  own->setData(kVigilorixFilesMime,
               QByteArray(reinterpret_cast<const char*>(block.data()), static_cast<qsizetype>(block.size())));
  EXPECT_TRUE(DropOnto(&window, own.get()));
  EXPECT_EQ(Entries(), (std::vector<std::string>{"/v/a.MPG", "/w/d.mpg"}));

  std::unique_ptr<QMimeData> remote(new QMimeData);
  // A remote URL is not a local file and is refused.
  remote->setUrls({QUrl("https://example.invalid/e.mpg")});
  EXPECT_FALSE(DropOnto(&window, remote.get()));
}

TEST_F(FilePanelTest, DropFromOutsideIsNeverReportedAsAMove) {
  QWidget window;
  new FileDropTarget(&window, &panel);
  std::unique_ptr<QMimeData> mime(UriList({"/v/a.mpg"}));
  QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction | Qt::MoveAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&window, &enter);
  ASSERT_TRUE(enter.isAccepted());
  EXPECT_EQ(enter.dropAction(), Qt::MoveAction);  // what the cursor offers
  QDropEvent drop(QPointF(5, 5), Qt::CopyAction | Qt::MoveAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&window, &drop);
  EXPECT_EQ(drop.dropAction(), Qt::CopyAction);  // the source keeps its file
}

TEST_F(FilePanelTest, OfferedActionFollowsTheKeys) {
  // Only Control with the left button offers a copy; Alt, or Control with the right button, keeps
  // the move.
  EXPECT_EQ(panel.OfferedAction(Qt::NoModifier, Qt::LeftButton), Qt::MoveAction);
  EXPECT_EQ(panel.OfferedAction(Qt::ControlModifier, Qt::LeftButton), Qt::CopyAction);
  EXPECT_EQ(panel.OfferedAction(Qt::AltModifier, Qt::LeftButton), Qt::MoveAction);
  EXPECT_EQ(panel.OfferedAction(Qt::ControlModifier, Qt::RightButton), Qt::MoveAction);
}

TEST_F(FilePanelTest, DraggedFilesTravelInBothFormatsAndAMoveTakesThemOffTheList) {
  MakeThree();
  Refresh();
  FileListModel* model = panel.model();
  // Rows 0 and 2 go out both as the program's own block and as URLs, in row order.
  std::unique_ptr<QMimeData> mime(model->mimeData({model->index(0, 0), model->index(2, 0)}));
  ASSERT_TRUE(mime);
  const QByteArray block = mime->data(kVigilorixFilesMime);
  auto paths = control::DecodeDropFiles(
      std::span(reinterpret_cast<const uint8_t*>(block.constData()), static_cast<size_t>(block.size())));
  ASSERT_TRUE(paths);
  EXPECT_EQ(*paths, (std::vector<std::string>{dir / "A.mpg", dir / "c.mpg"}));
  EXPECT_EQ(mime->urls(), (QList<QUrl>{QUrl::fromLocalFile(QString::fromStdString(dir / "A.mpg")),
                                       QUrl::fromLocalFile(QString::fromStdString(dir / "c.mpg"))}));

  const QStringList dragged{QString::fromStdString(dir / "A.mpg"), QString::fromStdString(dir / "c.mpg")};
  // Copy and Ignore leave the catalogue alone; only Move removes the dragged entries.
  panel.FinishDragOut(dragged, Qt::CopyAction);
  EXPECT_EQ(Entries().size(), 3u);
  panel.FinishDragOut(dragged, Qt::IgnoreAction);
  EXPECT_EQ(Entries().size(), 3u);
  panel.FinishDragOut(dragged, Qt::MoveAction);
  EXPECT_EQ(Entries(), std::vector<std::string>{dir / "b.mpg"});
  EXPECT_TRUE(fs::exists(dir / "A.mpg"));  // the files stay where they are
}

}  // namespace
}  // namespace vigilorix::ui
