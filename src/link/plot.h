// The picture of one linking: the anchors' curves, their difference from the TO curve, and the
// anchor parameters before and after each method.
#pragma once

#include <string>
#include <vector>

#include "engine/uncertainty.h"
#include "link/chart.h"
#include "link/request.h"

namespace vordex::link {

// How a picture names the tests and how large it is drawn.
struct PlotLabels {
  std::string from, to;  // empty: the files' base names
};

// Anchor test characteristic curves (TO, FROM before and after each method), their difference from
// the TO curve, and the anchor parameters of the FROM test, before and after, against the TO
// values, under a title naming both tests and each method's A and K. Every anchor point carries its
// names in a tip; each method has a colour, a line type and a marker shape of its own; one legend
// serves every panel. With a screening, the parameter panels also show its first round's cut bands
// and ring and label the anchors it dropped. A panel with nothing to show is left out, and a note
// under the legend says why.
std::string link_plot(const Linking&, const std::vector<MethodResult>&, const Screening*, const PlotLabels&, PlotSize);

// The shape a method's points take (the method table names it).
Svg::Shape marker_shape(Marker);

// The names the picture gives the two tests.
std::string plot_from_label(const Linking&, const PlotLabels&);
std::string plot_to_label(const Linking&, const PlotLabels&);

}  // namespace vordex::link
