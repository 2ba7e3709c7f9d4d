// The history chart of the Restore page: one bar per run of the selected project over the last sixty
// days, oldest on the left. A bar's height is its archive's size against the largest one, its colour the
// run's result (green succeeded, red failed, amber cancelled; paler when the archive is gone), and runs
// that wrote no archive show as a short stub. Hovering a bar shows its date, result, size and duration;
// a click (or Enter on the bar chosen with the arrow keys) reports the bar, and the page selects its
// archive for a restore. The view draws from an app::RunHistory and holds no other state.
#pragma once

#include <QColor>
#include <QRect>
#include <QWidget>

#include "app/schedule/run_history.h"

namespace kzb::gui {

class RunHistoryView : public QWidget {
  Q_OBJECT

 public:
  explicit RunHistoryView(QWidget* parent = nullptr);

  void SetHistory(app::RunHistory history);
  const app::RunHistory& History() const { return history_; }

  // The bar's rectangle in the widget (its full column, for hit tests and tests); empty when out of range.
  QRect BarRect(int index) const;
  // The bar under a point, or -1.
  int BarAt(const QPoint& point) const;
  // The fill of a bar.
  QColor BarColor(int index) const;
  int CurrentBar() const { return current_; }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 signals:
  void BarActivated(int index);

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  QRect PlotArea() const;
  void SetCurrent(int index);
  void UpdateAccessibleText();

  app::RunHistory history_;
  int current_ = -1;
};

}  // namespace kzb::gui
