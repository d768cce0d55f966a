// A small SVG writer (plain text).
#include "link/svg.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "fileio/number_text.h"

namespace vordex::link {

namespace {

// Coordinates, sizes, widths and opacities all pass through here, so the drawing resolves steps of
// 0.01: an opacity of 0.304 is written as 0.30.
std::string num(double x) { return fileio::fixed_text(x, 2); }

// Puts a space before the name, so calls can be chained straight after a tag name. Only the value
// is escaped; the name has to be a literal that is already valid XML.
std::string attr(std::string_view name, std::string_view value) {
  return " " + std::string(name) + "=\"" + xml_escape(value) + "\"";
}

// With an empty dash the attribute is left out altogether, which gives a solid line.
std::string stroke_attrs(std::string_view stroke, double width, std::string_view dash) {
  std::string s = attr("stroke", stroke) + attr("stroke-width", num(width));
  if (!dash.empty()) s += attr("stroke-dasharray", dash);
  return s;
}

}  // namespace

// Works in one pass over the input, so the ampersands of entities it has just written are not
// escaped again. Escaping both kinds of quote makes the result fit for attribute values as well as
// element text.
std::string xml_escape(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    // Where char is signed, a byte from 0x80 up would be negative, pass the test for control
    // characters below and turn into '?'. The cast keeps it in 128 to 255.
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
          // The length test comes first, so the loop below does not read past the end of a text
          // cut off in mid-sequence. C3 A9 has length 2 and is kept; a stray A9 has length 0 and
          // is replaced.
          bool ok = len > 0 && i + len <= s.size();
          for (std::size_t k = 1; ok && k < len; ++k) ok = (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80;
          if (ok) {
            out.append(s.substr(i, len));
            // The loop's own ++i accounts for the last byte of the sequence.
            i += len - 1;
          } else {
            // Only the lead byte is replaced, and the bytes after it are examined on their own: C3
            // 28 becomes "?(".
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
  // Elements go into body_ in the order of the calls, and SVG paints in document order, so
  // whatever is drawn later covers what came before.
  body_ += "<line" + attr("x1", num(x1)) + attr("y1", num(y1)) + attr("x2", num(x2)) + attr("y2", num(y2)) +
           stroke_attrs(stroke, width, dash) + "/>\n";
}

void Svg::polyline(const std::vector<std::pair<double, double>>& pts, std::string_view stroke, double width,
                   std::string_view dash) {
  std::string p;
  for (auto [x, y] : pts) p += (p.empty() ? "" : " ") + num(x) + "," + num(y);
  // SVG fills a polyline with black unless told otherwise; "none" leaves just the curve.
  body_ += "<polyline" + attr("points", p) + attr("fill", "none") + stroke_attrs(stroke, width, dash) + "/>\n";
}

void Svg::circle(double x, double y, double r, std::string_view fill, std::string_view stroke) {
  body_ += "<circle" + attr("cx", num(x)) + attr("cy", num(y)) + attr("r", num(r)) + attr("fill", fill) +
           attr("stroke", stroke) + "/>\n";
}

// The element is built without its end, because the tip decides whether it closes itself or holds
// a title.
void Svg::marker(Shape shape, double x, double y, double r, std::string_view fill, std::string_view stroke,
                 std::string_view tip) {
  std::string el;
  // Takes corners as offsets in units of r from the centre, with y pointing down. For the triangle
  // at (10, 10) with r = 5, the corner (0, -1.2) becomes "10.00,4.00", the top.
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
  // The closing tag must match the name opened in the switch; a new shape has to be added in both
  // places.
  const std::string tag = shape == Shape::Circle ? "circle" : shape == Shape::Square ? "rect" : "polygon";
  body_ += tip.empty() ? el + "/>\n" : el + "><title>" + xml_escape(tip) + "</title></" + tag + ">\n";
}

// A polygon joins its last point to its first, so a band needs one curve forwards and then the
// other backwards in pts.
void Svg::area(const std::vector<std::pair<double, double>>& pts, std::string_view fill, double opacity) {
  std::string p;
  for (auto [x, y] : pts) p += (p.empty() ? "" : " ") + num(x) + "," + num(y);
  body_ += "<polygon" + attr("points", p) + attr("fill", fill) + attr("fill-opacity", num(opacity)) +
           attr("stroke", "none") + "/>\n";
}

void Svg::rect(double x, double y, double w, double h, std::string_view fill, std::string_view stroke) {
  body_ += "<rect" + attr("x", num(x)) + attr("y", num(y)) + attr("width", num(w)) + attr("height", num(h)) +
           attr("fill", fill) + attr("stroke", stroke) + "/>\n";
}

void Svg::text(double x, double y, std::string_view s, double size, std::string_view anchor, double rotate,
               std::string_view fill) {
  std::string t = "<text" + attr("x", num(x)) + attr("y", num(y)) + attr("font-size", num(size)) +
                  attr("text-anchor", anchor) + attr("fill", fill);
  // Turns the text about its own anchor point, so (x, y) stays where the caller put it.
  if (rotate != 0) t += attr("transform", "rotate(" + num(rotate) + " " + num(x) + " " + num(y) + ")");
  body_ += t + ">" + xml_escape(s) + "</text>\n";
}

// Stored raw and escaped in str(); a second call replaces the first.
void Svg::title(std::string_view s) { title_ = std::string(s); }

// Wraps the body collected so far and changes nothing, so it can be called again after more
// elements are added.
std::string Svg::str() const {
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  out += "<svg xmlns=\"http://www.w3.org/2000/svg\"" + attr("width", num(width_)) + attr("height", num(height_)) +
         attr("viewBox", "0 0 " + num(width_) + " " + num(height_)) + attr("font-family", "sans-serif") + ">\n";
  if (!title_.empty()) out += "<title>" + xml_escape(title_) + "</title>\n";
  // The white background has to come before the body, or it would cover the drawing.
  out += "<rect width=\"100%\" height=\"100%\" fill=\"#fff\"/>\n";
  return out + body_ + "</svg>\n";
}

}  // namespace vordex::link
