/*
 * Draws one project's run history as a bar chart and turns mouse and keyboard input into bar
 * activations. SetHistory replaces the whole app::RunHistory, and current_ is the chosen bar
 * index, kept within the bars or -1 when there are none. PlotArea sets the drawing area, and
 * BarRect slices it into one column per bar; painting, hit testing and tooltips all use it, so
 * they always agree. A left click on a bar, or Enter, Return or Space on the chosen bar, emits
 * BarActivated. The accessible text is rebuilt whenever the history or the chosen bar changes.
 */
#include "gui/run_history_view.h"

#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>
#include <algorithm>

#include "gui/gui_support.h"

namespace kzb::gui {

namespace {

// The widest a bar is drawn: a handful of runs should not look like a wall.
constexpr int kMaxBarWidth = 18;
// The height of a run that wrote no archive, so a failed run still shows.
constexpr int kStubHeight = 6;

}  // namespace

RunHistoryView::RunHistoryView(QWidget* parent) : QWidget(parent) {
  setObjectName("RunHistoryChart");
  // Strong focus lets the arrow keys and Enter reach keyPressEvent.
  setFocusPolicy(Qt::StrongFocus);
  setMouseTracking(true);
  UpdateAccessibleText();
}

void RunHistoryView::SetHistory(app::RunHistory history) {
  history_ = std::move(history);
  const int count = static_cast<int>(history_.Bars().size());
  // A chosen bar that is still in range is kept, and one past the end is pulled back. For example,
  // a current_ of 7 with 5 bars becomes 4, a current_ of -1 with bars becomes 0, and an empty
  // history gives -1.
  current_ = count == 0 ? -1 : std::clamp(current_, 0, count - 1);
  if (current_ < 0 && count > 0) current_ = count - 1;
  UpdateAccessibleText();
  update();
}

QSize RunHistoryView::sizeHint() const {
  return {fontMetrics().averageCharWidth() * 40, fontMetrics().height() * 6};
}

QSize RunHistoryView::minimumSizeHint() const {
  return {fontMetrics().averageCharWidth() * 20, fontMetrics().height() * 5};
}

QRect RunHistoryView::PlotArea() const {
  const int text = fontMetrics().height();
  // A 4 px margin all round, plus two text lines below the plot for the dates and the summary.
  return rect().adjusted(4, 4, -4, -(2 * text + 4));  // below: the dates, then the summary
}

QRect RunHistoryView::BarRect(int index) const {
  const int count = static_cast<int>(history_.Bars().size());
  if (index < 0 || index >= count) return {};
  const QRect area = PlotArea();
  // Each bar's slot is the width shared evenly and capped at kMaxBarWidth + 2. With 300 px and 10
  // bars the 30 px slot is capped to 20, so bars pack from the left. For index 2 with area.left()
  // 4, the column runs from x 44 to 63.
  const double slot = std::min<double>(static_cast<double>(area.width()) / count, kMaxBarWidth + 2);
  const int left = area.left() + static_cast<int>(slot * index);
  const int right = area.left() + static_cast<int>(slot * (index + 1)) - 1;
  // max keeps the column at least one pixel wide when a slot is narrower than a pixel.
  return QRect(QPoint(left, area.top()), QPoint(std::max(left, right), area.bottom()));
}

int RunHistoryView::BarAt(const QPoint& point) const {
  for (int i = 0; i < static_cast<int>(history_.Bars().size()); ++i) {
    if (BarRect(i).contains(point)) return i;
  }
  return -1;
}

QColor RunHistoryView::BarColor(int index) const {
  if (index < 0 || index >= static_cast<int>(history_.Bars().size())) return {};
  const app::HistoryBar& bar = history_.Bars()[static_cast<std::size_t>(index)];
  QColor color;
  switch (bar.run.result) {
    case app::RunResult::kSucceeded:
      color = QColor(0x2e, 0x9d, 0x3a);
      break;
    case app::RunResult::kCancelled:
      color = QColor(0xe0, 0x9b, 0x12);
      break;
    default:
      color = QColor(0xd0, 0x33, 0x2b);
      break;
  }
  // An archive that is gone can no longer be restored: its bar is drawn pale.
  if (!bar.run.archive.empty() && !bar.archive_exists) color = color.lighter(160);
  return color;
}

void RunHistoryView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), palette().base());
  const QRect area = PlotArea();
  painter.setPen(palette().mid().color());
  painter.drawLine(area.bottomLeft(), area.bottomRight());
  const QRect caption(area.left(), area.bottom() + 2, area.width(), fontMetrics().height());
  painter.setPen(palette().text().color());
  if (history_.Empty()) {
    painter.drawText(area, Qt::AlignCenter, "No runs in the last " + QString::number(app::kRunHistoryDays) + " days");
    return;
  }
  const auto& bars = history_.Bars();
  const double largest = static_cast<double>(history_.LargestArchive());
  for (int i = 0; i < static_cast<int>(bars.size()); ++i) {
    const QRect column = BarRect(i);
    const std::int64_t bytes = bars[static_cast<std::size_t>(i)].run.archive_bytes;
    // The height is proportional to the largest archive: a 100 px column with 50 MB against a
    // largest of 200 MB draws 25 px. Runs with no bytes get the stub height, and the clamp keeps
    // each bar between 2 px and the column height.
    int height = bytes > 0
                     ? static_cast<int>(static_cast<double>(column.height()) * static_cast<double>(bytes) / largest)
                     : kStubHeight;
    height = std::clamp(height, 2, column.height());
    // Starts one pixel in, leaving a gap between neighbouring bars.
    QRect bar(column.left() + 1, column.bottom() - height + 1, std::max(1, column.width() - 1), height);
    painter.fillRect(bar, BarColor(i));
    // The dotted frame marks the chosen bar only while the widget has focus.
    if (i == current_ && hasFocus()) {
      painter.setPen(QPen(palette().highlight().color(), 1, Qt::DotLine));
      painter.drawRect(column.adjusted(0, 0, -1, -1));
    }
  }
  painter.setPen(palette().text().color());
  const auto date = [](std::time_t t) { return Q(platform::DateTime::FromUnixTime(t).FormatDate()); };
  painter.drawText(caption, Qt::AlignLeft | Qt::AlignVCenter, date(bars.front().run.start));
  // The first run's date goes on the left, and the last run's date on the right only when there
  // are two bars or more.
  if (bars.size() > 1) painter.drawText(caption, Qt::AlignRight | Qt::AlignVCenter, date(bars.back().run.start));
  const QRect summary = caption.translated(0, fontMetrics().height());
  painter.drawText(summary, Qt::AlignLeft | Qt::AlignVCenter,
                   fontMetrics().elidedText(Q(history_.Summary()), Qt::ElideRight, summary.width()));
}

bool RunHistoryView::event(QEvent* event) {
  if (event->type() == QEvent::ToolTip) {
    auto* help = static_cast<QHelpEvent*>(event);
    const int index = BarAt(help->pos());
    if (index >= 0) {  // elsewhere the widget's own tooltip
      // Passing the bar's rectangle lets the tooltip close once the pointer leaves that bar.
      QToolTip::showText(help->globalPos(), Q(history_.Bars()[static_cast<std::size_t>(index)].text), this,
                         BarRect(index));
      return true;
    }
  }
  return QWidget::event(event);
}

void RunHistoryView::mousePressEvent(QMouseEvent* event) {
  const int index = BarAt(event->position().toPoint());
  // Other buttons, and clicks between or beside bars, go to QWidget unchanged.
  if (event->button() != Qt::LeftButton || index < 0) {
    QWidget::mousePressEvent(event);
    return;
  }
  SetCurrent(index);
  emit BarActivated(index);
}

void RunHistoryView::keyPressEvent(QKeyEvent* event) {
  const int count = static_cast<int>(history_.Bars().size());
  switch (event->key()) {
    case Qt::Key_Left:
      // The arrows stop at both ends. With no chosen bar, Right gives min(count - 1, 0) = 0.
      if (count > 0) SetCurrent(std::max(0, current_ - 1));
      return;
    case Qt::Key_Right:
      if (count > 0) SetCurrent(std::min(count - 1, current_ + 1));
      return;
    case Qt::Key_Home:
      if (count > 0) SetCurrent(0);
      return;
    case Qt::Key_End:
      if (count > 0) SetCurrent(count - 1);
      return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
      // These keys are consumed even when no bar is chosen.
      if (current_ >= 0) emit BarActivated(current_);
      return;
    default:
      QWidget::keyPressEvent(event);
  }
}

void RunHistoryView::SetCurrent(int index) {
  // An unchanged index skips the repaint and the accessible-text rebuild.
  if (index == current_) return;
  current_ = index;
  UpdateAccessibleText();
  update();
}

// The name says what the chart is; the description holds the summary, the chosen bar (the arrow keys move
// it), and every bar's text, so a screen reader can read the chart without the mouse.
void RunHistoryView::UpdateAccessibleText() {
  QString description = Q(history_.Summary());
  if (current_ >= 0) description += ".\nChosen: " + Q(history_.Bars()[static_cast<std::size_t>(current_)].text);
  for (const app::HistoryBar& bar : history_.Bars()) description += "\n" + Q(bar.text);
  SetAccessible(this, "Run history", description);
}

}  // namespace kzb::gui
