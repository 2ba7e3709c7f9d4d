/*
 * Helpers shared by the window's widgets: captions and icons, placing windows, converting the
 * core's date and time values, finding and opening help pages, and running core commands so their
 * exceptions end in an error message. TypeOverSections installs a key filter that changes what a
 * digit or separator typed into a date or time field does. ConnectDestination and
 * ConnectScheduleKinds wire line edits, spin boxes and radio buttons to a core ProjectPanel,
 * writing each edit through at once.
 */
#include "gui/gui_support.h"

#include <QCoreApplication>
#include <QDate>
#include <QDateEdit>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScreen>
#include <QSpinBox>
#include <QStyle>
#include <QTime>
#include <QTimeEdit>
#include <QUrl>
#include <QWidget>

namespace kzb::gui {

QString MainWindowCaption() {
  return QString("%1  V%2").arg(kProgramName, kVersion);
}

QIcon ProgramIcon(const char* name) {
  return QIcon(QString(":/icons/%1.svg").arg(name));
}

void CenterOnScreen(QWidget* widget) {
  QScreen* screen = widget->screen() != nullptr ? widget->screen() : QGuiApplication::primaryScreen();
  if (screen == nullptr) return;
  const QRect area = screen->availableGeometry();
  const QSize size = widget->frameGeometry().size();
  // The max with 0 keeps a widget larger than the area at the area's top-left corner: an 800 px
  // wide frame on a 1920 px area starts 560 px from its left, a 2000 px one at 0.
  widget->move(area.left() + std::max(0, (area.width() - size.width()) / 2),
               area.top() + std::max(0, (area.height() - size.height()) / 2));
}

QDate ToQDate(platform::DateTime value) {
  platform::DateTimeParts p = value.Parts();
  return QDate(p.year, p.month, p.day);
}

QTime ToQTime(platform::DateTime value) {
  platform::DateTimeParts p = value.Parts();
  return QTime(p.hour, p.minute, p.second);
}

platform::DateTime FromQDate(const QDate& date) {
  return platform::DateTime::FromDate(date.year(), date.month(), date.day());
}

platform::DateTime FromQTime(const QTime& time) {
  return platform::DateTime::FromTime(time.hour(), time.minute(), time.second());
}

QString HelpDir() {
  const QString program_dir = QCoreApplication::applicationDirPath();
  const QString beside = program_dir + "/help";
  // Only the folder beside the program is checked, by its index.html; otherwise the share folder
  // is returned unchecked, so a program in /usr/bin yields /usr/share/kestrova-zip-backup/help
  // once cleanPath removes the "..".
  if (QFileInfo::exists(beside + "/index.html")) return beside;
  return QDir::cleanPath(program_dir + "/../share/kestrova-zip-backup/help");
}

QString HelpTopicPath(int context) {
  return HelpDir() + QString("/%1.html").arg(context);
}
QString HelpStartPage() {
  return HelpDir() + "/index.html";
}

UrlOpener& DesktopOpener() {
  // A function-local static, built once on first use; callers get a reference, so assigning to it
  // replaces the opener for every later call.
  static UrlOpener opener = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
  return opener;
}

void OpenHelpTopic(int context) {
  DesktopOpener()(QUrl::fromLocalFile(HelpTopicPath(context)));
}

bool Guarded(app::UserInterface& ui, const std::function<void()>& command) {
  // std::exception gives its own message, anything else a fixed text; either way the function
  // returns false instead of letting the exception out.
  try {
    command();
    return true;
  } catch (const std::exception& error) {
    ui.ShowError(error.what());
  } catch (...) {
    ui.ShowError("Unexpected error");
  }
  return false;
}

void UseStarPasswordCharacter(QWidget* line_edit) {
  line_edit->setStyleSheet("QLineEdit { lineedit-password-character: 42; }");
  // The style sheet is set on any widget, the echo mode only when it really is a QLineEdit.
  if (auto* edit = qobject_cast<QLineEdit*>(line_edit)) edit->setEchoMode(QLineEdit::Password);
}

namespace {

// The key filter behind TypeOverSections. Qt's date and time fields refuse a digit typed into a full
// section (a third digit for "12" is no hour), so a value could be typed only where a section happened to
// be selected; with the whole text selected even that failed.
class SectionTyping : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // Returning true swallows the key; only the separator case can do so, every other path leaves
    // the key to Qt.
    if (event->type() != QEvent::KeyPress) return false;
    auto* edit = qobject_cast<QDateTimeEdit*>(watched);
    auto* key = static_cast<QKeyEvent*>(event);
    QLineEdit* line = edit != nullptr ? edit->findChild<QLineEdit*>() : nullptr;
    // Keys with no single character of text, such as arrows, pass untouched, as do events of an
    // object that is no date or time field.
    if (line == nullptr || key->text().size() != 1) return false;
    const QChar typed = key->text().front();
    if (!typed.isDigit()) {
      // A full section moves the field on to the next one; the separator typed after it is then
      // already behind the cursor and would skip a section.
      const int at = line->hasSelectedText() ? line->selectionStart() : line->cursorPosition();
      // Once "2024" fills the year the field moves into the month; the "-" typed next sits just
      // before the cursor and is swallowed instead of skipping the month.
      return typed.isPrint() && at > 0 && at <= line->text().size() && line->text().at(at - 1) == typed;
    }
    if (line->hasSelectedText()) {
      // With the whole text selected, the first section is made current and selected, so the digit
      // replaces only that section; a partial selection is left to Qt.
      if (line->selectedText() == line->text()) {
        edit->setCurrentSectionIndex(0);
        edit->setSelectedSection(edit->currentSection());
      }
      return false;
    }
    const QDateTimeEdit::Section section = edit->currentSection();
    // Years are full at four digits, other sections at two: with the cursor in hour "12", typing 3
    // first selects the hour, so it becomes "3".
    const int digits = section == QDateTimeEdit::YearSection ? 4 : 2;
    if (edit->sectionText(section).size() >= digits) edit->setSelectedSection(section);
    return false;
  }
};

}  // namespace

void TypeOverSections(QDateTimeEdit* edit) {
  // The filter is parented to the field and goes with it.
  edit->installEventFilter(new SectionTyping(edit));
}

QDateEdit* NewDateEdit(QWidget* parent) {
  auto* edit = new QDateEdit(parent);
  edit->setDisplayFormat("yyyy-MM-dd");
  edit->setCalendarPopup(true);
  const QFontMetrics metrics = edit->fontMetrics();
  const int button = edit->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, edit);
  // An all-digit date's text width plus the style's scroll-bar extent plus three average
  // characters, so the width follows the font and the style.
  edit->setMinimumWidth(metrics.horizontalAdvance("0000-00-00") + button + metrics.averageCharWidth() * 3);
  TypeOverSections(edit);
  return edit;
}

QTimeEdit* NewTimeEdit(QWidget* parent) {
  auto* edit = new QTimeEdit(parent);
  edit->setDisplayFormat("HH:mm:ss");
  TypeOverSections(edit);
  return edit;
}

void SetAccessible(QWidget* widget, const QString& name, const QString& description) {
  widget->setAccessibleName(name);
  // An empty description leaves any existing one in place.
  if (!description.isEmpty()) widget->setAccessibleDescription(description);
}

void SetTabOrder(std::initializer_list<QWidget*> widgets) {
  QWidget* previous = nullptr;
  for (QWidget* widget : widgets) {
    if (previous != nullptr) QWidget::setTabOrder(previous, widget);
    previous = widget;
  }
}

void NameControlsFromLabels(QWidget* root) {
  for (QLabel* label : root->findChildren<QLabel*>()) {
    QWidget* buddy = label->buddy();
    // Controls already named are skipped, so explicit names win and a second run changes nothing.
    if (buddy == nullptr || !buddy->accessibleName().isEmpty()) continue;
    QString name = label->text();
    // Removes each '&' not followed by another: "&Prefix:" becomes "Prefix:", "A&&B" becomes
    // "A&B".
    name.remove(QRegularExpression("&(?!&)"));
    name = name.trimmed();
    if (name.endsWith(':')) name.chop(1);
    buddy->setAccessibleName(name.trimmed());
  }
}

void ConnectDestination(QWidget* owner, const DestinationControls& controls, app::ProjectPanel& panel,
                        std::function<void()> show_name, std::function<void()> after_suffix) {
  // The lambdas keep the panel's address and stay connected until owner or the control goes, so
  // the panel must outlive them.
  app::ProjectPanel* target = &panel;
  // Every change of a field's content counts, typed or set by assistive technology.
  QObject::connect(controls.prefix, &QLineEdit::textChanged, owner, [target, show_name](const QString& text) {
    target->SetPrefix(S(text));
    show_name();
  });
  const std::pair<QRadioButton*, app::SuffixKind> suffixes[] = {{controls.suffix_none, app::SuffixKind::kNone},
                                                                {controls.suffix_date, app::SuffixKind::kDate},
                                                                {controls.suffix_number, app::SuffixKind::kNumber}};
  for (const auto& [radio, kind] : suffixes) {
    // toggled also fires for the button losing its check; ignoring that lets one switch run
    // after_suffix once. kind is copied in because a structured binding cannot be captured before
    // C++20.
    QObject::connect(radio, &QRadioButton::toggled, owner, [target, after_suffix, kind = kind](bool on) {
      if (!on) return;
      target->SetSuffixKind(kind);
      after_suffix();
    });
  }
  QObject::connect(controls.next_number, &QSpinBox::valueChanged, owner, [target, show_name](int value) {
    target->SetNextNumber(value);
    show_name();
  });
  QObject::connect(controls.number_step, &QSpinBox::valueChanged, owner, [target, show_name](int value) {
    target->SetNumberStep(value);
    show_name();
  });
  QObject::connect(controls.archive_name, &QLineEdit::textChanged, owner,
                   [target](const QString& text) { target->MutableFields().archive_name = S(text); });
}

void ConnectScheduleKinds(QWidget* owner, const ScheduleKindButtons& buttons, app::ProjectPanel& panel,
                          std::function<void()> after) {
  const std::pair<QRadioButton*, app::ScheduleKind> kinds_of[] = {
      {buttons.none, app::ScheduleKind::kNone},
      {buttons.daily_once, app::ScheduleKind::kDailyOnce},
      {buttons.every_minutes, app::ScheduleKind::kEveryMinutes},
      {buttons.weekly, app::ScheduleKind::kWeekly}};
  for (const auto& [radio, k] : kinds_of) {
    // The panel is held by reference, with the same lifetime condition; only the newly checked
    // button acts.
    QObject::connect(radio, &QRadioButton::toggled, owner, [&panel, after, k = k](bool on) {
      if (!on) return;
      panel.SetScheduleKind(k);
      after();
    });
  }
}

}  // namespace kzb::gui
