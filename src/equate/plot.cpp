// The picture of one equating, drawn with the link command's SVG writer.
#include "equate/plot.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <utility>

#include "link/svg.h"

namespace vordex::equate {

namespace {

struct Series {
  std::string label, colour;
  std::vector<std::pair<double, double>> pts;  // (score, value), non-finite values left out
};

constexpr const char* kTrueColour = "#1f77b4";
constexpr const char* kObservedColour = "#d62728";

std::string label(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g", std::abs(v) < 1e-12 ? 0.0 : v);
  return buf;
}

// Round ticks covering [lo, hi].
std::vector<double> ticks(double lo, double hi) {
  double raw = (hi - lo) / 5, mag = std::pow(10, std::floor(std::log10(raw)));
  double step = raw / mag >= 5 ? 5 * mag : raw / mag >= 2 ? 2 * mag : mag;
  std::vector<double> t;
  for (double v = std::ceil(lo / step) * step; v <= hi + step * 1e-9; v += step) t.push_back(v);
  return t;
}

// One panel: its frame, ticks, labels, a reference line (the identity, or zero), the series.
void panel(link::Svg& svg, double y0, double h, double lo_x, double hi_x, double lo_y, double hi_y,
           const std::string& heading, const std::string& ylabel, const std::vector<Series>& series, bool identity) {
  const double left = 64, right = 700 - 16, top = y0 + 30, bottom = y0 + h - 44;
  auto X = [&](double v) { return left + (v - lo_x) / (hi_x - lo_x) * (right - left); };
  auto Y = [&](double v) { return bottom - (v - lo_y) / (hi_y - lo_y) * (bottom - top); };
  svg.text(350, y0 + 16, heading, 14, "middle");
  svg.rect(left, top, right - left, bottom - top, "none", "#888");
  for (double t : ticks(lo_x, hi_x)) {
    svg.line(X(t), top, X(t), bottom, "#eee");
    svg.text(X(t), bottom + 18, label(t), 11, "middle");
  }
  for (double t : ticks(lo_y, hi_y)) {
    svg.line(left, Y(t), right, Y(t), "#eee");
    svg.text(left - 8, Y(t) + 4, label(t), 11, "end");
  }
  svg.text((left + right) / 2, bottom + 36, "FROM score", 12, "middle");
  svg.text(16, (top + bottom) / 2, ylabel, 12, "middle", -90);
  if (identity)
    svg.line(X(std::max(lo_x, lo_y)), Y(std::max(lo_x, lo_y)), X(std::min(hi_x, hi_y)), Y(std::min(hi_x, hi_y)), "#999",
             1, "4,3");
  else if (lo_y < 0 && hi_y > 0)
    svg.line(left, Y(0), right, Y(0), "#999", 1, "4,3");
  double ly = top + 16;
  for (const Series& s : series) {
    std::vector<std::pair<double, double>> p;
    for (auto [x, y] : s.pts) p.push_back({X(x), Y(y)});
    svg.polyline(p, s.colour, 1.5);
    for (auto [x, y] : p) svg.circle(x, y, 2, s.colour);
    svg.line(left + 10, ly - 4, left + 26, ly - 4, s.colour, 2);
    svg.text(left + 32, ly, s.label, 11);
    ly += 15;
  }
  if (identity) {
    svg.line(left + 10, ly - 4, left + 26, ly - 4, "#999", 1, "4,3");
    svg.text(left + 32, ly, "identity", 11);
  }
}

void widen(double& lo, double& hi) {
  if (!(lo <= hi)) lo = 0, hi = 1;
  if (hi - lo < 1e-9) lo -= 0.5, hi += 0.5;
  const double m = (hi - lo) * 0.04;
  lo -= m, hi += m;
}

}  // namespace

std::string equate_plot(const Loaded& L, const Outcome& o) {
  std::vector<Series> conv, diff;
  auto add = [&](const std::string& name, const char* colour, const std::vector<std::pair<double, double>>& pts) {
    Series c{name, colour, {}}, d{name, colour, {}};
    for (auto [x, y] : pts)
      if (std::isfinite(y)) {
        c.pts.push_back({x, y});
        d.pts.push_back({x, y - x});
      }
    conv.push_back(c);
    diff.push_back(d);
  };
  if (!o.tse.empty()) {
    std::vector<std::pair<double, double>> p;
    for (const link::TrueScoreRow& r : o.tse) p.push_back({r.score, r.equivalent});
    add("true score", kTrueColour, p);
  }
  if (!o.ose.empty()) {
    std::vector<std::pair<double, double>> p;
    for (const link::ObservedScoreRow& r : o.ose) p.push_back({r.score, r.equivalent});
    add("observed score", kObservedColour, p);
  }
  const double inf = std::numeric_limits<double>::infinity();
  double lo_x = o.forms.from.min, hi_x = o.forms.from.max, lo_y = inf, hi_y = -inf, lo_d = inf, hi_d = -inf;
  for (const Series& s : conv)
    for (auto [x, y] : s.pts) lo_y = std::min(lo_y, y), hi_y = std::max(hi_y, y);
  for (const Series& s : diff)
    for (auto [x, y] : s.pts) lo_d = std::min(lo_d, y), hi_d = std::max(hi_d, y);
  lo_y = std::min(lo_y, lo_x), hi_y = std::max(hi_y, hi_x);
  lo_d = std::min(lo_d, 0.0), hi_d = std::max(hi_d, 0.0);
  widen(lo_x, hi_x);
  widen(lo_y, hi_y);
  widen(lo_d, hi_d);
  link::Svg svg(700, 760);
  svg.title("Equating " + L.linking.from.label + " onto " + L.linking.to.label);
  panel(svg, 0, 440, lo_x, hi_x, lo_y, hi_y, "Conversion: TO-form equivalent of each FROM score", "TO-form equivalent",
        conv, true);
  panel(svg, 440, 320, lo_x, hi_x, lo_d, hi_d, "Equivalent minus score", "equivalent - score", diff, false);
  return svg.str();
}

}  // namespace vordex::equate
