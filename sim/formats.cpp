/*
 * Parses format-definition lines into numbered lists of literal texts and numeric fields, and
 * prints such a list as one line of text. accept() has parse_items() fill a scratch list and
 * merges it into formats_ or buf_ only once the whole line has proved well formed. The
 * continuation flags carry a trailing "+" over to the next accepted line for the same target.
 * reset() installs formats 0 to 2 beforehand, and render() walks the chosen list, asking a
 * callback for the numbers.
 */
#include "sim/formats.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>

namespace vex::sim {
namespace {

// Width and precision pairs are handed out in step with the indices, and the last pair serves all
// that remain: {{12, 4}} with {0, 1, 2} gives three 12.4 fields. With a literal comma before each
// field but the first, that is five items and 38 characters. At least one pair is required, since
// w is dereferenced for the first index.
std::vector<FormatItem> fields(const char* reg, std::initializer_list<std::pair<int, int>> wp_idx,
                               std::initializer_list<int> idx) {
  std::vector<FormatItem> out;
  auto w = wp_idx.begin();
  bool first = true;
  for (int i : idx) {
    if (!first) out.push_back({true, ",", 0, 0, "", 0});
    first = false;
    FormatItem f;
    f.width = w->first;
    f.precision = w->second;
    f.reg = reg;
    f.index = i;
    out.push_back(f);
    if (w + 1 != wp_idx.end()) ++w;
  }
  return out;
}

}  // namespace

OutputFormats::OutputFormats(bool wrist) {
  reset(wrist);
}

void OutputFormats::reset(bool wrist) {
  formats_.clear();
  continued_.clear();
  buf_.clear();
  if (wrist) {
    formats_[0] =
        fields("D57", {{12, 4}, {12, 4}, {12, 4}, {12, 4}, {12, 4}, {8, 4}}, {0, 1, 2, 5, 6, 13});
    formats_[1] =
        fields("D62", {{12, 4}, {12, 4}, {12, 4}, {12, 4}, {12, 4}, {8, 4}}, {0, 1, 2, 5, 6, 13});
  } else {
    formats_[0] = fields("D17", {{12, 4}}, {0, 1, 2});
    formats_[1] = fields("D12", {{14, 6}, {14, 6}, {14, 6}, {12, 1}, {9, 6}, {9, 6}, {9, 6}},
                         {0, 1, 2, 3, 10, 11, 12});
  }
  // This is a copy, so a later fmt0 line leaves format 2 as it is.
  formats_[2] = formats_[0];
}

const std::vector<FormatItem>& OutputFormats::items(int n) const {
  // The shared empty list gives a number without a format a valid reference to return; render()
  // then yields an empty string.
  static const std::vector<FormatItem> none;
  auto it = formats_.find(n);
  return it == formats_.end() ? none : it->second;
}

// Items may already have been appended when this returns false, which is why accept() passes a
// scratch vector.
bool OutputFormats::parse_items(std::string_view s, std::vector<FormatItem>& out, bool& more) {
  more = false;
  size_t i = 0;
  auto skip_blanks = [&] {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  };
  while (true) {
    skip_blanks();
    if (i >= s.size()) break;
    char c = s[i];
    if (c == '+') {
      ++i;
      skip_blanks();
      // Only blanks may follow the "+"; anything else makes the line malformed.
      if (i != s.size()) return false;
      more = true;
      break;
    }
    if (c == ',') {
      ++i;
      continue;
    }
    if (c == '"') {
      size_t close = s.find('"', i + 1);
      if (close == std::string_view::npos) return false;
      out.push_back({true, std::string(s.substr(i + 1, close - i - 1)), 0, 0, "", 0});
      i = close + 1;
      continue;
    }
    if ((c == 'f' || c == 'F') && i + 1 < s.size() &&
        std::isdigit(static_cast<unsigned char>(s[i + 1]))) {
      // f<w>.<p>(<reg>[<index>])
      FormatItem f;
      size_t j = i + 1;
      auto number = [&](int& out) {
        size_t k = j;
        while (j < s.size() && std::isdigit(static_cast<unsigned char>(s[j]))) ++j;
        // One to three digits are taken, so atoi sees at most 999 and cannot overflow.
        if (j == k || j - k > 3) return false;
        out = std::atoi(std::string(s.substr(k, j - k)).c_str());
        return true;
      };
      if (!number(f.width) || j >= s.size() || s[j] != '.') return false;
      ++j;
      if (!number(f.precision) || j >= s.size() || s[j] != '(') return false;
      size_t open = s.find('[', j), shut = s.find(']', j);
      if (open == std::string_view::npos || shut == std::string_view::npos || shut < open ||
          shut + 1 >= s.size() || s[shut + 1] != ')')
        return false;
      f.reg = std::string(s.substr(j + 1, open - j - 1));
      j = open + 1;
      // The digits must fill the brackets exactly, so "[1x]" and "[]" are refused.
      if (!number(f.index) || j != shut) return false;
      if (f.width > 40 || f.precision > 12 || f.reg.empty()) return false;
      out.push_back(f);
      i = shut + 2;
      continue;
    }
    // A selector ("1|6") or a setting such as dist_v(0.01): up to the next comma.
    size_t comma = s.find(',', i);
    std::string_view tok = s.substr(i, comma == std::string_view::npos ? s.size() - i : comma - i);
    bool selector = tok.find('|') != std::string_view::npos;
    // tok holds at least one character, because a comma was consumed further up, so back() is
    // valid.
    bool setting = tok.find('(') != std::string_view::npos && tok.back() == ')';
    if (!selector && !setting) return false;
    i += tok.size();
  }
  return true;
}

bool OutputFormats::accept(std::string_view line) {
  while (!line.empty() && (line.back() == ' ' || line.back() == '\r' || line.back() == '\n'))
    line.remove_suffix(1);
  if (line.rfind("buf=", 0) == 0) {
    std::vector<FormatItem> items;
    bool more = false;
    if (!parse_items(line.substr(4), items, more)) return false;
    if (!buf_continued_) buf_.clear();
    buf_.insert(buf_.end(), items.begin(), items.end());
    buf_continued_ = more;
    return true;
  }
  if (line.rfind("fmt", 0) != 0 || line.size() < 5 ||
      !std::isdigit(static_cast<unsigned char>(line[3])))
    return false;
  size_t comma = line.find(',');
  if (comma == std::string_view::npos) return false;
  int n = std::atoi(std::string(line.substr(3, comma - 3)).c_str());
  if (n < 0 || n > 9) return false;
  std::vector<FormatItem> items;
  bool more = false;
  if (!parse_items(line.substr(comma + 1), items, more)) return false;
  auto& target = formats_[n];
  // A line replaces the format unless the previous accepted line for the same number ended in "+".
  // A first line with a field, a literal and "+" stores two items; a second with one field and no
  // "+" makes three, and the line after that starts afresh.
  if (!continued_[n]) target.clear();
  target.insert(target.end(), items.begin(), items.end());
  continued_[n] = more;
  return true;
}

std::string OutputFormats::render(
    int n, const std::function<double(const std::string&, int)>& value) const {
  std::string out;
  char buf[64];
  for (const FormatItem& f : items(n)) {
    if (f.literal) {
      out += f.text;
      continue;
    }
    // The width is a minimum: a larger number lengthens the line, and snprintf cuts it at 63
    // characters.
    std::snprintf(buf, sizeof buf, "%*.*f", f.width, f.precision, value(f.reg, f.index));
    out += buf;
  }
  return out;
}

}  // namespace vex::sim
