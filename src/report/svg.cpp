#include "report/svg.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "base/utf8.h"

namespace report {
namespace {

// Viridis at eleven even steps (from the published colour map).
constexpr std::array<std::array<uint8_t, 3>, 11> kViridis = {{{68, 1, 84},
                                                              {72, 36, 117},
                                                              {65, 68, 135},
                                                              {53, 95, 141},
                                                              {42, 120, 142},
                                                              {33, 145, 140},
                                                              {34, 168, 132},
                                                              {68, 191, 112},
                                                              {122, 209, 81},
                                                              {189, 223, 38},
                                                              {253, 231, 37}}};

}  // namespace

std::string HtmlEscape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  while (!s.empty()) {
    uint32_t r = 0;
    size_t n = base::DecodeRune(s, &r);
    if (n == 0) {
      r = 0xFFFD;
      n = 1;
    }
    s.remove_prefix(n);
    switch (r) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        if ((r < 0x20 && r != '\t' && r != '\n') || r == 0x7F) r = 0xFFFD;
        base::AppendRune(out, r);
    }
  }
  return out;
}

std::string Viridis(double f) {
  f = std::clamp(std::isnan(f) ? 0.0 : f, 0.0, 1.0) * (kViridis.size() - 1);
  const auto i = std::min(static_cast<size_t>(f), kViridis.size() - 2);
  const double w = f - static_cast<double>(i);
  char buf[8];
  uint8_t c[3];
  for (size_t k = 0; k < 3; ++k) {
    c[k] = static_cast<uint8_t>(std::lround(kViridis[i][k] * (1 - w) + kViridis[i + 1][k] * w));
  }
  std::snprintf(buf, sizeof buf, "#%02x%02x%02x", c[0], c[1], c[2]);
  return buf;
}

std::string Num(double v, int decimals) {
  char buf[32];
  const auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
  std::string s(buf, res.ptr);
  if (s.find('.') != std::string::npos) {
    s.erase(s.find_last_not_of('0') + 1);
    if (s.back() == '.') s.pop_back();
  }
  if (s == "-0") s = "0";
  return s;
}

std::vector<double> NiceTicks(double lo, double hi, int n) {
  std::vector<double> ticks;
  if (!(hi > lo) || n < 1) {
    ticks.push_back(lo);
    return ticks;
  }
  const double raw = (hi - lo) / n;
  const double mag = std::pow(10.0, std::floor(std::log10(raw)));
  double step = 10 * mag;
  for (const double m : {1.0, 2.0, 5.0}) {
    if (m * mag >= raw) {
      step = m * mag;
      break;
    }
  }
  for (double v = std::ceil(lo / step) * step; v <= hi + step * 1e-9; v += step) {
    ticks.push_back(std::abs(v) < step * 1e-9 ? 0 : v);
  }
  return ticks;
}

Svg::Svg(double width, double height, std::string_view label) {
  body_ = "<svg xmlns=\"http://www.w3.org/2000/svg\" class=\"chart\" role=\"img\" viewBox=\"0 0 " +
          Num(width) + " " + Num(height) + "\" width=\"" + Num(width) + "\" height=\"" +
          Num(height) + "\" aria-label=\"" + HtmlEscape(label) + "\">";
}

void Svg::Rect(double x, double y, double w, double h, std::string_view fill,
               std::string_view extra) {
  body_ += "<rect x=\"" + Num(x) + "\" y=\"" + Num(y) + "\" width=\"" + Num(w) + "\" height=\"" +
           Num(h) + "\" fill=\"";
  body_ += fill;
  body_ += '"';
  if (!extra.empty()) {
    body_ += ' ';
    body_ += extra;
  }
  body_ += "/>";
}

void Svg::Line(double x1, double y1, double x2, double y2, std::string_view stroke,
               double stroke_width) {
  body_ += "<line x1=\"" + Num(x1) + "\" y1=\"" + Num(y1) + "\" x2=\"" + Num(x2) + "\" y2=\"" +
           Num(y2) + "\" stroke=\"";
  body_ += stroke;
  body_ += "\" stroke-width=\"" + Num(stroke_width) + "\"/>";
}

void Svg::Text(double x, double y, std::string_view text, std::string_view anchor,
               std::string_view cls) {
  body_ += "<text x=\"" + Num(x) + "\" y=\"" + Num(y) + "\"";
  if (anchor != "start") {
    body_ += " text-anchor=\"";
    body_ += anchor;
    body_ += '"';
  }
  if (!cls.empty()) {
    body_ += " class=\"";
    body_ += cls;
    body_ += '"';
  }
  body_ += '>' + HtmlEscape(text) + "</text>";
}

void Svg::PlotArea(double x, double y, double w, double h) {
  Rect(x, y, w, h, "none", "class=\"plot\"");
}

std::string Svg::Finish() {
  body_ += "</svg>";
  return std::move(body_);
}

}  // namespace report
