// The picture of one equating, drawn with the shared chart.
#include "equate/plot.h"

#include <cmath>
#include <utility>

#include "link/chart.h"

namespace vordex::equate {

namespace {

using link::PanelSpec;
using link::Series;

// One method's conversion, its difference from the score, and, where it has standard errors,
// bands of one standard error either side (Kolen & Brennan's way of showing them).
void add_method(PanelSpec& conv, PanelSpec& diff, const std::string& name, std::string_view colour,
                std::string_view dash, link::Svg::Shape shape, const std::vector<std::pair<double, double>>& pts,
                const std::vector<double>& se) {
  // The conversion and the difference share name, colour and dash, so that a method looks the same
  // in both panels.
  Series c{name, std::string(colour), std::string(dash), {}}, d = c;
  Series band_c{name + " ± 1 SE", std::string(colour), "", {}}, band_d = band_c;
  c.shape = d.shape = shape;
  c.line_and_markers = d.line_and_markers = true;
  // The index runs over all points, skipped ones included, because it also finds each point's
  // standard error.
  for (std::size_t i = 0; i < pts.size(); ++i) {
    auto [x, y] = pts[i];
    if (!std::isfinite(y)) continue;
    c.pts.push_back({x, y});
    d.pts.push_back({x, y - x});
    if (i < se.size() && std::isfinite(se[i])) {
      // The points form the lower edge and the upper list the upper one, so both must grow
      // together. A score of 10 with equivalent 11.2 and error 0.3 gives a band from 10.9 to 11.5,
      // and from 0.9 to 1.5 in the difference panel.
      band_c.pts.push_back({x, y - se[i]}), band_c.upper.push_back(y + se[i]);
      band_d.pts.push_back({x, y - x - se[i]}), band_d.upper.push_back(y - x + se[i]);
    }
  }
  // A single point has no width to fill, so a band needs two. Both bands gain points together, so
  // testing one is enough. They enter the series list ahead of their curves.
  if (band_c.pts.size() >= 2) conv.series.push_back(band_c), diff.series.push_back(band_d);
  conv.series.push_back(c);
  diff.series.push_back(d);
}

}  // namespace

std::string equate_plot(const Loaded& L, const Outcome& o, const link::PlotLabels& labels, link::PlotSize size) {
  PanelSpec conv{"Conversion: TO-form equivalent of each FROM score", "FROM score", "TO-form equivalent", {}};
  PanelSpec diff{"Equivalent minus score", "FROM score", "equivalent - score", {}};
  conv.reference = PanelSpec::Reference::Identity;
  diff.reference = PanelSpec::Reference::Zero;
  if (!o.tse.empty()) {
    std::vector<std::pair<double, double>> p;
    // The -1 is only a start for the maximum; the value is used only once an interpolated row has
    // set the flag.
    double kolen_high = -1;
    bool kolen = false;
    for (const link::TrueScoreRow& r : o.tse) {
      p.push_back({r.score, r.equivalent});
      if (r.interpolated) kolen = true, kolen_high = std::max(kolen_high, r.score);
    }
    add_method(conv, diff, "true score", link::okabe_ito::kBlue, "", link::Svg::Shape::Circle, p, o.tse_se);
    // The scores below the lowest expected score have no true score: Kolen's line joins them.
    if (kolen) {
      // The shade reaches half a score point past both ends so that the outer markers lie inside
      // it: a minimum of 0 and a highest interpolated score of 3 give -0.5 to 3.5.
      const link::Shade shade{o.forms.from.min - 0.5, kolen_high + 0.5, "Kolen's interpolation"};
      conv.shades.push_back(shade);
      diff.shades.push_back(shade);
    }
  }
  if (!o.ose.empty()) {
    std::vector<std::pair<double, double>> p;
    for (const link::ObservedScoreRow& r : o.ose) p.push_back({r.score, r.equivalent});
    add_method(conv, diff, "observed score", link::okabe_ito::kVermillion, "6,3", link::Svg::Shape::Square, p,
               o.ose_se);
  }
  link::Chart chart;
  chart.title = "Equating " + link::plot_from_label(L.linking, labels) + " onto " +
                link::plot_to_label(L.linking, labels);
  // Either branch adds one line, so the coefficients below have a last line to be appended to.
  if (o.given)
    chart.subtitle.push_back("A and K given");
  else
    chart.subtitle.push_back("link " + link::method_label(o.link));
  char buf[96];
  std::snprintf(buf, sizeof buf, ": A %.4f K %.4f", o.link.A, o.link.K);
  chart.subtitle.back() += buf;
  // The panels are moved in last, once both methods have added their series and shades; neither
  // may be used after this.
  chart.panels.push_back(std::move(conv));
  chart.panels.push_back(std::move(diff));
  return link::render(chart, size);
}

}  // namespace vordex::equate
