// Small pieces for drawing charts as inline SVG in an HTML page: escaping, a sequential
// colour-blind-safe palette, number text and an element builder.
//
//   report::Svg svg(800, 200, "Epochs per bin");
//   svg.Rect(10, 10, 5, 20, "#440154");
//   svg.Text(10, 195, "08:00", "middle");
//   out << svg.Finish();
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace report {

// `s` as HTML text or attribute value: markup characters as entities, bytes that are not
// UTF-8 and control characters (other than tab and newline) as U+FFFD.
std::string HtmlEscape(std::string_view s);

// Viridis, the perceptually even palette readable with colour blindness: `f` from 0 (dark
// purple) to 1 (yellow), clamped, as "#rrggbb".
std::string Viridis(double f);

// The pieces joined into one string. Also keeps "x" + std::string{...} out of the
// drawing code, where g++ 12 at -O3 warns falsely (-Wrestrict).
template <class... T>
std::string Cat(const T&... parts) {
  std::string s;
  (s.append(std::string_view(parts)), ...);
  return s;
}

// A number for SVG coordinates: at most `decimals` decimals, trailing zeros dropped.
std::string Num(double v, int decimals = 1);

// "Nice" tick values (1, 2 or 5 times a power of ten) covering [lo, hi], about `n` of them.
std::vector<double> NiceTicks(double lo, double hi, int n);

class Svg {
 public:
  // `label`: what the picture shows, for screen readers.
  Svg(double width, double height, std::string_view label);

  void Rect(double x, double y, double w, double h, std::string_view fill,
            std::string_view extra = {});
  void Line(double x1, double y1, double x2, double y2, std::string_view stroke,
            double stroke_width = 1);
  // `anchor`: start, middle or end. `text` is escaped.
  void Text(double x, double y, std::string_view text, std::string_view anchor = "start",
            std::string_view cls = {});
  // Marks where the data are drawn (no paint): what a reader or a check looks at, apart
  // from legends and axes.
  void PlotArea(double x, double y, double w, double h);
  // Raw markup, already escaped.
  void Raw(std::string_view markup) { body_ += markup; }
  std::string Finish();

 private:
  std::string body_;
};

}  // namespace report
