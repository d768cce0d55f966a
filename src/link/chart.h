// The commands' pictures share one look: panels on a grid, one legend for all of them, the
// Okabe-Ito colours with line types and marker shapes, and text sized for a page or a slide.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "link/svg.h"

namespace vordex::link {

// --plot-size: `report` fits a page (the picture shown about 16 cm wide, its text about 8 pt
// there); `slide` is a 16:9 picture for a slide, its text large enough to read from the back.
enum class PlotSize { Report, Slide };
std::optional<PlotSize> plot_size_by_name(std::string_view);
inline constexpr const char* kPlotSizeNames = "report or slide";

struct PlotStyle {
  double panel_w, panel_h;  // one panel with its axes (slide: the height shared out to fill 16:9)
  int columns;              // panels in a row
  double font;              // the axis labels and legend; headings a little larger, ticks a little smaller
  bool widescreen;          // the whole picture 16:9
};
PlotStyle plot_style(PlotSize);

// The Okabe-Ito colours, told apart under every common colour-vision deficiency.
namespace okabe_ito {
inline constexpr std::string_view kBlack = "#000000", kOrange = "#E69F00", kSkyBlue = "#56B4E9",
                                  kGreen = "#009E73", kYellow = "#F0E442", kBlue = "#0072B2",
                                  kVermillion = "#D55E00", kPurple = "#CC79A7", kGrey = "#999999";
}

// One thing drawn in a panel: a line, points, or a band between two lines.
struct Series {
  std::string label, colour, dash;
  std::vector<std::pair<double, double>> pts;
  bool markers = false;  // points, not a line
  bool hollow = false;
  Svg::Shape shape = Svg::Shape::Circle;
  std::vector<std::string> tips = {};    // one per point: what the pointer shows
  std::vector<std::string> labels = {};  // one per point, or none: text written beside the point
  std::vector<double> upper = {};        // a band: pts hold the lower edge, upper the upper one
  bool line_and_markers = false;         // a line with a marker on every point
  bool legend_marker = false;            // a line whose legend entry also shows its points' marker
};

// A stretch of the x axis shaded and named (Kolen's interpolated scores, say).
struct Shade {
  double from, to;
  std::string label;
};

struct PanelSpec {
  std::string heading, xlabel, ylabel;
  std::vector<Series> series;
  enum class Reference { None, Identity, Zero } reference = Reference::None;
  std::vector<Shade> shades = {};
  // Points with an interval: (x, y, low, high) drawn as a marker with a vertical bar.
  struct Interval {
    double x, y, low, high;
    std::string colour;
    Svg::Shape shape;
    std::string tip;
  };
  std::vector<Interval> intervals = {};
  std::vector<std::string> x_names = {};  // names at x = 0, 1, ... instead of numeric ticks
};

// A picture of panels under a title, with one legend below them all and notes under that.
struct Chart {
  std::string title;                  // the document's title and the heading over the panels
  std::vector<std::string> subtitle;  // lines under the heading
  std::vector<PanelSpec> panels;
  std::vector<std::string> notes;     // what was left out and why
};
std::string render(const Chart&, PlotSize);

// A number as an axis or a tip shows it: %g, a rounding error's -0 and 1e-17 as 0.
std::string tick_label(double);

// The name a picture gives a file: its base name (a directory's path says nothing on a page).
std::string short_label(std::string_view path);

}  // namespace vordex::link
