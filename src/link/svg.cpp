// A small SVG writer (plain text), and the plot of one linking drawn with it.
#include "link/svg.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "fileio/number_text.h"
#include "link/report.h"

namespace vordex::link {

namespace {

std::string num(double x) { return fileio::fixed_text(x, 2); }

std::string attr(std::string_view name, std::string_view value) {
  return " " + std::string(name) + "=\"" + xml_escape(value) + "\"";
}

std::string stroke_attrs(std::string_view stroke, double width, std::string_view dash) {
  std::string s = attr("stroke", stroke) + attr("stroke-width", num(width));
  if (!dash.empty()) s += attr("stroke-dasharray", dash);
  return s;
}

}  // namespace

std::string xml_escape(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default:
        if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') {
          out += '?';  // not allowed in XML 1.0
        } else if (c >= 0x80) {
          // Keep well-formed UTF-8 sequences, replace anything else.
          std::size_t len = c >= 0xF0 && c < 0xF5 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c < 0xE0 ? 2 : 0;
          bool ok = len > 0 && i + len <= s.size();
          for (std::size_t k = 1; ok && k < len; ++k) ok = (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80;
          if (ok) {
            out.append(s.substr(i, len));
            i += len - 1;
          } else {
            out += '?';
          }
        } else {
          out += char(c);
        }
    }
  }
  return out;
}

Svg::Svg(double width, double height) : width_(width), height_(height) {}

void Svg::line(double x1, double y1, double x2, double y2, std::string_view stroke, double width,
               std::string_view dash) {
  body_ += "<line" + attr("x1", num(x1)) + attr("y1", num(y1)) + attr("x2", num(x2)) + attr("y2", num(y2)) +
           stroke_attrs(stroke, width, dash) + "/>\n";
}

void Svg::polyline(const std::vector<std::pair<double, double>>& pts, std::string_view stroke, double width,
                   std::string_view dash) {
  std::string p;
  for (auto [x, y] : pts) p += (p.empty() ? "" : " ") + num(x) + "," + num(y);
  body_ += "<polyline" + attr("points", p) + attr("fill", "none") + stroke_attrs(stroke, width, dash) + "/>\n";
}

void Svg::circle(double x, double y, double r, std::string_view fill, std::string_view stroke) {
  body_ += "<circle" + attr("cx", num(x)) + attr("cy", num(y)) + attr("r", num(r)) + attr("fill", fill) +
           attr("stroke", stroke) + "/>\n";
}

void Svg::marker(Shape shape, double x, double y, double r, std::string_view fill, std::string_view stroke,
                 std::string_view tip) {
  std::string el;
  auto polygon = [&](const std::vector<std::pair<double, double>>& pts) {
    std::string p;
    for (auto [px, py] : pts) p += (p.empty() ? "" : " ") + num(x + px * r) + "," + num(y + py * r);
    return "<polygon" + attr("points", p);
  };
  switch (shape) {
    case Shape::Circle: el = "<circle" + attr("cx", num(x)) + attr("cy", num(y)) + attr("r", num(r)); break;
    case Shape::Square:
      el = "<rect" + attr("x", num(x - r)) + attr("y", num(y - r)) + attr("width", num(2 * r)) + attr("height", num(2 * r));
      break;
    case Shape::Triangle: el = polygon({{0, -1.2}, {1.1, 0.8}, {-1.1, 0.8}}); break;
    case Shape::Diamond: el = polygon({{0, -1.3}, {1.3, 0}, {0, 1.3}, {-1.3, 0}}); break;
  }
  el += attr("fill", fill) + attr("stroke", stroke);
  const std::string tag = shape == Shape::Circle ? "circle" : shape == Shape::Square ? "rect" : "polygon";
  body_ += tip.empty() ? el + "/>\n" : el + "><title>" + xml_escape(tip) + "</title></" + tag + ">\n";
}

void Svg::rect(double x, double y, double w, double h, std::string_view fill, std::string_view stroke) {
  body_ += "<rect" + attr("x", num(x)) + attr("y", num(y)) + attr("width", num(w)) + attr("height", num(h)) +
           attr("fill", fill) + attr("stroke", stroke) + "/>\n";
}

void Svg::text(double x, double y, std::string_view s, double size, std::string_view anchor, double rotate,
               std::string_view fill) {
  std::string t = "<text" + attr("x", num(x)) + attr("y", num(y)) + attr("font-size", num(size)) +
                  attr("text-anchor", anchor) + attr("fill", fill);
  if (rotate != 0) t += attr("transform", "rotate(" + num(rotate) + " " + num(x) + " " + num(y) + ")");
  body_ += t + ">" + xml_escape(s) + "</text>\n";
}

void Svg::title(std::string_view s) { title_ = std::string(s); }

std::string Svg::str() const {
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  out += "<svg xmlns=\"http://www.w3.org/2000/svg\"" + attr("width", num(width_)) + attr("height", num(height_)) +
         attr("viewBox", "0 0 " + num(width_) + " " + num(height_)) + attr("font-family", "sans-serif") + ">\n";
  if (!title_.empty()) out += "<title>" + xml_escape(title_) + "</title>\n";
  out += "<rect width=\"100%\" height=\"100%\" fill=\"#fff\"/>\n";
  return out + body_ + "</svg>\n";
}

namespace {

struct Series {
  std::string label, colour, dash;
  std::vector<std::pair<double, double>> pts;
  bool markers = false;     // points, not a line
  bool hollow = false;
  Svg::Shape shape = Svg::Shape::Circle;
  std::vector<std::string> tips = {};    // one per point: what the pointer shows
  std::vector<std::string> labels = {};  // one per point, or none: text written beside the point
};

// Rows of the legend below a panel.
std::size_t legend_rows(const std::vector<Series>& series) {
  std::size_t n = 0;
  for (const Series& s : series) n += s.label.empty() ? 0 : 1;
  return n;
}

// Tick positions at a round step covering [lo, hi].
std::vector<double> ticks(double lo, double hi) {
  double span = hi - lo;
  double raw = span / 5;
  double mag = std::pow(10, std::floor(std::log10(raw)));
  double step = mag;
  for (double m : {1.0, 2.0, 2.5, 5.0, 10.0})
    if (raw <= m * mag) {
      step = m * mag;
      break;
    }
  std::vector<double> t;
  for (double v = std::ceil(lo / step) * step; v <= hi + step * 1e-9; v += step)
    t.push_back(std::fabs(v) < step * 1e-9 ? 0.0 : v);
  return t;
}

std::string tick_label(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g", v);
  return buf;
}

// One panel: frame, axes with ticks and labels, the series, a legend in the top left corner.
// h is the height of the plot area with its axes; the legend goes below it.
void panel(Svg& svg, double x0, double y0, double w, double h, const std::string& heading,
           const std::string& xlabel, const std::string& ylabel, const std::vector<Series>& series,
           bool identity) {
  // Curves rise from the bottom left, points lie along the diagonal: the legend goes where they
  // leave room.
  double lo_x = std::numeric_limits<double>::infinity(), hi_x = -lo_x, lo_y = lo_x, hi_y = -lo_x;
  for (const Series& s : series)
    for (auto [x, y] : s.pts) {
      if (!std::isfinite(x) || !std::isfinite(y)) continue;
      lo_x = std::min(lo_x, x), hi_x = std::max(hi_x, x), lo_y = std::min(lo_y, y), hi_y = std::max(hi_y, y);
    }
  if (!(lo_x <= hi_x)) lo_x = 0, hi_x = 1, lo_y = 0, hi_y = 1;
  if (identity) lo_x = lo_y = std::min(lo_x, lo_y), hi_x = hi_y = std::max(hi_x, hi_y);
  auto widen = [](double& lo, double& hi) {
    if (hi - lo < 1e-9) lo -= 0.5, hi += 0.5;
    double m = (hi - lo) * 0.05;
    lo -= m, hi += m;
  };
  widen(lo_x, hi_x);
  widen(lo_y, hi_y);
  double left = x0 + 56, right = x0 + w - 12, top = y0 + 30, bottom = y0 + h - 44;
  auto X = [&](double v) { return left + (v - lo_x) / (hi_x - lo_x) * (right - left); };
  auto Y = [&](double v) { return bottom - (v - lo_y) / (hi_y - lo_y) * (bottom - top); };
  svg.text(x0 + w / 2, y0 + 16, heading, 14, "middle");
  svg.rect(left, top, right - left, bottom - top, "none", "#888");
  for (double t : ticks(lo_x, hi_x)) {
    svg.line(X(t), bottom, X(t), bottom + 5, "#444");
    svg.line(X(t), top, X(t), bottom, "#eee");
    svg.text(X(t), bottom + 18, tick_label(t), 11, "middle");
  }
  for (double t : ticks(lo_y, hi_y)) {
    svg.line(left - 5, Y(t), left, Y(t), "#444");
    svg.line(left, Y(t), right, Y(t), "#eee");
    svg.text(left - 8, Y(t) + 4, tick_label(t), 11, "end");
  }
  svg.text((left + right) / 2, bottom + 36, xlabel, 12, "middle");
  svg.text(x0 + 14, (top + bottom) / 2, ylabel, 12, "middle", -90);
  if (identity) svg.line(X(lo_x), Y(lo_y), X(hi_x), Y(hi_y), "#bbb", 1, "2,3");
  for (const Series& s : series) {
    if (s.markers) {
      for (std::size_t i = 0; i < s.pts.size(); ++i) {
        auto [x, y] = s.pts[i];
        if (!std::isfinite(x) || !std::isfinite(y)) continue;
        const std::string tip = i < s.tips.size() ? s.tips[i] : "";
        svg.marker(s.shape, X(x), Y(y), s.hollow ? 3.5 : 2.5, s.hollow ? "none" : s.colour, s.hollow ? s.colour : "none",
                   tip);
        if (i < s.labels.size() && !s.labels[i].empty()) svg.text(X(x) + 6, Y(y) - 6, s.labels[i], 10, "start", 0, s.colour);
      }
    } else {
      std::vector<std::pair<double, double>> p;
      for (auto [x, y] : s.pts)
        if (std::isfinite(x) && std::isfinite(y)) p.push_back({X(x), Y(y)});
      svg.polyline(p, s.colour, 1.5, s.dash);
    }
  }
  // The legend below the axis label, on a background of its own: never over a curve or a point.
  const std::size_t rows = legend_rows(series);
  if (rows > 0) {
    const double lx = left, top_of_legend = bottom + 46;
    svg.rect(lx, top_of_legend, right - left, 15 * double(rows) + 8, "#f7f7f7", "#ccc");
    double ly = top_of_legend + 15;
    for (const Series& s : series) {
      if (s.label.empty()) continue;
      if (s.markers)
        svg.marker(s.shape, lx + 16, ly - 4, s.hollow ? 3.5 : 2.5, s.hollow ? "none" : s.colour, s.hollow ? s.colour : "none");
      else
        svg.line(lx + 8, ly - 4, lx + 24, ly - 4, s.colour, 2, s.dash);
      svg.text(lx + 30, ly, s.label, 11);
      ly += 15;
    }
  }
}

std::string colour(Method m) { return std::string(method_row(m).colour); }

// Each method's marker, as its row names it (mean/mean a square, so that it stays visible where it
// lies on mean/sigma).
Svg::Shape shape(Method m) {
  switch (method_row(m).marker) {
    case Marker::Square: return Svg::Shape::Square;
    case Marker::Triangle: return Svg::Shape::Triangle;
    case Marker::Diamond: return Svg::Shape::Diamond;
    case Marker::Circle: break;
  }
  return Svg::Shape::Circle;
}

// The values of one kind an item contributes to a parameter panel: slopes or locations. Nominal
// categories are centred within their item, since only their differences are identified.
// In a mixed test the panels show the values the moment methods pool, so nominal and
// multiple-choice anchors have none there.
std::vector<double> values(const Item& it, bool slopes, bool pooled_only) {
  std::vector<double> v;
  if (pooled_only && face(it).moment_role() != MomentRole::Pooled) return v;
  if (slopes)
    face(it).slope_values(it, v);
  else
    face(it).location_values(it, v);
  return v;
}

}  // namespace

namespace {

// The robust-z cut bands of the first screening round in a parameter panel (x the TO value, y the
// FROM value): the difficulty difference d = TO − (A·FROM + K), after the round's mean/sigma link,
// is kept within median ± cut·0.74·IQR, so FROM = (TO − K − (median ± w))/A; the log slope ratio r
// likewise, so FROM = TO·exp(−(median ± w)).
void add_screen(std::vector<Series>& s, const Problem& pb, const Screening& screening, bool slopes) {
  if (screening.rounds.empty()) return;
  const ScreenRound& first = screening.rounds.front();
  std::vector<double> d;
  double lo = std::numeric_limits<double>::infinity(), hi = -lo;
  for (const AnchorZ& z : first.anchors) {
    d.push_back(slopes ? z.log_slope_ratio : z.difficulty_diff);
    for (double v : values(pb.to[z.index], slopes, true)) lo = std::min(lo, v), hi = std::max(hi, v);
  }
  const bool scaled = slopes ? first.slope_scaled : first.difficulty_scaled;
  if (scaled && lo < hi) {
    const double med = quantile(d, 0.5), w = screening.cut * kIqrScale * (quantile(d, 0.75) - quantile(d, 0.25));
    const std::string label = "cut band (" + tick_label(screening.cut) + ")";
    for (double edge : {med - w, med + w}) {
      auto from = [&](double to) {
        return slopes ? to * std::exp(-edge) : (to - first.scale_K - edge) / first.scale_A;
      };
      s.push_back({edge == med - w ? label : "", "#9467bd", "3,3", {{lo, from(lo)}, {hi, from(hi)}}});
    }
  }
  Series dropped{"dropped by the screen", "#9467bd", "", {}, true, true};
  for (const AnchorZ& z : first.anchors) {
    bool out = false;
    for (const std::string& id : screening.dropped) out = out || id == z.id;
    if (!out) continue;
    std::vector<double> t = values(pb.to[z.index], slopes, true), f = values(pb.from[z.index], slopes, true);
    for (std::size_t k = 0; k < t.size() && k < f.size(); ++k) {
      dropped.pts.push_back({t[k], f[k]});
      dropped.tips.push_back("anchor " + z.id + ": dropped by the screen (z(b) " + tick_label(z.z_difficulty) +
                             ", z(a) " + tick_label(z.z_slope) + ")");
      dropped.labels.push_back(k == 0 ? z.id : "");
    }
  }
  if (!dropped.pts.empty()) s.push_back(dropped);
}

}  // namespace

std::string link_plot(const Linking& L, const std::vector<MethodResult>& results, const Screening* screening) {
  const Problem& pb = L.problem;
  bool nominal = !L.mixed && L.model == Model::Nominal;
  bool pooled_only = L.mixed && std::any_of(pb.from.begin(), pb.from.end(), [](const Item& it) {
                       return face(it).moment_role() == MomentRole::Pooled;
                     });
  bool has_slopes = std::any_of(pb.from.begin(), pb.from.end(), [](const Item& it) { return face(it).free_slopes(); });

  // Anchor characteristic curves on the TO scale.
  const Grid& g = pb.to_grid;
  std::size_t n = 161;
  double lo = g.points.front(), hi = g.points.back();
  auto curve = [&](const std::vector<Item>& items) {
    std::vector<std::pair<double, double>> p;
    for (std::size_t i = 0; i < n; ++i) {
      double th = lo + (hi - lo) * double(i) / double(n - 1);
      double s = 0;
      for (const Item& it : items) s += expected_score(it, th);
      p.push_back({th, s});
    }
    return p;
  };
  std::vector<Series> tcc;
  tcc.push_back({"TO", "#000", "", curve(pb.to)});
  tcc.push_back({"FROM before", "#999", "6,4", curve(pb.from)});
  std::vector<std::vector<Item>> moved;
  for (const MethodResult& r : results) {
    std::vector<Item> items;
    if (std::isfinite(r.A) && std::isfinite(r.K) && r.A != 0)
      for (const Item& it : pb.from) items.push_back(transform_item(it, r.A, r.K));
    moved.push_back(items);
    if (!items.empty())
      tcc.push_back({"FROM after " + method_label(r), colour(r.method), r.symmetric ? "4,3" : "", curve(items)});
  }

  // The names of anchor pair j, as its tips show them.
  auto pair_name = [&](std::size_t j) {
    const std::string& f = L.from.items[L.from_anchors[j]].id;
    const std::string& t = L.to.items[L.to_anchors[j]].id;
    return f == t ? "anchor " + f : "anchor " + f + " (FROM) = " + t + " (TO)";
  };
  // Anchor parameters: the FROM values before and after against the TO values.
  auto scatter = [&](bool slopes) {
    std::vector<Series> s;
    auto pairs = [&](const std::vector<Item>& from, Series& into, const std::string& what) {
      for (std::size_t j = 0; j < pb.to.size(); ++j) {
        std::vector<double> t = values(pb.to[j], slopes, pooled_only), f = values(from[j], slopes, pooled_only);
        for (std::size_t k = 0; k < t.size() && k < f.size(); ++k) {
          into.pts.push_back({t[k], f[k]});
          into.tips.push_back(pair_name(j) + (t.size() > 1 ? " value " + std::to_string(k + 1) : "") + ", " + what +
                              ": TO " + tick_label(t[k]) + ", FROM " + tick_label(f[k]));
        }
      }
    };
    Series before{"FROM before", "#999", "", {}, true, true};
    pairs(pb.from, before, "before");
    s.push_back(before);
    for (std::size_t i = 0; i < results.size(); ++i)
      if (!moved[i].empty()) {
        Series after{"after " + method_label(results[i]), colour(results[i].method), "", {}, true,
                     results[i].symmetric, shape(results[i].method)};
        pairs(moved[i], after, "after " + method_label(results[i]));
        s.push_back(after);
      }
    if (screening) add_screen(s, pb, *screening, slopes);
    return s;
  };
  std::vector<Series> locations = scatter(false), slopes;
  if (has_slopes) slopes = scatter(true);

  // The title band, the panels, the legends below them.
  // The coefficients in lines of at most four methods under the files' names.
  std::vector<std::string> coefficient_lines;
  for (std::size_t i = 0; i < results.size(); ++i) {
    const MethodResult& r = results[i];
    char buf[96];
    std::snprintf(buf, sizeof buf, "%s A %.4f K %.4f", method_label(r).c_str(), r.A, r.K);
    if (i % 4 == 0) coefficient_lines.emplace_back();
    coefficient_lines.back() += (i % 4 == 0 ? "" : ";  ") + std::string(buf);
  }
  const double kTitle = 32 + 16 * double(coefficient_lines.size()), kPanel = 430;
  std::size_t rows = std::max({legend_rows(tcc), legend_rows(locations), legend_rows(slopes)});
  double W = has_slopes ? 1260 : 860, H = kTitle + kPanel + 15 * double(rows) + 24;
  Svg svg(W, H);
  svg.title("Linking " + L.from.label + " onto " + L.to.label);
  svg.text(W / 2, 20, "Linking " + L.from.label + " (FROM) onto " + L.to.label + " (TO)", 15, "middle");
  for (std::size_t i = 0; i < coefficient_lines.size(); ++i)
    svg.text(W / 2, 38 + 16 * double(i), coefficient_lines[i], 12, "middle", 0, "#333");

  panel(svg, 0, kTitle, 460, kPanel, "Anchor characteristic curves (TO scale)", "theta (TO scale)",
        nominal ? "expected score (categories scored 1..m)" : "expected anchor score", tcc, false);
  std::string loc = nominal                      ? "category intercept (centred)"
                    : L.mixed                    ? "location (b, thresholds, steps)"
                    : L.model == Model::Graded   ? "threshold"
                    : L.model == Model::Gpcm || L.model == Model::Pcm ? "step b_v"
                                                 : "difficulty b";
  std::string loc_heading = nominal                    ? "Anchor category intercepts (centred)"
                            : L.mixed                  ? "Anchor locations"
                            : L.model == Model::Graded ? "Anchor thresholds"
                            : L.model == Model::Gpcm || L.model == Model::Pcm ? "Anchor steps"
                                                       : "Anchor difficulties";
  panel(svg, 460, kTitle, 400, kPanel, loc_heading, "TO " + loc, "FROM " + loc, locations, true);
  if (has_slopes) {
    std::string sl = nominal ? "category slope (centred)" : "slope a";
    panel(svg, 860, kTitle, 400, kPanel, nominal ? "Anchor category slopes (centred)" : "Anchor slopes", "TO " + sl,
          "FROM " + sl, slopes, true);
  }
  return svg.str();
}

}  // namespace vordex::link
