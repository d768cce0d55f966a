// The picture of a chain, drawn with the shared chart.
#include "chain/plot.h"

#include <cmath>

#include "chain/report.h"
#include "engine/method.h"
#include "link/plot.h"

namespace vordex::chain {

namespace {

using link::PanelSpec;

// The interval shown for one value: the bootstrap's percentile interval where there is one, else
// ±1.96 SE, else none (NaN).
std::pair<double, double> interval(double value, double se, double low, double high) {
  // Both ends must be finite before the percentile interval is used; one missing end falls through
  // to the standard error. With value 1.2, se 0.1 and no percentiles, the bar runs from 1.004 to
  // 1.396.
  if (std::isfinite(low) && std::isfinite(high)) return {low, high};
  if (std::isfinite(se)) return {value - 1.96 * se, value + 1.96 * se};
  return {std::nan(""), std::nan("")};
}

}  // namespace

std::string chain_plot(const Plan& plan, const ChainResult& result, link::PlotSize size) {
  PanelSpec a{"Slope A onto the base", "form", "A", {}}, k{"Intercept K onto the base", "form", "K", {}};
  a.x_names = k.x_names = plan.forms;
  // Each method's markers sit a little apart within a form, so that equal values stay visible.
  const std::size_t methods = result.chains.size() + result.simultaneous.size();
  const double width = methods > 1 ? 0.5 : 0;
  // Three methods get the offsets -0.25, 0 and 0.25, so a form's group stays within half a unit of
  // axis while forms stand one unit apart. A single method sits exactly on its form's index, and
  // the guard also keeps methods - 1 from being a zero divisor.
  auto offset = [&](std::size_t m) { return methods > 1 ? -width / 2 + width * double(m) / double(methods - 1) : 0; };
  // A hidden series per method gives the legend its entry.
  auto legend = [&](PanelSpec& p, const std::string& name, std::string_view colour, link::Svg::Shape shape) {
    link::Series s{name, std::string(colour), "", {}, true};
    s.shape = shape;
    p.series.push_back(s);
  };
  // Counts markers across both loops below, so the simultaneous fits take the offsets that follow
  // those of the chains. It has to advance once per method, in step with the total used by
  // offset().
  std::size_t m = 0;
  for (const MethodChain& mc : result.chains) {
    const link::MethodRow& row = link::method_row(mc.method);
    const std::string name = std::string(row.code) + (mc.symmetric ? " symmetric" : "");
    const std::string colour(row.colour);
    const link::Svg::Shape shape = link::marker_shape(row.marker);
    legend(a, name, colour, shape);
    // The double bound keeps a form without a name, or a name without a result, from being
    // indexed.
    for (std::size_t f = 0; f < mc.forms.size() && f < plan.forms.size(); ++f) {
      const FormResult& fr = mc.forms[f];
      const double x = double(f) + offset(m), A = fr.constants.value.A, K = fr.constants.value.K;
      auto [alo, ahi] = interval(A, fr.se.se_A, fr.se.ci_A_low, fr.se.ci_A_high);
      auto [klo, khi] = interval(K, fr.se.se_K, fr.se.ci_K_low, fr.se.ci_K_high);
      char tip[160];
      // snprintf cuts the text at 159 characters, so a very long form name shortens the tip and
      // cannot overrun the buffer.
      std::snprintf(tip, sizeof tip, "%s, %s: A %.4f, K %.4f", plan.forms[f].c_str(), name.c_str(), A, K);
      a.intervals.push_back({x, A, alo, ahi, colour, shape, tip});
      k.intervals.push_back({x, K, klo, khi, colour, shape, tip});
    }
    ++m;
  }
  const std::string_view fit_colours[] = {link::okabe_ito::kPurple, link::okabe_ito::kSkyBlue};
  for (std::size_t s = 0; s < result.simultaneous.size(); ++s, ++m) {
    const link::HabermanResult& fit = result.simultaneous[s];
    // The two colours alternate by fit, so a third fit would take the first colour again.
    const std::string name = simultaneous_name(fit), colour(fit_colours[s % 2]);
    legend(a, name, colour, link::Svg::Shape::Circle);
    for (std::size_t f = 0; f < fit.A.size() && f < plan.forms.size(); ++f) {
      link::Spread se;
      // Without standard errors for this fit, se keeps its default values and interval() then
      // gives no bar.
      if (s < result.simultaneous_se.size() && f < result.simultaneous_se[s].forms.size())
        se = result.simultaneous_se[s].forms[f];
      const double x = double(f) + offset(m);
      auto [alo, ahi] = interval(fit.A[f], se.se_A, se.ci_A_low, se.ci_A_high);
      auto [klo, khi] = interval(fit.K[f], se.se_K, se.ci_K_low, se.ci_K_high);
      char tip[160];
      std::snprintf(tip, sizeof tip, "%s, %s: A %.4f, K %.4f", plan.forms[f].c_str(), name.c_str(), fit.A[f],
                    fit.K[f]);
      a.intervals.push_back({x, fit.A[f], alo, ahi, colour, link::Svg::Shape::Circle, tip});
      k.intervals.push_back({x, fit.K[f], klo, khi, colour, link::Svg::Shape::Circle, tip});
    }
  }
  link::Chart chart;
  chart.title = "Chain " + link::short_label(plan.name) + " onto " + plan.forms[plan.base];
  chart.subtitle.push_back("each form's constants onto the base; bars: 95 % intervals where there are standard errors");
  // The panels are moved into the chart, so legends and intervals have to be complete by here.
  chart.panels.push_back(std::move(a));
  chart.panels.push_back(std::move(k));
  return link::render(chart, size);
}

}  // namespace vordex::chain
