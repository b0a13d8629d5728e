// The probed points in two views, top (X Y) and front (X Z), at one scale,
// with the script's nominal spheres and planes, each point coloured by its
// deviation from its feature.
#pragma once

#include <QColor>
#include <QWidget>
#include <optional>

#include "platform/host/operator_window.h"

namespace vex::ui {

class PointsPicture : public QWidget {
 public:
  // Deviation limits of the colours, in mm.
  static constexpr double kGood = 0.005;
  static constexpr double kFair = 0.02;
  static QColor colour(const std::optional<double>& deviation);

  explicit PointsPicture(const vex::host::OperatorWindowModel& model, QWidget* parent = nullptr);
  QSize sizeHint() const override { return {520, 300}; }
  QSize minimumSizeHint() const override { return {300, 180}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  const vex::host::OperatorWindowModel& model_;
};

}  // namespace vex::ui
