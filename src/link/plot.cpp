// The picture of one linking, drawn with the shared chart.
#include "link/plot.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "link/report.h"

namespace vordex::link {

namespace {

Svg::Shape shape(Method m) { return marker_shape(method_row(m).marker); }

// A method's line type: its own, and a finer one for its symmetric variant (drawn with hollow
// points).
std::string dash(const MethodResult& r) { return r.symmetric ? "3,2" : std::string(method_row(r.method).dash); }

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

bool has_points(const std::vector<Series>& series) {
  for (const Series& s : series)
    for (auto [x, y] : s.pts)
      if (std::isfinite(x) && std::isfinite(y)) return true;
  return false;
}

// The robust-z cut bands of the first screening round in a parameter panel (x the TO value, y the
// FROM value): the difficulty difference d = TO − (A·FROM + K), after the round's mean/sigma link,
// is kept within median ± cut·0.74·IQR, so FROM = (TO − K − (median ± w))/A; the log slope ratio r
// likewise, so FROM = TO·exp(−(median ± w)).
void add_screen(std::vector<Series>& s, const Problem& pb, const Screening& screening, bool slopes) {
  if (screening.rounds.empty()) return;
  const ScreenRound& first = screening.rounds.front();
  const std::string purple(okabe_ito::kPurple);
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
      s.push_back({label, purple, "3,3", {{lo, from(lo)}, {hi, from(hi)}}});
    }
  }
  Series dropped{"dropped by the screen", purple, "", {}, true, true};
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

Svg::Shape marker_shape(Marker m) {
  switch (m) {
    case Marker::Square: return Svg::Shape::Square;
    case Marker::Triangle: return Svg::Shape::Triangle;
    case Marker::Diamond: return Svg::Shape::Diamond;
    case Marker::Circle: break;
  }
  return Svg::Shape::Circle;
}

std::string plot_from_label(const Linking& L, const PlotLabels& labels) {
  return labels.from.empty() ? short_label(L.from->label) : labels.from;
}
std::string plot_to_label(const Linking& L, const PlotLabels& labels) {
  return labels.to.empty() ? short_label(L.to->label) : labels.to;
}

namespace {

using Moved = std::vector<std::vector<Item>>;  // the FROM anchors carried by each result (none: no constants)

// The category curves the Haebara criterion compares, FROM against TO, for anchors whose categories
// are unordered (no expected score to draw).
void add_category_panel(Chart& chart, const Linking& L, const std::vector<MethodResult>& results, const Moved& moved) {
  const Problem& pb = L.problem;
  const std::string grey(okabe_ito::kGrey);
  chart.notes.push_back("No characteristic-curve panels: the categories of " +
                        std::string(L.mixed ? "nominal and multiple-choice" : model_name(L.model)) +
                        " anchors are unordered, so they have no expected score; the category curves the Haebara"
                        " criterion compares are shown instead, FROM against TO at 21 points of the grid.");
  // Each anchor category's probability at a theta of the TO grid: TO's against FROM's.
  const Grid& g = pb.to_grid;
  const double lo = g.points.front(), hi = g.points.back();
  auto probabilities = [&](const std::vector<Item>& items) {
    std::vector<double> out;
    double p[kMaxCategories], dp[kMaxCategories];
    for (int i = 0; i <= 20; ++i)
      for (const Item& it : items) {
        const std::size_t n = face(it).curves(it, lo + (hi - lo) * i / 20.0, p, dp);
        out.insert(out.end(), p, p + n);
      }
    return out;
  };
  const std::vector<double> to_p = probabilities(pb.to);
  PanelSpec cat{"Anchor category curves on the grid", "TO probability", "FROM probability", {}};
  cat.reference = PanelSpec::Reference::Identity;
  auto add = [&](Series s, const std::vector<Item>& items) {
    const std::vector<double> from_p = probabilities(items);
    for (std::size_t k = 0; k < to_p.size() && k < from_p.size(); ++k) s.pts.push_back({to_p[k], from_p[k]});
    cat.series.push_back(std::move(s));
  };
  add(Series{"FROM before", grey, "", {}, true, true}, pb.from);
  for (std::size_t i = 0; i < results.size(); ++i)
    if (!moved[i].empty())
      add(Series{"FROM after " + method_label(results[i]), std::string(method_row(results[i].method).colour), "",
                 {}, true, results[i].symmetric, shape(results[i].method)},
          moved[i]);
  chart.panels.push_back(std::move(cat));
}

// The anchor characteristic curves on the TO scale, and each one's difference from the TO curve.
void add_curve_panels(Chart& chart, const Linking& L, const std::vector<MethodResult>& results, const Moved& moved) {
  const Problem& pb = L.problem;
  const std::string grey(okabe_ito::kGrey), black(okabe_ito::kBlack);
  const Grid& g = pb.to_grid;
  const std::size_t n = 161;
  const double lo = g.points.front(), hi = g.points.back();
  std::vector<double> thetas;
  for (std::size_t i = 0; i < n; ++i) thetas.push_back(lo + (hi - lo) * double(i) / double(n - 1));
  auto curve = [&](const std::vector<Item>& items) {
    std::vector<std::pair<double, double>> p;
    for (double th : thetas) {
      double s = 0;
      for (const Item& it : items) s += expected_score(it, th);
      p.push_back({th, s});
    }
    return p;
  };
  const std::vector<std::pair<double, double>> to_curve = curve(pb.to);
  auto minus_to = [&](std::vector<std::pair<double, double>> p) {
    for (std::size_t i = 0; i < p.size(); ++i) p[i].second -= to_curve[i].second;
    return p;
  };
  PanelSpec tcc{"Anchor characteristic curves (TO scale)", "theta (TO scale)", "expected anchor score", {}};
  PanelSpec diff{"FROM curve minus TO curve", "theta (TO scale)", "FROM minus TO expected score", {}};
  diff.reference = PanelSpec::Reference::Zero;
  tcc.series.push_back({"TO", black, "", to_curve});
  const std::vector<std::pair<double, double>> before = curve(pb.from);
  Series b{"FROM before", grey, "6,4", before, false, true};
  b.legend_marker = true;
  tcc.series.push_back(b);
  b.pts = minus_to(before);
  diff.series.push_back(b);
  for (std::size_t i = 0; i < results.size(); ++i) {
    if (moved[i].empty()) continue;
    const MethodResult& r = results[i];
    Series s{"FROM after " + method_label(r), std::string(method_row(r.method).colour), dash(r), curve(moved[i]),
             false, r.symmetric, shape(r.method)};
    s.legend_marker = true;
    tcc.series.push_back(s);
    s.pts = minus_to(s.pts);
    diff.series.push_back(s);
  }
  chart.panels.push_back(std::move(tcc));
  chart.panels.push_back(std::move(diff));
}

// The anchors' locations and slopes: the FROM values before and after against the TO values.
void add_parameter_panels(Chart& chart, const Linking& L, const std::vector<MethodResult>& results, const Moved& moved,
                          const Screening* screening, bool unordered) {
  const Problem& pb = L.problem;
  const std::string grey(okabe_ito::kGrey);
  const bool nominal = !L.mixed && L.model == Model::Nominal;
  const bool pooled_only = L.mixed && std::any_of(pb.from.begin(), pb.from.end(), [](const Item& it) {
                             return face(it).moment_role() == MomentRole::Pooled;
                           });
  const bool has_slopes =
      std::any_of(pb.from.begin(), pb.from.end(), [](const Item& it) { return face(it).free_slopes(); });
  // The names of anchor pair j, as its tips show them.
  auto pair_name = [&](std::size_t j) {
    const std::string& f = L.from->items[L.from_anchors[j]].id;
    const std::string& t = L.to->items[L.to_anchors[j]].id;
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
    Series before{"FROM before", grey, "", {}, true, true};
    pairs(pb.from, before, "before");
    s.push_back(before);
    for (std::size_t i = 0; i < results.size(); ++i)
      if (!moved[i].empty()) {
        Series after{"FROM after " + method_label(results[i]), std::string(method_row(results[i].method).colour), "",
                     {}, true, results[i].symmetric, shape(results[i].method)};
        pairs(moved[i], after, "after " + method_label(results[i]));
        s.push_back(after);
      }
    if (screening) add_screen(s, pb, *screening, slopes);
    return s;
  };
  const std::string model = unordered && L.mixed ? "nominal and multiple-choice"
                            : L.mixed            ? "mixed-format"
                                                 : std::string(model_name(L.model));
  const std::string loc = nominal                    ? "category intercept (centred)"
                          : L.mixed                  ? "location (b, thresholds, steps)"
                          : L.model == Model::Graded ? "threshold"
                          : L.model == Model::Gpcm || L.model == Model::Pcm ? "step b_v"
                                                     : "difficulty b";
  const std::string loc_heading = nominal                    ? "Anchor category intercepts (centred)"
                                  : L.mixed                  ? "Anchor locations"
                                  : L.model == Model::Graded ? "Anchor thresholds"
                                  : L.model == Model::Gpcm || L.model == Model::Pcm ? "Anchor steps"
                                                             : "Anchor difficulties";
  std::vector<Series> locations = scatter(false);
  if (has_points(locations)) {
    PanelSpec p{loc_heading, "TO " + loc, "FROM " + loc, std::move(locations)};
    p.reference = PanelSpec::Reference::Identity;
    chart.panels.push_back(std::move(p));
  } else {
    chart.notes.push_back("No location panel: the " + model + " anchors have no locations to compare directly.");
  }
  std::vector<Series> slopes = has_slopes ? scatter(true) : std::vector<Series>{};
  if (has_points(slopes)) {
    const std::string sl = nominal ? "category slope (centred)" : "slope a";
    PanelSpec p{nominal ? "Anchor category slopes (centred)" : "Anchor slopes", "TO " + sl, "FROM " + sl,
                std::move(slopes)};
    p.reference = PanelSpec::Reference::Identity;
    chart.panels.push_back(std::move(p));
  } else if (has_slopes) {
    chart.notes.push_back("No slope panel: the " + model + " anchors have no slopes to compare directly.");
  }
}

// The title: both tests, then each method's A and K in lines of at most four methods.
void set_title(Chart& chart, const Linking& L, const std::vector<MethodResult>& results, const PlotLabels& labels) {
  const std::string from = plot_from_label(L, labels), to = plot_to_label(L, labels);
  chart.title = "Linking " + from + " (FROM) onto " + to + " (TO)";
  for (std::size_t i = 0; i < results.size(); ++i) {
    const MethodResult& r = results[i];
    char buf[96];
    std::snprintf(buf, sizeof buf, "%s A %.4f K %.4f", method_label(r).c_str(), r.A, r.K);
    if (i % 4 == 0) chart.subtitle.emplace_back();
    chart.subtitle.back() += (i % 4 == 0 ? "" : ";  ") + std::string(buf);
  }
}

}  // namespace

std::string link_plot(const Linking& L, const std::vector<MethodResult>& results, const Screening* screening,
                      const PlotLabels& labels, PlotSize size) {
  const Problem& pb = L.problem;
  // Anchors whose categories are all unordered (nominal, multiple-choice) have no expected score.
  const bool unordered = !pb.from.empty() && std::all_of(pb.from.begin(), pb.from.end(), [](const Item& it) {
    const std::string_view m = face(it).name();
    return m == model_name(Model::Nominal) || m == model_name(Model::Mcm);
  });
  // The FROM anchors carried by each method that gave usable constants.
  Moved moved;
  for (const MethodResult& r : results) {
    std::vector<Item> items;
    if (usable_constants(r.A, r.K))
      for (const Item& it : pb.from) items.push_back(transform_item(it, r.A, r.K));
    moved.push_back(items);
  }
  Chart chart;
  if (unordered)
    add_category_panel(chart, L, results, moved);
  else
    add_curve_panels(chart, L, results, moved);
  add_parameter_panels(chart, L, results, moved, screening, unordered);
  set_title(chart, L, results, labels);
  return render(chart, size);
}

}  // namespace vordex::link
