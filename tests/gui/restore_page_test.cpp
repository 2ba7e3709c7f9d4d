/*
 * Tests the Restore page: the listing of archives in the destination folder, its context menu,
 * restoring under each overwrite mode, and the run-history chart. RestorePageTest makes two
 * archives by starting two backups from the toolbar and then switching to the Restore page. It
 * finds menu actions by text through nested submenus and selects listing rows by clicking cell
 * centres, so the view's own selection handling runs.
 */
#include "gui/restore_page.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QRadioButton>
#include <QTableView>

#include "gui/run_history_view.h"
#include "gui/text_grid_model.h"
#include "gui/window_fixture.h"

namespace kzb::gui {
namespace {

using app::runs_test::ProjectSetup;

class RestorePageTest : public WindowTest {
 protected:
  // A window with two archives of Docs (Docs2.zip and Docs3.zip) on the Restore page.
  MainWindow& OpenWithArchives() {
    MainWindow& w = Open({ProjectSetup{}});
    Click("SpStart");
    // Two starts give Docs2.zip and Docs3.zip; clearing the records drops their messages, so each
    // test sees only its own.
    Click("SpStart");
    ui_.ClearRecords();
    w.Pages()->setCurrentIndex(1);
    return w;
  }
  RestorePage* Page() { return window_->Restore(); }
  QStringList ListedNames() {
    QStringList names;
    for (const QStringList& row : Page()->ListingModel()->Rows()) names << row[0];
    return names;
  }
  // Searches submenus depth first and returns the first action with exactly this text, or nullptr
  // when none matches.
  QAction* MenuItem(QMenu* menu, const QString& text) {
    for (QAction* a : menu->actions()) {
      if (a->text() == text) return a;
      if (a->menu() != nullptr) {
        if (QAction* inner = MenuItem(a->menu(), text)) return inner;
      }
    }
    return nullptr;
  }
  void Select(int row, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTableView* listing = Page()->Listing();
    const QRect cell = listing->visualRect(Page()->ListingModel()->index(row, 0));
    // Modifiers such as Shift are passed with the click, so a range can be selected.
    QTest::mouseClick(listing->viewport(), Qt::LeftButton, modifiers, cell.center());
  }
};

TEST_F(RestorePageTest, ListingShowsTheDestinationSortedWithTheFirstArchivesEntries) {
  MainWindow& w = OpenWithArchives();
  EXPECT_EQ(w.App().ActivePage(), app::MainPage::kRestore);
  EXPECT_EQ(Child<QLineEdit>("DirectoryView")->text().toStdString(), DestDir());
  EXPECT_EQ(ListedNames(), (QStringList{"Docs2.zip", "Docs3.zip"}));  // by date, ascending
  EXPECT_EQ(Page()->ZipNumberLabel()->text(), "(Total 2 files)");
  // FileNumberLabel counts the entries of the archive shown, two here.
  EXPECT_EQ(Page()->FileNumberLabel()->text(), "(Total 2 files)");
  EXPECT_EQ(Page()->EntriesModel()->headerData(2, Qt::Horizontal, Qt::DisplayRole).toString(), "Path");
  QStringList entry_names;
  for (const QStringList& row : Page()->EntriesModel()->Rows()) entry_names << row[0];
  EXPECT_TRUE(entry_names.contains("b.txt"));

  QAction* by_name = MenuItem(Page()->ListingMenu(), "By name");
  QAction* descending = MenuItem(Page()->ListingMenu(), "Descending");
  ASSERT_NE(by_name, nullptr);
  by_name->trigger();
  descending->trigger();
  EXPECT_EQ(ListedNames(), (QStringList{"Docs3.zip", "Docs2.zip"}));
  EXPECT_TRUE(descending->isChecked());
  EXPECT_EQ(w.App().Settings().sort_field, app::SortField::kName);
  // After re-sorting by name, descending, the current archive is the new first row, Docs3.zip.
  EXPECT_EQ(w.Runs().Browser().CurrentName(), "Docs3.zip");

  Select(1);
  EXPECT_EQ(w.Runs().Browser().CurrentName(), "Docs2.zip");
}

TEST_F(RestorePageTest, EmptyFolderHidesTheFileItemsOfTheMenu) {
  Open({ProjectSetup{}});
  window_->Pages()->setCurrentIndex(1);
  EXPECT_EQ(Page()->ZipNumberLabel()->text(), "(Total 0 files)");
  EXPECT_EQ(Page()->ListingModel()->rowCount(), 1);  // one blank row
  Page()->PrepareMenu();
  // With no archive listed, PrepareMenu hides the file items while the sort submenu stays visible.
  EXPECT_FALSE(MenuItem(Page()->ListingMenu(), "Open Zip File")->isVisible());
  EXPECT_TRUE(MenuItem(Page()->ListingMenu(), "Files Sort")->isVisible());
  ui_.ClearRecords();
  Click("SpRestore");
  EXPECT_EQ(ui_.ModalTexts(), std::vector<std::string>{"No Zip file to restore!"});
}

TEST_F(RestorePageTest, RestoreHonoursEachOverwriteMode) {
  OpenWithArchives();
  const std::string target = dir_ / "out/";
  ASSERT_TRUE(platform::ForceDirectories(target));
  auto* dest = Child<QLineEdit>("DirectoryRestore");
  dest->setText(QString::fromStdString(target));
  Toggle(Child<QCheckBox>("CheckBoxUseFolder"));  // every entry at the top
  struct Case {
    const char* radio;
    int answer;  // -1: no question expected, 0 No, 1 Yes
    bool overwritten;
  } cases[] = {{"RadioNever", -1, false}, {"RadioAlways", -1, true}, {"RadioPrompt", 0, false},
               {"RadioPrompt", 1, true},  {"RadioNewer", -1, false}, {"RadioOlder", -1, true}};
  // Each case restores over an a.txt newer than the archived copy: Never and Newer keep it, Always
  // and Older replace it, and Prompt follows the answer.
  for (const Case& c : cases) {
    (void)platform::DeleteFile(target + "b.txt");  // restored by an earlier case, or not there yet
    test::WriteFileText(target + "a.txt", "kept\n");
    // The file on disk is newer than the archived one.
    ASSERT_TRUE(platform::SetFileTime(target + "a.txt", platform::DateTime::Now().AddDays(1)));
    Toggle(Child<QRadioButton>(c.radio));
    // The first question is the summary before the restore; a Prompt case gets a second one, for
    // a.txt.
    ui_.QueueYesNo(true);  // the summary question
    if (c.answer >= 0) ui_.QueueYesNo(c.answer == 1);
    ui_.ClearRecords();
    Click("SpRestore");
    ASSERT_FALSE(ui_.Questions().empty());
    EXPECT_NE(ui_.Questions()[0].find("Use original folder: 'No'"), std::string::npos);
    EXPECT_EQ(ui_.Questions().size(), c.answer >= 0 ? 2u : 1u) << c.radio;
    // a.txt holds "alpha" only when it was overwritten from the archive.
    EXPECT_EQ(test::ReadFileText(target + "a.txt") == "alpha\n", c.overwritten) << c.radio << " " << c.answer;
    // b.txt is removed before each case, so every mode restores it.
    EXPECT_TRUE(platform::FileExists(target + "b.txt"));
    EXPECT_EQ(ui_.Messages().back().text.rfind("Restore Files Succeeds!", 0), 0u);
    EXPECT_EQ(window_->Log()->Model()->Text(0, 1), "Restore");
  }
}

TEST_F(RestorePageTest, ListingMenuOpensCopiesAndDeletes) {
  MainWindow& w = OpenWithArchives();
  Select(0);
  // The double click is emitted directly on row 0's index; opened_ records the full path of
  // Docs2.zip.
  emit Page()->Listing()->doubleClicked(Page()->ListingModel()->index(0, 0));
  ASSERT_EQ(opened_.size(), 1u);
  EXPECT_EQ(opened_[0], DestDir() + "Docs2.zip");

  const std::string copies = dir_ / "copies/";
  ASSERT_TRUE(platform::ForceDirectories(copies));
  ui_.QueueFolder(copies);
  MenuItem(Page()->ListingMenu(), "Copy the Zip File to...")->trigger();
  EXPECT_TRUE(platform::FileExists(copies + "Docs2.zip"));
  EXPECT_EQ(ui_.DialogCaptions().back(), "Copy 'Docs2.zip' to destination folder");

  Select(0);
  Select(1, Qt::ShiftModifier);
  // Shift-clicking row 1 after row 0 selects the range 0 to 1.
  EXPECT_EQ(w.Runs().Browser().SelectionTop(), 0);
  EXPECT_EQ(w.Runs().Browser().SelectionBottom(), 1);
  ui_.QueueYesNo(false);
  MenuItem(Page()->ListingMenu(), "Delete Zip Files Selected")->trigger();
  EXPECT_EQ(ui_.Questions().back(), "Do you want to delete the 2 files ");
  // Refusing the question keeps both archives in the listing.
  EXPECT_EQ(ListedNames().size(), 2);
  Select(0);
  Select(1, Qt::ShiftModifier);
  ui_.QueueYesNo(true);
  MenuItem(Page()->ListingMenu(), "Delete Zip Files Selected")->trigger();
  EXPECT_FALSE(platform::FileExists(DestDir() + "Docs2.zip"));
  EXPECT_FALSE(platform::FileExists(DestDir() + "Docs3.zip"));
  // The confirmed delete removes both files and the count falls to 0.
  EXPECT_EQ(Page()->ZipNumberLabel()->text(), "(Total 0 files)");
}

// The history chart holds one bar per run, the window's own runs included, coloured by result; a click
// on a bar whose archive is still there selects that archive in the listing, in its own folder if need be.
TEST_F(RestorePageTest, HistoryBarsShowTheRunsAndAClickSelectsTheirArchive) {
  MainWindow& w = OpenWithArchives();  // two runs of the window: Docs2.zip and Docs3.zip
  ASSERT_TRUE(platform::ForceDirectories(dir_ / "elsewhere"));
  const std::string elsewhere = dir_ / "elsewhere/Docs1.zip";
  ASSERT_TRUE(platform::CopyFile(DestDir() + "Docs2.zip", elsewhere, false));
  const std::time_t now = w.App().GetClock().Now().ToUnixTime();  // the window's own clock
  w.App().UpdateRunRecord("Docs", [&](app::RunRecord& record) {
    // The three added runs are 5, 3 and 2 days old; only the successful one names an archive, the
    // copy in elsewhere/.
    record.AddToHistory({now - 5 * 86400, 30, app::RunResult::kSucceeded, 900, elsewhere});
    record.AddToHistory({now - 3 * 86400, 4, app::RunResult::kFailed, 0, ""});
    record.AddToHistory({now - 2 * 86400, 9, app::RunResult::kCancelled, 0, ""});
  });
  w.Pages()->setCurrentIndex(0);
  w.Pages()->setCurrentIndex(1);
  RunHistoryView* chart = Page()->HistoryView();
  // Five bars: the three added runs and the window's two backups, oldest first, as the hue order
  // below shows.
  ASSERT_EQ(chart->History().Bars().size(), 5u);
  EXPECT_EQ(chart->accessibleName(), "Run history");
  EXPECT_NE(chart->accessibleDescription().indexOf("5 runs in the last 60 days: 3 succeeded, 1 failed, 1 cancelled"),
            -1)
      << chart->accessibleDescription().toStdString();

  // The colour drawn at the foot of each bar, by hue: green, red, amber, green, green.
  const QImage image = chart->grab().toImage();
  // Hue ranges in degrees: 90 to 150 is green, 0 to 15 red and 25 to 55 amber; saturation above
  // 100 rules out grey.
  const struct { int low, high; } hues[] = {{90, 150}, {0, 15}, {25, 55}, {90, 150}, {90, 150}};
  for (int i = 0; i < 5; ++i) {
    const QRect bar = chart->BarRect(i);
    // The pixel one above the bar's bottom edge is sampled, so it lies inside the bar's fill.
    const QColor drawn = image.pixelColor(bar.center().x(), bar.bottom() - 1);
    EXPECT_GE(drawn.hue(), hues[i].low) << "bar " << i << " " << drawn.name().toStdString();
    EXPECT_LE(drawn.hue(), hues[i].high) << "bar " << i << " " << drawn.name().toStdString();
    EXPECT_GT(drawn.saturation(), 100) << "bar " << i;
  }

  auto click_bar = [&](int index) {
    QTest::mouseClick(chart, Qt::LeftButton, Qt::NoModifier, chart->BarRect(index).center());
  };
  click_bar(4);
  EXPECT_EQ(w.Runs().Browser().CurrentName(), "Docs3.zip");
  EXPECT_EQ(Page()->Listing()->selectionModel()->selectedRows().size(), 1);
  // Bar 4 is the newest run, Docs3.zip, which is row 1 of the date-ascending listing, and only
  // that row is selected.
  EXPECT_EQ(Page()->Listing()->selectionModel()->selectedRows().at(0).row(), 1);
  click_bar(0);  // an archive in another folder: the listing moves there
  EXPECT_EQ(Child<QLineEdit>("DirectoryView")->text().toStdString(), dir_ / "elsewhere/");
  EXPECT_EQ(w.Runs().Browser().CurrentName(), "Docs1.zip");
  click_bar(1);  // a failed run wrote no archive: nothing changes
  EXPECT_EQ(w.Runs().Browser().CurrentName(), "Docs1.zip");
  // Clicking the failed run's bar raises no modal text either.
  EXPECT_TRUE(ui_.ModalTexts().empty());
}

}  // namespace
}  // namespace kzb::gui
