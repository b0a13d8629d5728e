/*
 * Builds line charts as one SVG string. render sets the size of the picture, lays the panels out
 * below the title and has panel draw each of them at its offset. panel takes the data limits from
 * range, maps values to picture coordinates, and appends grid, frame, labels and curves in that
 * order; later elements cover earlier ones. Text from the caller passes through escape and numbers
 * through num, and nothing is kept between calls.
 */
#include "apps/vexlink-comp/svg_plot.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace svgplot {

namespace {

// The margins leave 520 - 70 - 150 = 300 by 300 - 40 - 45 = 215 units for the curves; the wide
// right margin holds the legend.
constexpr double kPanelW = 520, kPanelH = 300, kMarginL = 70, kMarginR = 150, kMarginT = 40,
                 kMarginB = 45, kTitleH = 40;
const char* kColours[] = {"#1f77b4", "#d62728", "#2ca02c", "#9467bd", "#ff7f0e",
                          "#8c564b", "#e377c2", "#17becf", "#7f7f7f", "#bcbd22"};

// Works character by character on the input, so the & of an inserted entity is not escaped again.
std::string escape(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '<')
      out += "&lt;";
    else if (c == '>')
      out += "&gt;";
    else if (c == '&')
      out += "&amp;";
    else if (c == '"')
      out += "&quot;";
    else
      out += c;
  }
  return out;
}

std::string num(double v) {
  char b[40];
  std::snprintf(b, sizeof b, "%.6g", v);
  return b;
}

// A step of 1, 2 or 5 times a power of ten giving about five ticks.
double nice_step(double span) {
  // A span of 100 gives raw 20, p 10 and m 2, so a step of 20; a span of 70 gives m 1.4 and a step
  // of 10. The span must be above 0 for the logarithm, which range sees to.
  double raw = span / 5;
  double p = std::pow(10.0, std::floor(std::log10(raw)));
  double m = raw / p;
  return (m < 1.5 ? 1 : m < 3.5 ? 2 : m < 7.5 ? 5 : 10) * p;
}

void range(const Panel& p, bool ys, double& lo, double& hi) {
  lo = INFINITY;
  hi = -INFINITY;
  for (const auto& s : p.series)
    for (double v : ys ? s.y : s.x)
      if (std::isfinite(v)) {
        lo = std::min(lo, v);
        hi = std::max(hi, v);
      }
  // True when no finite value was found, as lo is then still above hi.
  if (!(lo <= hi)) lo = hi = 0;
  // Equal limits would make panel divide by zero. Values that are all 5 get the range 4.5 to 5.5,
  // and all zeros get -0.001 to 0.001.
  if (hi - lo < 1e-12) {
    double pad = std::max(1e-3, std::fabs(hi) * 0.1);
    lo -= pad;
    hi += pad;
  }
}

std::string panel(const Panel& p, double ox, double oy) {
  double x0, x1, y0, y1;
  range(p, false, x0, x1);
  range(p, true, y0, y1);
  const double w = kPanelW - kMarginL - kMarginR, h = kPanelH - kMarginT - kMarginB;
  const double left = ox + kMarginL, top = oy + kMarginT;
  auto sx = [&](double v) { return left + (v - x0) / (x1 - x0) * w; };
  // SVG's y grows downwards, so the smallest value lands on the lower edge, top + h.
  auto sy = [&](double v) { return top + h - (v - y0) / (y1 - y0) * h; };
  std::string o;
  o += "<text x=\"" + num(ox + kPanelW / 2) + "\" y=\"" + num(oy + 22) +
       "\" text-anchor=\"middle\" font-weight=\"bold\">" + escape(p.title) + "</text>\n";
  for (int axis = 0; axis < 2; ++axis) {
    const double lo = axis ? y0 : x0, hi = axis ? y1 : x1, step = nice_step(hi - lo);
    // Starts at the first multiple of the step inside the range. The small slack keeps the last
    // tick when repeated adding has carried t slightly past hi.
    for (double t = std::ceil(lo / step) * step; t <= hi + step * 1e-9; t += step) {
      // Adding up steps may miss zero by a rounding error, which would be labelled with something
      // like 1e-17.
      const double v = std::fabs(t) < step * 1e-9 ? 0.0 : t;
      if (axis == 0) {
        o += "<line x1=\"" + num(sx(v)) + "\" y1=\"" + num(top) + "\" x2=\"" + num(sx(v)) +
             "\" y2=\"" + num(top + h) + "\" stroke=\"#ddd\"/>\n";
        o += "<text x=\"" + num(sx(v)) + "\" y=\"" + num(top + h + 16) +
             "\" text-anchor=\"middle\" font-size=\"11\">" + num(v) + "</text>\n";
      } else {
        o += "<line x1=\"" + num(left) + "\" y1=\"" + num(sy(v)) + "\" x2=\"" + num(left + w) +
             "\" y2=\"" + num(sy(v)) + "\" stroke=\"#ddd\"/>\n";
        o += "<text x=\"" + num(left - 6) + "\" y=\"" + num(sy(v) + 4) +
             "\" text-anchor=\"end\" font-size=\"11\">" + num(v) + "</text>\n";
      }
    }
  }
  o += "<rect x=\"" + num(left) + "\" y=\"" + num(top) + "\" width=\"" + num(w) + "\" height=\"" +
       num(h) + "\" fill=\"none\" stroke=\"#444\"/>\n";
  o += "<text x=\"" + num(left + w / 2) + "\" y=\"" + num(top + h + 34) +
       "\" text-anchor=\"middle\" font-size=\"12\">" + escape(p.xLabel) + "</text>\n";
  o += "<text transform=\"translate(" + num(ox + 16) + "," + num(top + h / 2) +
       ") rotate(-90)\" text-anchor=\"middle\" font-size=\"12\">" + escape(p.yLabel) + "</text>\n";
  for (std::size_t i = 0; i < p.series.size(); ++i) {
    const Series& s = p.series[i];
    const std::size_t pick = s.colour >= 0 ? static_cast<std::size_t>(s.colour) : i;
    // The palette wraps around: the eleventh series gets the first colour again.
    const char* c = kColours[pick % (sizeof kColours / sizeof *kColours)];
    std::string pts;
    // Stops at the shorter of the two lists, so a missing partner leaves points out.
    for (std::size_t k = 0; k < s.x.size() && k < s.y.size(); ++k)
      pts += num(sx(s.x[k])) + "," + num(sy(s.y[k])) + " ";
    o += "<polyline fill=\"none\" stroke=\"" + std::string(c) +
         "\" stroke-width=\"1.5\" points=\"" + pts + "\"/>\n";
    const double ly = top + 12 + 16 * i;
    o += "<line x1=\"" + num(left + w + 10) + "\" y1=\"" + num(ly - 4) + "\" x2=\"" +
         num(left + w + 28) + "\" y2=\"" + num(ly - 4) + "\" stroke=\"" + c +
         "\" stroke-width=\"2\"/>\n";
    o += "<text x=\"" + num(left + w + 32) + "\" y=\"" + num(ly) + "\" font-size=\"11\">" +
         escape(s.name) + "</text>\n";
  }
  return o;
}

}  // namespace

std::string render(const std::string& title, const std::vector<Panel>& panels) {
  const int columns = panels.size() > 1 ? 2 : 1;
  // Rounds up: 5 panels take (5 + 1) / 2 = 3 rows. With no panels the picture is just the title
  // strip.
  const int rows = static_cast<int>((panels.size() + columns - 1) / columns);
  const double width = columns * kPanelW, height = kTitleH + rows * kPanelH;
  std::string o =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" "
      "width=\"" +
      num(width) + "\" height=\"" + num(height) + "\" viewBox=\"0 0 " + num(width) + " " +
      num(height) + "\" font-family=\"sans-serif\">\n";
  o += "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
  o += "<text x=\"" + num(width / 2) + "\" y=\"26\" text-anchor=\"middle\" font-size=\"16\">" +
       escape(title) + "</text>\n";
  // Fills row by row: panel 3 goes to column 1, row 1, at x 520 and y 40 + 300 = 340.
  for (std::size_t i = 0; i < panels.size(); ++i)
    o += panel(panels[i], (i % columns) * kPanelW, kTitleH + (i / columns) * kPanelH);
  return o + "</svg>\n";
}

}  // namespace svgplot
