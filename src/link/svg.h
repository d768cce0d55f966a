// A small SVG writer (plain text).
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>


namespace vordex::link {

// An SVG document built element by element; every text is escaped for XML.
class Svg {
 public:
  Svg(double width, double height);
  void line(double x1, double y1, double x2, double y2, std::string_view stroke, double width = 1,
            std::string_view dash = "");
  void polyline(const std::vector<std::pair<double, double>>& pts, std::string_view stroke, double width = 1.5,
                std::string_view dash = "");
  void circle(double x, double y, double r, std::string_view fill, std::string_view stroke = "none");
  // A point marker (circle, square, triangle, diamond) of radius r; a tip is shown when the
  // pointer rests on it (an SVG <title> inside the element).
  enum class Shape { Circle, Square, Triangle, Diamond };
  void marker(Shape, double x, double y, double r, std::string_view fill, std::string_view stroke,
              std::string_view tip = "");
  // A closed filled polygon, drawn at the given opacity (a band between two curves).
  void area(const std::vector<std::pair<double, double>>& pts, std::string_view fill, double opacity);
  void rect(double x, double y, double w, double h, std::string_view fill, std::string_view stroke = "none");
  // anchor: "start", "middle" or "end"; rotate: degrees about (x, y).
  void text(double x, double y, std::string_view s, double size = 12, std::string_view anchor = "start",
            double rotate = 0, std::string_view fill = "#000");
  void title(std::string_view s);  // the document's title, shown by browsers
  std::string str() const;

 private:
  double width_, height_;
  std::string title_, body_;
};

// Escapes &, <, >, " and ' and drops characters that XML does not allow.
std::string xml_escape(std::string_view);

}  // namespace vordex::link
