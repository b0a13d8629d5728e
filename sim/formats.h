// Output formats of the controller's position and hit lines.
//
// The driver configures them with lines such as
//   fmt0,1|1,f12.4(D17[0]),",",f12.4(D17[1]),",",f12.4(D17[2]),","+
// A format is a list of fields (fixed-point numbers of a register element)
// and literal texts; a trailing "+" continues the format on the next line of
// the same number. Group selectors ("1|1") and "dist_v(...)" carry no output.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace vex::sim {

struct FormatItem {
  bool literal = false;
  std::string text;  // literal text
  int width = 0, precision = 0;
  std::string reg;  // "D17"
  int index = 0;
};

class OutputFormats {
 public:
  // Defaults before the driver sends any: three-value position lines and a
  // hit line of more than 55 characters; with a wrist the six-value form.
  explicit OutputFormats(bool wrist = false);
  void reset(bool wrist);

  // Takes one "fmtN,..." or "buf= ..." line (without line end). Returns false
  // when the line is not a format line or is malformed.
  bool accept(std::string_view line);

  // Renders format n; value(reg, index) supplies the numbers.
  std::string render(int n, const std::function<double(const std::string&, int)>& value) const;
  bool has(int n) const { return formats_.count(n) != 0; }
  const std::vector<FormatItem>& items(int n) const;

 private:
  static bool parse_items(std::string_view body, std::vector<FormatItem>& out, bool& more);
  std::map<int, std::vector<FormatItem>> formats_;
  std::map<int, bool> continued_;
  std::vector<FormatItem> buf_;
  bool buf_continued_ = false;
};

}  // namespace vex::sim
