/*
 * Draws the measured points and nominal features from above and from the front. A paint reads the
 * model afresh: it collects the extent of what it will show in a Box, derives one scale for both
 * views, then draws features and points through View::map, which turns millimetres into widget
 * pixels. A view's area, lo, scale and offset must therefore be set before map is used. One colour
 * rule serves the dots, the legend and the window's points table.
 */
#include "platform/ui/points_picture.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

namespace vex::ui {

using vex::host::NominalFeature;
using vex::host::Xyz;

namespace {

constexpr int kMargin = 14;        // inside a panel, around the drawing
constexpr int kTitleHeight = 18;   // above the panels
constexpr int kLegendHeight = 22;  // below them
constexpr double kDot = 4.0;
constexpr double kPlanePad = 5.0;  // mm around a plane's points seen face-on

// Once the box is not empty, an axis that was given no value holds NaN, and readers must check for
// it. Adding 5.0 on axis 2 to an empty box gives lo[2] = hi[2] = 5.0 and NaN on the other two.
struct Box {
  double lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};
  bool empty = true;
  void add(const Xyz& p) {
    for (int k = 0; k < 3; ++k) add(k, p[k]);
  }
  void add(int k, double v) {
    if (empty) {
      for (int i = 0; i < 3; ++i) lo[i] = hi[i] = std::nan("");
      empty = false;
    }
    lo[k] = std::isnan(lo[k]) ? v : std::min(lo[k], v);
    hi[k] = std::isnan(hi[k]) ? v : std::max(hi[k], v);
  }
};

int largest_axis(const Xyz& n) {
  int k = 0;
  for (int i = 1; i < 3; ++i)
    if (std::fabs(n[i]) > std::fabs(n[k])) k = i;
  return k;
}

// One view: the axes across (u) and up (v), and where the drawing goes.
struct View {
  const char* title = "";
  int u = 0, v = 1;
  QRectF area;
  double lo[3] = {0, 0, 0};
  double scale = 1.0;
  QPointF offset;  // centres the drawing in the area
  // Screen y grows downwards, so the up axis is subtracted from the bottom edge: at a scale of 10
  // with no offset, a value 2 mm above lo lands 20 pixels above that edge.
  QPointF map(const Xyz& p) const {
    return {area.left() + offset.x() + (p[u] - lo[u]) * scale,
            area.bottom() - offset.y() - (p[v] - lo[v]) * scale};
  }
  QPointF map(double pu, double pv) const {
    Xyz p{};
    p[u] = pu;
    p[v] = pv;
    return map(p);
  }
};

Box feature_points(const vex::host::OperatorWindowModel& m, const std::string& name) {
  Box b;
  for (const auto& p : m.points())
    if (p.feature == name) b.add(p.xyz);
  return b;
}

void draw_plane(QPainter& g, const View& w, const NominalFeature& f, const Box& own) {
  // The three axis numbers sum to 3: for the front view 3 - 0 - 2 = 1, which is Y.
  const int across = 3 - w.u - w.v;  // the axis the view looks along
  const Xyz& n = f.normal;
  // For a unit normal, above 0.9 means less than about 26 degrees from the viewing direction.
  if (std::fabs(n[across]) > 0.9) {  // seen face-on: the area its points cover
    if (own.empty) return;
    QRectF r(w.map(own.lo[w.u] - kPlanePad, own.hi[w.v] + kPlanePad),
             w.map(own.hi[w.u] + kPlanePad, own.lo[w.v] - kPlanePad));
    g.fillRect(r.normalized(), QColor(70, 110, 200, 40));
    g.drawRect(r.normalized());
    return;
  }
  // Seen edge-on or at a slant: the line where it cuts the view's plane.
  double half = (w.area.width() + w.area.height()) / w.scale;
  double cu = f.point[w.u], cv = f.point[w.v];
  // The line runs at right angles to the normal: n = (0, 0, 1) in the front view gives du = -1 and
  // dv = 0, a level line at the point's Z. half exceeds the area's diagonal, and the clip set in
  // paintEvent cuts the excess.
  double du = -n[w.v], dv = n[w.u];  // along the line in the view
  double len = std::hypot(du, dv);
  if (len == 0) return;
  du /= len;
  dv /= len;
  g.drawLine(w.map(cu - du * half, cv - dv * half), w.map(cu + du * half, cv + dv * half));
}

void draw_legend(QPainter& g, const QRectF& area) {
  // The sample deviations get their colours from colour(): kFair itself still counts as fair, and
  // 1.0 stands for anything above it, which needs kFair below 1.
  struct Item {
    std::optional<double> d;
    QString text;
  } items[] = {
      {0.0, QString("|dev| \u2264 %1 mm").arg(PointsPicture::kGood)},
      {PointsPicture::kFair, QString("\u2264 %1 mm").arg(PointsPicture::kFair)},
      {1.0, QString("> %1 mm").arg(PointsPicture::kFair)},
      {std::nullopt, QString("no nominal")},
  };
  double x = area.left();
  const double y = area.center().y();
  for (const auto& it : items) {
    g.setBrush(PointsPicture::colour(it.d));
    g.drawEllipse(QPointF(x + kDot, y), kDot, kDot);
    QRectF text(x + 3 * kDot, area.top(), 200, area.height());
    g.drawText(text, Qt::AlignLeft | Qt::AlignVCenter, it.text);
    x += 3 * kDot + g.fontMetrics().horizontalAdvance(it.text) + 16;
  }
}

}  // namespace

// The sign is ignored and both limits are inclusive.
QColor PointsPicture::colour(const std::optional<double>& deviation) {
  if (!deviation) return QColor(120, 120, 120);
  double d = std::fabs(*deviation);
  if (d <= kGood) return QColor(30, 160, 60);
  if (d <= kFair) return QColor(230, 150, 0);
  return QColor(210, 30, 30);
}

PointsPicture::PointsPicture(const vex::host::OperatorWindowModel& model, QWidget* parent)
    : QWidget(parent), model_(model) {
  setObjectName("pointsPicture");
  setAutoFillBackground(true);
  setBackgroundRole(QPalette::Base);
}

void PointsPicture::paintEvent(QPaintEvent*) {
  QPainter g(this);
  g.setRenderHint(QPainter::Antialiasing);
  Box all;
  for (const auto& p : model_.points()) all.add(p.xyz);
  for (const auto& f : model_.features()) {
    if (f.shape == NominalFeature::Shape::Sphere) {
      double r = f.diameter / 2;
      all.add({f.point[0] - r, f.point[1] - r, f.point[2] - r});
      all.add({f.point[0] + r, f.point[1] + r, f.point[2] + r});
    } else if (f.shape == NominalFeature::Shape::Plane) {
      // A plane has no bounds, so it widens the extent along its main axis alone: normal (0, 0, 1)
      // through z = 12 adds Z = 12 and leaves X and Y as they are.
      int k = largest_axis(f.normal);
      all.add(k, f.point[k]);
    }
  }
  const QRectF whole = QRectF(rect()).adjusted(4, 2, -4, -2);
  // Two panels and the 8 pixel gap fill the width: 800 gives 396 + 8 + 396.
  const double panelWidth = whole.width() / 2 - 4;
  const QRectF body(whole.left(), whole.top() + kTitleHeight, whole.width(),
                    whole.height() - kTitleHeight - kLegendHeight);
  View views[2];
  views[0].title = "Top (X across, Y up)";
  views[1].title = "Front (X across, Z up)";
  views[1].v = 2;
  for (int i = 0; i < 2; ++i)
    views[i].area =
        QRectF(body.left() + i * (panelWidth + 8), body.top(), panelWidth, body.height())
            .adjusted(kMargin, kMargin, -kMargin, -kMargin);
  for (int i = 0; i < 2; ++i) {
    QRectF frame = views[i].area.adjusted(-kMargin, -kMargin, kMargin, kMargin);
    g.setPen(palette().color(QPalette::Mid));
    g.setBrush(Qt::NoBrush);
    g.drawRect(frame);
    g.setPen(palette().color(QPalette::Text));
    g.drawText(QRectF(frame.left(), whole.top(), frame.width(), kTitleHeight),
               Qt::AlignLeft | Qt::AlignVCenter, tr(views[i].title));
  }
  draw_legend(g,
              QRectF(whole.left(), whole.bottom() - kLegendHeight, whole.width(), kLegendHeight));
  // Frames, titles and legend are drawn by now, so an empty picture still shows them.
  if (all.empty) {
    g.drawText(body, Qt::AlignCenter, tr("No points measured yet"));
    return;
  }
  // One scale for both views, the range of each axis at least 1 mm, with a
  // tenth of it spare on every side.
  double range[3], lo[3];
  for (int k = 0; k < 3; ++k) {
    // An axis without a value counts as 0. Values from 10 to 20 give a range of 12 starting at 9;
    // a single value of 5 gives 1.2 starting at 4.4. The minimum also keeps the divisor of the
    // scale above zero.
    double a = std::isnan(all.lo[k]) ? 0.0 : all.lo[k], b = std::isnan(all.hi[k]) ? 0.0 : all.hi[k];
    range[k] = std::max(1.0, b - a) * 1.2;
    lo[k] = (a + b) / 2 - range[k] / 2;
  }
  // The tightest fit over both views wins, so that the whole range fits in each; room left over is
  // split evenly by the offset.
  double scale = 1e300;
  for (const View& w : views)
    scale = std::min({scale, w.area.width() / range[w.u], w.area.height() / range[w.v]});
  for (View& w : views) {
    std::copy(lo, lo + 3, w.lo);
    w.scale = scale;
    w.offset = {(w.area.width() - range[w.u] * scale) / 2,
                (w.area.height() - range[w.v] * scale) / 2};
  }
  for (const View& w : views) {
    g.save();
    // Keeps plane lines and dots one pixel inside the frame.
    g.setClipRect(w.area.adjusted(-kMargin + 1, -kMargin + 1, kMargin - 1, kMargin - 1));
    g.setPen(QPen(QColor(70, 110, 200), 1.5));
    g.setBrush(Qt::NoBrush);
    for (const auto& f : model_.features()) {
      if (f.shape == NominalFeature::Shape::Sphere) {
        double r = f.diameter / 2 * scale;
        g.drawEllipse(w.map(f.point), r, r);
      } else if (f.shape == NominalFeature::Shape::Plane) {
        draw_plane(g, w, f, feature_points(model_, f.name));
      }
    }
    // Points come after the features so that the dots lie on top, and the ring of the last point
    // after those.
    g.setPen(QPen(QColor(40, 40, 40), 0.8));
    for (const auto& p : model_.points()) {
      g.setBrush(colour(p.deviation));
      g.drawEllipse(w.map(p.xyz), kDot, kDot);
    }
    if (const auto& last = model_.last_point()) {  // the newest point ringed
      g.setBrush(Qt::NoBrush);
      g.setPen(QPen(palette().color(QPalette::Highlight), 2));
      g.drawEllipse(w.map(*last), kDot + 3, kDot + 3);
    }
    g.restore();
  }
}

}  // namespace vex::ui
