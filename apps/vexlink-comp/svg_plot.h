// Line charts of error functions as one SVG picture: panels in two columns,
// each with its own scale, axes, grid and legend.
#pragma once

#include <string>
#include <vector>

namespace svgplot {

struct Series {
  std::string name;
  std::vector<double> x, y;
};

struct Panel {
  std::string title, xLabel, yLabel;
  std::vector<Series> series;
};

std::string render(const std::string& title, const std::vector<Panel>& panels);

}  // namespace svgplot
