/*
 * Works the preferences dialog from the main window by setting DialogRunner, which receives the
 * dialog and returns its result, so each lambda clicks the dialog's widgets in place of a user.
 * Three passes check Apply, then Close, then Apply again against the autostart entry, the INI and
 * the window's settings.
 */
#include "gui/preferences_dialog.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>

#include "gui/log_page.h"
#include "gui/text_grid_model.h"
#include "gui/window_fixture.h"

namespace kzb::gui {
namespace {

using app::runs_test::ProjectSetup;

TEST_F(WindowTest, PreferencesApplyWritesTheAutostartEntryAndCloseChangesNothing) {
  MainWindow& w = Open({ProjectSetup{}});
  // The autostart entry is looked for inside the test directory.
  const std::string entry = dir_ / "autostart/kestrova-zip-backup.desktop";
  w.DialogRunner = [&](QDialog& dialog) {
    dialog.show();
    EXPECT_EQ(dialog.windowTitle(), "Preferences");
    auto* tabs = dialog.findChild<QTabWidget*>("PageControl1");
    EXPECT_EQ(tabs->tabText(0), "General");
    EXPECT_EQ(tabs->tabText(1), "Backup");
    auto* run = dialog.findChild<QCheckBox*>("cbRun");
    EXPECT_EQ(run->text(), "Run  ZIP Backup when windows starts");
    EXPECT_TRUE(dialog.findChild<QRadioButton*>("rbSkip")->isChecked());
    Toggle(run);
    dialog.findChild<QSpinBox*>("LogSpinEdit")->setValue(10);
    auto* overdue = dialog.findChild<QSpinBox*>("OverdueSpinEdit");
    // At its starting value the overdue spin box shows "automatic" in place of a number.
    EXPECT_EQ(overdue->text(), "automatic");
    overdue->setValue(14);
    Toggle(dialog.findChild<QRadioButton*>("rbOverwrite"));
    QTest::mouseClick(dialog.findChild<QPushButton*>("btnApply"), Qt::LeftButton);
    return dialog.result();
  };
  w.PreferencesAction()->trigger();
  const std::string text = test::ReadFileText(entry);
  // The entry's Exec line names the installed program path.
  EXPECT_NE(text.find("Exec=/opt/kzb/kestrova-zip-backup\n"), std::string::npos) << text;
  EXPECT_EQ(Ini().ReadString("Common", "Auto Run", ""), "1");
  // Applying a log count of 10 resizes the log grid to 10 rows at once.
  EXPECT_EQ(w.Log()->Model()->rowCount(), 10);  // the grid follows at once
  EXPECT_TRUE(w.App().Settings().overwrite_existing);
  EXPECT_EQ(w.App().Settings().overdue_days, 14);

  // Close: the dialog shows the values in force and changes nothing.
  w.DialogRunner = [&](QDialog& dialog) {
    EXPECT_TRUE(dialog.findChild<QCheckBox*>("cbRun")->isChecked());
    EXPECT_TRUE(dialog.findChild<QRadioButton*>("rbOverwrite")->isChecked());
    EXPECT_EQ(dialog.findChild<QSpinBox*>("LogSpinEdit")->value(), 10);
    EXPECT_EQ(dialog.findChild<QSpinBox*>("OverdueSpinEdit")->value(), 14);
    Toggle(dialog.findChild<QCheckBox*>("cbRun"));
    QTest::mouseClick(dialog.findChild<QPushButton*>("btnClose"), Qt::LeftButton);
    return dialog.result();
  };
  w.PreferencesAction()->trigger();
  // Close leaves the entry and Auto Run as they were, although cbRun was toggled before it.
  EXPECT_TRUE(platform::FileExists(entry));
  EXPECT_EQ(Ini().ReadString("Common", "Auto Run", ""), "1");

  // Unchecked and applied: the entry goes and "Auto Run" is 0.
  w.DialogRunner = [&](QDialog& dialog) {
    Toggle(dialog.findChild<QCheckBox*>("cbRun"));
    QTest::mouseClick(dialog.findChild<QPushButton*>("btnApply"), Qt::LeftButton);
    return dialog.result();
  };
  w.PreferencesAction()->trigger();
  // Applying with cbRun unchecked deletes the entry file.
  EXPECT_FALSE(platform::FileExists(entry));
  EXPECT_EQ(Ini().ReadString("Common", "Auto Run", ""), "0");
  EXPECT_EQ(Ini().ReadString("Common", "Log Count", ""), "");  // only at close
}

}  // namespace
}  // namespace kzb::gui
