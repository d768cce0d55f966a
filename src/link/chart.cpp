// The commands' pictures: panels on a grid with one shared legend, in one style.
#include "link/chart.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace vordex::link {

// The match is exact and case-sensitive, and any other word gives nullopt, so the caller has to
// report it. The header's kPlotSizeNames spells out the same two words and must change along with
// this list.
std::optional<PlotSize> plot_size_by_name(std::string_view name) {
  if (name == "report") return PlotSize::Report;
  if (name == "slide") return PlotSize::Slide;
  return std::nullopt;
}

// The slide's panel height of 0 is only a placeholder: render replaces it before a panel is drawn,
// because widescreen is true.
PlotStyle plot_style(PlotSize size) {
  // A report picture is two panels wide, 960 units shown about 16 cm wide: 17 units of text come
  // out near 8 pt. A slide picture is 1600 by 900 units, two panels wide, its text at 24 units.
  return size == PlotSize::Report ? PlotStyle{480, 420, 2, 17, false} : PlotStyle{800, 0, 2, 24, true};
}

// Either kind of slash ends the directory part: "runs/a.csv" gives "a.csv". A path that ends in a
// slash has no base name and is returned whole, so the label is empty only for an empty path.
std::string short_label(std::string_view path) {
  const std::size_t slash = path.find_last_of("/\\");
  std::string_view base = slash == std::string_view::npos ? path : path.substr(slash + 1);
  return std::string(base.empty() ? path : base);
}

std::string tick_label(double v) {
  char buf[32];
  // %g writes at most six significant digits with a sign and an exponent, so 32 bytes hold any
  // double.
  std::snprintf(buf, sizeof buf, "%g", std::fabs(v) < 1e-12 ? 0.0 : v);
  return buf;
}

namespace {

// Tick positions at a round step covering [lo, hi].
std::vector<double> ticks(double lo, double hi) {
  // The range is aimed at about five steps, rounded up to 1, 2, 2.5, 5 or 10 times a power of ten.
  // For -4.4 to 4.4 raw is 1.76 and mag is 1, so the step is 2 and the ticks are -4, -2, 0, 2 and
  // 4. The logarithm needs hi above lo, which is why panel calls widen first.
  const double raw = (hi - lo) / 5, mag = std::pow(10, std::floor(std::log10(raw)));
  double step = mag;
  for (double m : {1.0, 2.0, 2.5, 5.0, 10.0})
    if (raw <= m * mag) {
      step = m * mag;
      break;
    }
  std::vector<double> t;
  // Adding the step again and again gathers rounding error. The small allowance keeps a last tick
  // that lands just past hi, and a value that should be zero is set to exactly 0.
  for (double v = std::ceil(lo / step) * step; v <= hi + step * 1e-9; v += step)
    t.push_back(std::fabs(v) < step * 1e-9 ? 0.0 : v);
  return t;
}

bool finite(std::pair<double, double> p) { return std::isfinite(p.first) && std::isfinite(p.second); }

// Makes a range that can be divided by. The negated test also catches NaN and an empty range,
// which become 0 to 1. A single value gets half a unit on each side before the 5% margin: 3 to 3
// becomes 2.5 to 3.5, then 2.45 to 3.55.
void widen(double& lo, double& hi) {
  if (!(lo <= hi)) lo = 0, hi = 1;
  if (hi - lo < 1e-9) lo -= 0.5, hi += 0.5;
  const double m = (hi - lo) * 0.05;
  lo -= m, hi += m;
}

// A hollow marker has its colour on the outline and no fill, and is drawn 1.4 times as large as a
// filled one.
void draw_marker(Svg& svg, const Series& s, double x, double y, double r, std::string_view tip = "") {
  svg.marker(s.shape, x, y, s.hollow ? r * 1.4 : r, s.hollow ? "none" : s.colour, s.hollow ? s.colour : "none", tip);
}

// Works in two passes: the first finds the data range over series, bands and intervals, the second
// draws through X and Y, which are fixed by then. SVG paints in document order, so shades come
// first, then frame and grid, the reference line, the series, and the intervals on top.
void panel(Svg& svg, const PlotStyle& st, double x0, double y0, const PanelSpec& p) {
  const double f = st.font, w = st.panel_w, h = st.panel_h;
  const double inf = std::numeric_limits<double>::infinity();
  double lo_x = inf, hi_x = -inf, lo_y = inf, hi_y = -inf;
  auto take = [&](double x, double y) {
    // One infinite coordinate would ruin the scale for the whole panel, so such points are left
    // out of the range here and skipped again when drawn.
    if (!std::isfinite(x) || !std::isfinite(y)) return;
    lo_x = std::min(lo_x, x), hi_x = std::max(hi_x, x), lo_y = std::min(lo_y, y), hi_y = std::max(hi_y, y);
  };
  for (const Series& s : p.series)
    for (std::size_t i = 0; i < s.pts.size(); ++i) {
      take(s.pts[i].first, s.pts[i].second);
      if (i < s.upper.size()) take(s.pts[i].first, s.upper[i]);
    }
  for (const PanelSpec::Interval& iv : p.intervals) take(iv.x, iv.y), take(iv.x, iv.low), take(iv.x, iv.high);
  // With no finite point the limits are still inf and -inf, so the unit square stands in for them
  // before the reference line is taken into account.
  if (!(lo_x <= hi_x)) lo_x = 0, hi_x = 1, lo_y = 0, hi_y = 1;
  // Both axes take the same range, so that the identity line runs from corner to corner. The comma
  // joins both assignments under the one condition.
  if (p.reference == PanelSpec::Reference::Identity)
    lo_x = lo_y = std::min(lo_x, lo_y), hi_x = hi_y = std::max(hi_x, hi_y);
  // The zero line is drawn at Y(0) without clipping, so 0 has to lie within the range.
  if (p.reference == PanelSpec::Reference::Zero) lo_y = std::min(lo_y, 0.0), hi_y = std::max(hi_y, 0.0);
  widen(lo_x, hi_x);
  widen(lo_y, hi_y);
  // The margins are multiples of the font size and grow with the text. A report panel at the
  // origin has its axes from x 74.8 to 459.6 and from y 40.8 to 362.2.
  const double left = x0 + 4.4 * f, right = x0 + w - 1.2 * f, top = y0 + 2.4 * f, bottom = y0 + h - 3.4 * f;
  auto X = [&](double v) { return left + (v - lo_x) / (hi_x - lo_x) * (right - left); };
  // SVG's y grows downwards, so larger values are taken off the bottom edge.
  auto Y = [&](double v) { return bottom - (v - lo_y) / (hi_y - lo_y) * (bottom - top); };
  svg.text(x0 + w / 2, y0 + 1.3 * f, p.heading, 1.1 * f, "middle");
  for (const Shade& sh : p.shades) {
    // The stretch is clipped to the axis range; one that lies wholly outside comes out with b no
    // greater than a and is not drawn.
    const double a = X(std::max(sh.from, lo_x)), b = X(std::min(sh.to, hi_x));
    if (b > a) svg.rect(a, top, b - a, bottom - top, "#e8e8e8");
  }
  svg.rect(left, top, right - left, bottom - top, "none", "#888");
  if (p.x_names.empty()) {
    for (double t : ticks(lo_x, hi_x)) {
      svg.line(X(t), bottom, X(t), bottom + 5, "#444");
      svg.line(X(t), top, X(t), bottom, "#eee");
      svg.text(X(t), bottom + 1.2 * f, tick_label(t), 0.9 * f, "middle");
    }
  } else {
    // Every name where they fit, else every k-th.
    const double room = (right - left) / double(p.x_names.size());
    std::size_t longest = 1;
    for (const std::string& n : p.x_names) longest = std::max(longest, n.size());
    // A character is reckoned 0.55 of the font size wide. On a report panel, 40 names of 3
    // characters have 9.62 units each and need about 25.2, a ratio of 2.6, so every third name is
    // written.
    const std::size_t every = std::max<std::size_t>(1, std::size_t(std::ceil(0.55 * 0.9 * f * double(longest) / room)));
    for (std::size_t i = 0; i < p.x_names.size(); i += every) {
      svg.line(X(double(i)), bottom, X(double(i)), bottom + 5, "#444");
      svg.text(X(double(i)), bottom + 1.2 * f, p.x_names[i], 0.9 * f, "middle");
    }
  }
  for (double t : ticks(lo_y, hi_y)) {
    svg.line(left - 5, Y(t), left, Y(t), "#444");
    svg.line(left, Y(t), right, Y(t), "#eee");
    svg.text(left - 0.5 * f, Y(t) + 0.3 * f, tick_label(t), 0.9 * f, "end");
  }
  svg.text((left + right) / 2, bottom + 2.6 * f, p.xlabel, f, "middle");
  // A long label on a short axis is set smaller rather than run past the panel.
  const double ylabel_size = std::min(f, 0.95 * (bottom - top) / (0.55 * std::max<double>(1, double(p.ylabel.size()))));
  svg.text(x0 + 1.1 * f, (top + bottom) / 2, p.ylabel, ylabel_size, "middle", -90);
  if (p.reference == PanelSpec::Reference::Identity) svg.line(X(lo_x), Y(lo_y), X(hi_x), Y(hi_y), "#bbb", 1, "2,3");
  if (p.reference == PanelSpec::Reference::Zero) svg.line(left, Y(0), right, Y(0), "#888", 1, "2,3");
  // Shade labels wait until the grid is down, or its lines would cross the text. The condition
  // repeats the clipping above, so a stretch without a rectangle gets no label.
  for (const Shade& sh : p.shades)
    if (X(std::min(sh.to, hi_x)) > X(std::max(sh.from, lo_x)))
      svg.text(X(std::max(sh.from, lo_x)) + 0.3 * f, top + 1.0 * f, sh.label, 0.8 * f, "start", 0, "#555");
  const double r = 0.18 * f;
  for (const Series& s : p.series) {
    if (!s.upper.empty()) {
      // The band becomes one closed outline: the lower edge from left to right, then the upper
      // edge back. Three points give lower 0, 1, 2 and upper 2, 1, 0. A point with either edge not
      // finite is dropped from both.
      std::vector<std::pair<double, double>> ring;
      for (std::size_t i = 0; i < s.pts.size() && i < s.upper.size(); ++i)
        if (finite(s.pts[i]) && std::isfinite(s.upper[i])) ring.push_back({X(s.pts[i].first), Y(s.pts[i].second)});
      // The test reads i before lowering it, so the unsigned index stops after 0 instead of
      // wrapping round.
      for (std::size_t i = std::min(s.pts.size(), s.upper.size()); i-- > 0;)
        if (finite(s.pts[i]) && std::isfinite(s.upper[i])) ring.push_back({X(s.pts[i].first), Y(s.upper[i])});
      // A single surviving point gives two corners, which enclose nothing.
      if (ring.size() >= 3) svg.area(ring, s.colour, 0.22);
      continue;
    }
    if (s.markers) {
      for (std::size_t i = 0; i < s.pts.size(); ++i) {
        if (!finite(s.pts[i])) continue;
        const double x = X(s.pts[i].first), y = Y(s.pts[i].second);
        // The tips and labels may be shorter than the points, or empty, so each index is checked
        // first.
        draw_marker(svg, s, x, y, r, i < s.tips.size() ? s.tips[i] : "");
        if (i < s.labels.size() && !s.labels[i].empty())
          svg.text(x + 0.4 * f, y - 0.4 * f, s.labels[i], 0.8 * f, "start", 0, s.colour);
      }
      continue;
    }
    // Points that are not finite are left out and their neighbours are joined directly; the line
    // is not broken there.
    std::vector<std::pair<double, double>> pl;
    for (auto pt : s.pts)
      if (finite(pt)) pl.push_back({X(pt.first), Y(pt.second)});
    svg.polyline(pl, s.colour, 0.13 * f, s.dash);
    // These markers carry no tips: pl has lost the points that were skipped, so its indices need
    // not match those of s.tips.
    if (s.line_and_markers)
      for (auto [x, y] : pl) draw_marker(svg, s, x, y, 0.8 * r);
  }
  for (const PanelSpec::Interval& iv : p.intervals) {
    if (!std::isfinite(iv.x) || !std::isfinite(iv.y)) continue;
    // An interval with an unbounded or unknown end keeps its marker and loses only its bar.
    if (std::isfinite(iv.low) && std::isfinite(iv.high)) {
      svg.line(X(iv.x), Y(iv.low), X(iv.x), Y(iv.high), iv.colour, 0.1 * f);
      svg.line(X(iv.x) - r, Y(iv.low), X(iv.x) + r, Y(iv.low), iv.colour, 0.1 * f);
      svg.line(X(iv.x) - r, Y(iv.high), X(iv.x) + r, Y(iv.high), iv.colour, 0.1 * f);
    }
    svg.marker(iv.shape, X(iv.x), Y(iv.y), r * 1.2, iv.colour, "none", iv.tip);
  }
}

// One legend entry: what a series looks like, once however many panels show it.
struct Entry {
  std::optional<Series> series;  // none: a shaded stretch
  std::string label;
};

// Entries are told apart by label alone and the first one seen wins, so a series repeated across
// panels must look the same in each. Unlabelled series and shades are left out. The identity line
// has no series of its own, so one is made up for it, once and last.
std::vector<Entry> legend_entries(const Chart& c) {
  std::vector<Entry> out;
  auto known = [&](const std::string& l) {
    return std::any_of(out.begin(), out.end(), [&](const Entry& e) { return e.label == l; });
  };
  bool identity = false;
  for (const PanelSpec& p : c.panels) {
    for (const Series& s : p.series)
      if (!s.label.empty() && !known(s.label)) out.push_back({s, s.label});
    for (const Shade& sh : p.shades)
      if (!sh.label.empty() && !known(sh.label)) out.push_back({std::nullopt, sh.label});
    identity = identity || p.reference == PanelSpec::Reference::Identity;
  }
  if (identity) out.push_back({Series{"identity", "#bbb", "2,3", {}}, "identity"});
  return out;
}

// Legend entries flowed into rows across the width: the rows' starts, each entry's x.
struct LegendLayout {
  std::vector<std::pair<double, int>> at;  // (x, row) of every entry
  int rows = 0;
};

LegendLayout lay_out(const std::vector<Entry>& entries, double width, double f) {
  LegendLayout L;
  double x = 0;
  int row = 0;
  for (const Entry& e : entries) {
    const double w = 2.6 * f + 0.55 * f * double(e.label.size()) + 1.4 * f;
    // Requiring x above 0 keeps an entry wider than the whole row from leaving an empty row before
    // it.
    if (x > 0 && x + w > width) x = 0, ++row;
    L.at.push_back({x, row});
    x += w;
  }
  L.rows = entries.empty() ? 0 : row + 1;
  return L;
}

// Words set in lines of at most `width` characters.
std::vector<std::string> wrap(const std::string& text, std::size_t width) {
  // Starting with one empty line keeps back() valid and gives an empty text one blank line.
  std::vector<std::string> lines(1);
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find(' ', at);
    if (end == std::string::npos) end = text.size();
    const std::string word = text.substr(at, end - at);
    // The 1 is the space between words. At width 4, "a bb ccc" gives "a bb" and "ccc". A word
    // longer than the width is not split and stands on a line of its own.
    if (!lines.back().empty() && lines.back().size() + 1 + word.size() > width) lines.emplace_back();
    lines.back() += (lines.back().empty() ? "" : " ") + word;
    at = end + 1;
  }
  return lines;
}

}  // namespace

// Everything is measured before anything is drawn, because Svg needs its full size when it is
// made. The drawing then runs down the page: titles, panels, legend, notes.
std::string render(const Chart& c, PlotSize size) {
  PlotStyle st = plot_style(size);
  const double f = st.font;
  // Counting at least one panel keeps columns above zero for the division below; a chart without
  // panels still gets the room of one row.
  const std::size_t n = std::max<std::size_t>(1, c.panels.size());
  const std::size_t columns = std::min<std::size_t>(std::size_t(st.columns), n);
  const std::size_t rows = (n + columns - 1) / columns;
  // A single panel still gets a picture two panels wide, which leaves room for the title and the
  // legend.
  const double W = std::max(double(columns) * st.panel_w, 2 * st.panel_w);
  const std::vector<Entry> entries = legend_entries(c);
  const double margin = 1.2 * f, legend_w = W - 2 * margin;
  const LegendLayout legend = lay_out(entries, legend_w - 2 * f, f);
  const double line = 1.5 * f;
  const double head = 2.2 * f + line * double(c.subtitle.size());
  const double legend_h = legend.rows > 0 ? line * double(legend.rows) + 0.8 * f : 0;
  std::vector<std::string> notes;
  for (const std::string& note : c.notes)
    for (std::string& l : wrap(note, std::size_t(legend_w / (0.55 * 0.9 * f)))) notes.push_back(std::move(l));
  const double rest = head + legend_h + line * double(notes.size()) + 1.2 * f;
  // A slide's panels share what the 16:9 frame leaves them.
  if (st.widescreen) st.panel_h = std::max(8 * f, (W * 9 / 16 - rest) / double(rows));
  // A report grows with its content: one row of panels, one subtitle line, one legend row and no
  // notes give 122.4 + 420, rounded up to 543. A slide's height is fixed by its width, 900 for
  // 1600.
  const double H = st.widescreen ? W * 9 / 16 : std::ceil(rest + st.panel_h * double(rows));
  Svg svg(W, H);
  svg.title(c.title);
  svg.text(W / 2, 1.6 * f, c.title, 1.25 * f, "middle");
  for (std::size_t i = 0; i < c.subtitle.size(); ++i)
    svg.text(W / 2, 1.6 * f + line * double(i + 1), c.subtitle[i], 0.95 * f, "middle", 0, "#333");
  // Panels fill the grid row by row; a last row that is not full is centred.
  for (std::size_t i = 0; i < c.panels.size(); ++i) {
    const std::size_t row = i / columns, col = i % columns;
    const std::size_t in_row = std::min(columns, c.panels.size() - row * columns);
    // With three report panels the last row holds one, so it is moved in by (960 - 480) / 2 = 240.
    const double offset = (W - double(in_row) * st.panel_w) / 2;
    panel(svg, st, offset + double(col) * st.panel_w, head + double(row) * st.panel_h, c.panels[i]);
  }
  double y = head + st.panel_h * double(rows);
  if (legend.rows > 0) {
    svg.rect(margin, y, legend_w, legend_h, "#f7f7f7", "#ccc");
    for (std::size_t i = 0; i < entries.size(); ++i) {
      // The entries and legend.at run in parallel. The f added here is the left half of the 2 f
      // that was held back from the width given to lay_out.
      const double ex = margin + f + legend.at[i].first, ey = y + 0.4 * f + line * (legend.at[i].second + 0.5);
      const Entry& e = entries[i];
      if (!e.series) {
        svg.rect(ex, ey - 0.45 * f, 2 * f, 0.9 * f, "#e8e8e8", "#bbb");
      } else if (!e.series->upper.empty()) {
        svg.area({{ex, ey - 0.45 * f}, {ex + 2 * f, ey - 0.45 * f}, {ex + 2 * f, ey + 0.45 * f}, {ex, ey + 0.45 * f}},
                 e.series->colour, 0.22);
      } else {
        // A series of points alone shows no line in its key; a line shows its marker only where
        // one of the two flags asks for it.
        if (!e.series->markers) svg.line(ex, ey, ex + 2 * f, ey, e.series->colour, 0.15 * f, e.series->dash);
        if (e.series->markers || e.series->line_and_markers || e.series->legend_marker) draw_marker(svg, *e.series, ex + f, ey, 0.22 * f);
      }
      svg.text(ex + 2.6 * f, ey + 0.35 * f, e.label, f);
    }
    y += legend_h;
  }
  for (std::size_t i = 0; i < notes.size(); ++i)
    svg.text(margin, y + line * double(i + 1), notes[i], 0.9 * f, "start", 0, "#333");
  return svg.str();
}

}  // namespace vordex::link
