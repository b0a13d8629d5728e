// Line charts of error functions as one SVG picture: panels in two columns,
// each with its own scale, axes, grid and legend.
#pragma once

#include <string>
#include <vector>

namespace svgplot {

struct Series {
  std::string name;
  std::vector<double> x, y;
  int colour = -1;  // index into the palette; -1: the series' place in its panel
};

struct Panel {
  std::string title, xLabel, yLabel;
  std::vector<Series> series;
};

std::string render(const std::string& title, const std::vector<Panel>& panels);

}  // namespace svgplot
