// The window as assistive technology and the keyboard reach it: every control has a name a screen reader
// can read, values set through the accessibility interfaces count like typed ones, times and dates can be
// typed, the caption reaches the window system as it is, and Tab goes through each group in reading order.
#include <gtest/gtest.h>

#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTableView>
#include <QTimeEdit>
#include <QWindow>

#include "gui/backup_page.h"
#include "gui/name_dialog.h"
#include "gui/program.h"
#include "gui/project_wizard_dialog.h"
#include "gui/restore_page.h"
#include "gui/timed_message_box.h"
#include "gui/wildcard_dialogs.h"
#include "gui/window_fixture.h"

namespace kzb::gui {
namespace {

using app::runs_test::ProjectSetup;

// The controls a user can reach: buttons, fields, spin boxes, drop-downs, lists and tables, sliders. The
// parts inside one of them (a spin box's line edit, a table's header and scroll bars) belong to it.
bool IsControl(const QWidget* w) {
  if (qobject_cast<const QScrollBar*>(w) != nullptr) return false;
  return qobject_cast<const QAbstractButton*>(w) != nullptr || qobject_cast<const QLineEdit*>(w) != nullptr ||
         qobject_cast<const QAbstractSpinBox*>(w) != nullptr || qobject_cast<const QComboBox*>(w) != nullptr ||
         qobject_cast<const QAbstractItemView*>(w) != nullptr || qobject_cast<const QAbstractSlider*>(w) != nullptr;
}

bool InsideControl(const QWidget* w, const QWidget* top) {
  for (const QWidget* p = w->parentWidget(); p != nullptr && p != top; p = p->parentWidget()) {
    if (IsControl(p)) return true;
  }
  return false;
}

QString NameOf(QWidget* w) {
  QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(w);
  return iface != nullptr ? iface->text(QAccessible::Name) : QString();
}

// The visible controls of top without a name, as "ObjectName (Class)"; a table's columns must also carry
// their header texts. A drop-down's name on Linux is its current item, so it needs a name of its own.
QStringList Unnamed(QWidget* top) {
  QStringList missing;
  for (QWidget* w : top->findChildren<QWidget*>()) {
    if (!IsControl(w) || InsideControl(w, top) || !w->isVisibleTo(top)) continue;
    const bool named = qobject_cast<QComboBox*>(w) != nullptr ? !w->accessibleName().isEmpty() : !NameOf(w).isEmpty();
    if (!named) missing << QString("%1 (%2)").arg(w->objectName(), w->metaObject()->className());
    auto* table = qobject_cast<QTableView*>(w);
    if (table == nullptr) continue;
    QAccessibleTableInterface* cells = QAccessible::queryAccessibleInterface(w)->tableInterface();
    for (int column = 0; column < table->model()->columnCount(); ++column) {
      if (cells->columnDescription(column) != table->model()->headerData(column, Qt::Horizontal).toString()) {
        missing << QString("%1 column %2 header").arg(w->objectName()).arg(column);
      }
    }
  }
  return missing;
}

void ExpectAllNamed(QWidget* top, const QString& where) {
  const QStringList missing = Unnamed(top);
  EXPECT_TRUE(missing.isEmpty()) << where.toStdString() << ": " << missing.join(", ").toStdString();
}

// What the window system gets as a window's title: Qt adds the application's display name, when one was
// set, to every title that does not already end with it.
QString TitleShown(QWidget* window) {
  const QString title = window->windowHandle()->title();
  const QString display = QGuiApplication::applicationDisplayName();
  const bool display_set = display != QCoreApplication::applicationName();
  if (!display_set || title.endsWith(display)) return title;
  return title + QString::fromUtf8(" \u2014 ") + display;
}

void SetTextAccessibly(QWidget* w, const QString& text) {
  QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(w);
  ASSERT_NE(iface, nullptr);
  iface->setText(QAccessible::Value, text);
}

void ToggleAccessibly(QAbstractButton* button) {
  QAccessibleActionInterface* actions = QAccessible::queryAccessibleInterface(button)->actionInterface();
  ASSERT_NE(actions, nullptr);
  ASSERT_TRUE(actions->actionNames().contains(QAccessibleActionInterface::toggleAction()));
  actions->doAction(QAccessibleActionInterface::toggleAction());
}

TEST_F(WindowTest, TheWindowSystemGetsTheCaptionAsItIs) {
  const QString name = QCoreApplication::applicationName();
  const QString display = QGuiApplication::applicationDisplayName();
  ConfigureApplication();
  MainWindow& w = Open({ProjectSetup{}});
  const std::string caption = "Kestrova ZIP Backup  V1.08";
  EXPECT_EQ(w.windowTitle().toStdString(), caption);
  ASSERT_NE(w.windowHandle(), nullptr);
  EXPECT_EQ(w.windowHandle()->title().toStdString(), caption);
  EXPECT_EQ(TitleShown(&w).toStdString(), caption);
  NameDialog dialog("Rename Project", "Please enter new project name", "Docs", w.Ui(), &w);
  dialog.show();
  EXPECT_EQ(TitleShown(&dialog).toStdString(), "Rename Project");
  QCoreApplication::setApplicationName(name);
  QGuiApplication::setApplicationDisplayName(display == name ? QString() : display);
}

TEST_F(WindowTest, TimesAndDatesCanBeTypedOverWithTheirChecksKept) {
  MainWindow& w = Open({ProjectSetup{}});
  Click("SpEdit");
  Toggle(Child<QRadioButton>("radioOnce"));
  Toggle(Child<QCheckBox>("CheckBoxAddNewer"));
  struct Case {
    const char* field;
    const char* typed;
    const char* value;
  } cases[] = {
      {"DateTimePicker1", "01:02:03", "01:02:03"},     // the whole text selected, then typed
      {"DateTimePicker1", "23:59:59", "23:59:59"},     //
      {"DateTimePicker1", "7:5:9", "07:05:09"},        // single digits
      {"DateTimePicker1", "25:00:00", "02:00:00"},     // no 25th hour: the 5 is refused
      {"DateTimePickerTime", "13:14:15", "13:14:15"},  // the other time field
      {"DateTimePickerToday", "2023-04-05", "2023-04-05"},
  };
  for (const Case& c : cases) {
    auto* edit = Child<QDateTimeEdit>(c.field);
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(edit, c.typed);
    EXPECT_EQ(edit->dateTime().toString(edit->displayFormat()).toStdString(), c.value) << c.field << " " << c.typed;
  }
  const app::ProjectFields& f = w.App().Panel().Fields();
  EXPECT_EQ(ToQTime(f.schedule_time), QTime(2, 0, 0));
  EXPECT_EQ(ToQTime(f.threshold_time), QTime(13, 14, 15));
  EXPECT_EQ(ToQDate(f.threshold_date), QDate(2023, 4, 5));

  // A click into the hour, then the new hour typed over it.
  auto* time = Child<QTimeEdit>("DateTimePicker1");
  time->setFocus();
  time->setCurrentSection(QDateTimeEdit::HourSection);
  time->findChild<QLineEdit*>()->setCursorPosition(1);
  QTest::keyClicks(time, "09");
  EXPECT_EQ(time->time(), QTime(9, 0, 0));
}

TEST_F(WindowTest, EveryControlOfTheMainWindowAndItsDialogsHasAName) {
  MainWindow& w = Open({ProjectSetup{}});
  Click("SpEdit");  // the groups' inner states as in edit mode
  for (int page = 0; page < w.Pages()->count(); ++page) {
    w.Pages()->setCurrentIndex(page);
    ExpectAllNamed(&w, "main window, page " + w.Pages()->tabText(page));
  }
  Click("SpCancel");

  app::ProjectWizard model = w.App().NewProjectWizard();
  ProjectWizardDialog wizard(model, w.Ui(), &w);
  wizard.show();
  for (int page = 0; page < wizard.Pages()->count(); ++page) {
    wizard.Pages()->setCurrentIndex(page);
    ExpectAllNamed(&wizard, QString("wizard, page %1").arg(page + 1));
  }
  w.DialogRunner = [&](QDialog& dialog) {
    dialog.show();
    auto* tabs = dialog.findChild<QTabWidget*>();
    for (int page = 0; page < tabs->count(); ++page) {
      tabs->setCurrentIndex(page);
      ExpectAllNamed(&dialog, "preferences, " + tabs->tabText(page));
    }
    return QDialog::Rejected;
  };
  w.PreferencesAction()->trigger();

  NameDialog name("Rename Project", "Please enter new project name", "Docs", w.Ui(), &w);
  WildcardEditorDialog editor(IniPath(), w.Ui(), &w);
  SelectByWildcardDialog selection(IniPath(), w.Ui(), &w);
  TimedMessageBox message("Backup finished", app::MessageKind::kInformation, 60, &w);
  for (QDialog* dialog : std::initializer_list<QDialog*>{&name, &editor, &selection, &message}) {
    dialog->show();
    ExpectAllNamed(dialog, dialog->windowTitle());
    dialog->hide();
  }
}

TEST_F(WindowTest, AWizardFilledThroughTheAccessibilityInterfacesAddsTheProject) {
  MainWindow& w = Open({ProjectSetup{}});
  std::vector<std::string> refused;
  w.DialogRunner = [&](QDialog& dialog) {
    auto& wizard = static_cast<ProjectWizardDialog&>(dialog);
    wizard.show();
    const std::size_t messages = ui_.ModalTexts().size();
    auto next = [&] {
      QTest::mouseClick(wizard.NextButton(), Qt::LeftButton);
      if (ui_.ModalTexts().size() > messages) refused = ui_.ModalTexts();
    };
    SetTextAccessibly(wizard.findChild<QLineEdit*>("EditName"), "Photos");
    next();
    ui_.QueueWildcard(SourceDir(), "*.txt");
    QTest::mouseClick(wizard.findChild<QToolButton*>("WizButton1"), Qt::LeftButton);
    ToggleAccessibly(wizard.findChild<QCheckBox*>("CheckBoxSubfolders"));
    next();
    next();
    SetTextAccessibly(wizard.findChild<QLineEdit*>("EditPrefix"), "Pictures");
    ToggleAccessibly(wizard.findChild<QRadioButton*>("RadioUserNumber"));
    EXPECT_TRUE(wizard.findChild<QSpinBox*>("SpinValue")->isEnabled());
    SetTextAccessibly(wizard.findChild<QLineEdit*>("EditFilename"),
                      QString::fromStdString(DestDir() + "Pictures1.zip"));
    next();
    ToggleAccessibly(wizard.findChild<QCheckBox*>("CheckBoxPassword"));
    SetTextAccessibly(wizard.findChild<QLineEdit*>("EditPassword"), "secret");
    SetTextAccessibly(wizard.findChild<QLineEdit*>("EditConfirmPassword"), "secret");
    ToggleAccessibly(wizard.findChild<QRadioButton*>("RadioZipCrypto"));
    next();
    ToggleAccessibly(wizard.findChild<QRadioButton*>("RadioWeekly"));
    EXPECT_TRUE(wizard.findChild<QComboBox*>("ComboWeekly")->isEnabled());
    EXPECT_EQ(wizard.NextButton()->text(), "Finish");
    next();
    return dialog.result();
  };
  Click("SpNew");
  EXPECT_EQ(refused, std::vector<std::string>{});
  EXPECT_EQ(w.ProjectSelector()->currentText(), "Photos");
  EXPECT_EQ(Ini().ReadString("Photos", "Filename prefix", ""), "Pictures");
  EXPECT_EQ(Ini().ReadString("Photos", "Whether include Subdirectory", ""), "0");
  EXPECT_EQ(Ini().ReadString("Photos", "Encryption", ""), "0");
  EXPECT_EQ(Ini().ReadInteger("Common", "Project Count", 0), 2);
}

TEST_F(WindowTest, EnabledStatesFollowButtonsToggledThroughTheAccessibilityInterface) {
  MainWindow& w = Open({ProjectSetup{}});
  Click("SpEdit");
  struct Case {
    const char* button;
    const char* follower;
  } cases[] = {
      {"radioWeekly", "cbWeekly"},           {"radioDaily", "SpinEditNumber"},     {"radioOnce", "DateTimePicker1"},
      {"RadioUserNumber", "RxSpinIncrease"}, {"CheckBoxPassword", "EditPassword"}, {"CheckBoxcomment", "Editcomment"},
  };
  for (const Case& c : cases) {
    ToggleAccessibly(Child<QAbstractButton>(c.button));
    EXPECT_TRUE(Child<QAbstractButton>(c.button)->isChecked()) << c.button;
    EXPECT_TRUE(Child<QWidget>(c.follower)->isEnabled()) << c.button;
  }
  EXPECT_EQ(w.App().Panel().Fields().schedule_kind, app::ScheduleKind::kDailyOnce);
  EXPECT_EQ(w.App().Panel().Fields().suffix_kind, app::SuffixKind::kNumber);

  // The scheduling switch on the toolbar, and the restore page's overwrite mode.
  ui_.QueueYesNo(true);  // "Do you want to disable all scheduling?"
  ToggleAccessibly(Button("spEnable"));
  EXPECT_FALSE(w.App().Settings().scheduling_enabled);
  ToggleAccessibly(Child<QRadioButton>("RadioAlways"));
  EXPECT_EQ(w.Runs().Restore().OverwriteMode(), zip::TUZOverwriteMode::Always);
}

// Tab follows the schedule group row by row: a kind, then its value.
TEST_F(WindowTest, TabGoesThroughTheScheduleRowByRow) {
  MainWindow& w = Open({ProjectSetup{}});
  app::ProjectWizard model = w.App().NewProjectWizard();
  ProjectWizardDialog wizard(model, w.Ui(), &w);
  const std::vector<std::pair<QWidget*, std::vector<const char*>>> groups = {
      {&w, {"radioNone", "radioOnce", "DateTimePicker1", "radioDaily", "SpinEditNumber", "radioWeekly", "cbWeekly"}},
      {&wizard, {"RadioNone", "RadioOnce", "TimeOnce", "RadioDaily", "SpinMinutes", "RadioWeekly", "ComboWeekly"}},
  };
  for (const auto& [top, names] : groups) {
    for (std::size_t i = 0; i + 1 < names.size(); ++i) {
      QWidget* from = top->findChild<QWidget*>(names[i]);
      ASSERT_NE(from, nullptr) << names[i];
      QWidget* to = from->nextInFocusChain();
      // Tab passes over what takes no focus from it and over a control's inner parts.
      while (to != nullptr && ((to->focusPolicy() & Qt::TabFocus) == 0 || to->focusProxy() != nullptr)) {
        to = to->nextInFocusChain();
      }
      ASSERT_NE(to, nullptr);
      EXPECT_EQ(to->objectName().toStdString(), names[i + 1]) << "after " << names[i];
    }
  }
}

}  // namespace
}  // namespace kzb::gui
