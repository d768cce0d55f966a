// Item files read with a typed FORTRAN format by the dialog run's own readers, their category
// information, and the transformed items written back with the same format.
#include "itemio/format_items.h"

#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>

#include "core/context.h"
#include "core/units.h"
#include "engine/errors.h"
#include "fileio/bounded_read.h"
#include "fileio/errors.h"
#include "fileio/position.h"
#include "fmtio/errors.h"
#include "fmtio/limits.h"
#include "itemio/csv.h"
#include "itemio/item_table.h"
#include "items/itemfile.h"

namespace vordex::link {

namespace {

constexpr int kReadUnit = kFromItemUnit;      // the unit the dialog reads the FROM file on
constexpr int kWriteUnit = kTransformedUnit;  // the unit it writes the transformed file on

// A run context with silent console streams: the readers and writers need its tables and units.
struct Scratch {
  // The streams are declared before ctx because its initialiser takes them by reference. Members
  // are destroyed in reverse order, so they also outlive the context.
  std::istringstream in;
  std::ostringstream out, err;
  std::unique_ptr<RunContext> ctx = std::make_unique<RunContext>(in, out, err);
};

// The three dichotomous models share D.
char mode_letter(Model m) { return m == Model::Graded ? 'G' : m == Model::Nominal ? 'N' : 'D'; }

// Graded and nominal items also get 3 here.
int parameters(Model m) { return m == Model::OnePL ? 1 : m == Model::TwoPL ? 2 : 3; }

// Callers write link::failure_text because the argument's type belongs to fmtio, and an
// unqualified call would also find the function of the same name there.
std::string failure_text(const fmtio::IoFailure& f) {
  return fmtio::failure_text(f) + " (error " + std::to_string(f.number) + ")";
}

void check_format(const std::string& format) {
  if (format.size() > Name::size())
    throw UsageError("the format '" + format + "' is longer than " + std::to_string(Name::size()) + " characters");
}

}  // namespace

bool format_carries(Model m) {
  // There is no default case, so a compiler can warn when a new model is missing from the list.
  switch (m) {
    case Model::OnePL:
    case Model::TwoPL:
    case Model::ThreePL:
    case Model::Graded:
    case Model::Nominal:
      return true;
    case Model::Gpcm:
    case Model::Pcm:
    case Model::Mcm:
      return false;
  }
  return false;
}

// A typed format for a model it cannot carry: the reader would fill the dialog's columns and drop
// the rest, and the writer would write records no format reads back.
void check_format_model(Model model, const std::string& label) {
  if (format_carries(model)) return;
  const std::string name(model_name(model));
  throw UsageError(label + ": --model " + name +
                   ": a typed format carries 1pl, 2pl, 3pl, graded or nominal items (those the dialog reads); "
                   "give " + name + " items in a CSV item file");
}

// The dialog's answer letter: 'G' reads a record per category, any other letter the contrasts.
char form_letter(NominalForm form) { return form == NominalForm::Multilog ? 'M' : 'G'; }

// Parses the text into records, takes the first non-blank one as the header and lets each later
// row append one item to the from or the to side. Faults of the CSV syntax and of the content both
// leave as DataError with the line.
CategoryFile read_categories(const std::string& text, const std::string& label, Model model) {
  if (model != Model::Graded && model != Model::Nominal)
    throw UsageError("--categories applies to graded and nominal items");
  // A small CSV table, read as every CSV file is (byte order mark, quoted cells, CR LF).
  if (std::optional<std::string> why = not_text(text)) throw DataError(label + ":1: " + *why);
  std::vector<CsvRecord> records;
  try {
    records = parse_csv(text);
  } catch (const CsvError& e) {
    throw DataError(fileio::at_line(label, e.line) + ": " + e.reason);
  }
  // Shared with fail below, which reads it by reference; it has to be set before a check that can
  // fail.
  int line_no = 0;
  std::vector<std::string> header;
  CategoryFile out;
  auto fail = [&](const std::string& why) { throw DataError(fileio::at_line(label, line_no) + ": " + why); };
  auto whole = [&](const std::string& s, const char* what) {
    int v = 0;
    std::size_t used = 0;
    try {
      // stoi accepts a number followed by other text, so the count of characters used is compared
      // with the length: "2.5" uses 1 of 3 and is refused. A value too large for int throws and is
      // refused the same way.
      v = std::stoi(s, &used);
    } catch (const std::exception&) {
      used = 0;
    }
    if (s.empty() || used != s.size()) fail(std::string(what) + " '" + s + "' is not a whole number");
    return v;
  };
  for (const CsvRecord& rec : records) {
    line_no = rec.line;
    std::vector<std::string> cells;
    for (const std::string& cell : rec.fields) {
      std::size_t b = cell.find_first_not_of(" \t"), e = cell.find_last_not_of(" \t");
      cells.push_back(b == std::string::npos ? "" : cell.substr(b, e - b + 1));
    }
    // Rows of empty cells, such as ",,,", are skipped before as well as after the header. A row
    // that passes has some text, so a non-empty header can serve as the sign that it has been
    // read.
    if (std::all_of(cells.begin(), cells.end(), [](const std::string& c) { return c.empty(); })) continue;
    if (header.empty()) {
      header = cells;
      for (std::string& h : header)
        for (char& c : h) c = char(std::tolower(static_cast<unsigned char>(c)));
      bool graded = model == Model::Graded;
      // Both shapes pass this test whatever the model; the two checks after it then name the
      // column high as the thing missing or out of place.
      if (header != std::vector<std::string>{"test", "item", "categories", "high"} &&
          header != std::vector<std::string>{"test", "item", "categories"})
        fail(std::string("expected the header test,item,categories") + (graded ? ",high" : ""));
      if (graded && header.size() != 4) fail("graded items need the column high (1 or the category count)");
      if (!graded && header.size() != 3) fail("the column high applies to graded items only");
      continue;
    }
    // The header has 3 or 4 cells by now, so equal width is what makes the indexing of cells below
    // valid.
    if (cells.size() != header.size())
      fail("the row has " + std::to_string(cells.size()) + " cells, the header " + std::to_string(header.size()));
    std::string test = cells[0];
    for (char& c : test) c = char(std::tolower(static_cast<unsigned char>(c)));
    if (test != "from" && test != "to") fail("test '" + cells[0] + "' is neither from nor to");
    Categories& side = test == "from" ? out.from : out.to;
    int item = whole(cells[1], "item");
    // Each side counts its own rows, so from and to rows may be mixed: after two from rows the
    // next from item must be 3, while the first to item is still 1. Repeated, skipped, zero and
    // negative numbers all fail here.
    if (item != int(side.count.size()) + 1)
      fail("item " + cells[1] + " of the " + test + " test: expected item " + std::to_string(side.count.size() + 1) +
           " (the items of each test in order from 1)");
    if (item > kMaxItems) fail("at most " + std::to_string(kMaxItems) + " items per test are read with a format");
    int count = whole(cells[2], "categories");
    if (count < 2 || count > kMaxCats) fail("categories " + cells[2] + ": from 2 to " + std::to_string(kMaxCats));
    // Without the column high, as for nominal items, the last category stands in.
    int high = count;
    if (header.size() == 4) {
      high = whole(cells[3], "high");
      if (high != 1 && high != count) fail("high " + cells[3] + ": the high weight is on category 1 or " + cells[2]);
    }
    side.count.push_back(count);
    side.high.push_back(high);
  }
  if (header.empty()) {
    line_no = 1;
    fail("the file is empty: expected the header test,item,categories and one row per item");
  }
  return out;
}

int count_records(const std::filesystem::path& path, const std::string& label) {
  // No file read with a format holds more items than the tables, so the count stops just past them;
  // a record longer than a record may be is the reader's own error, found without reading it whole.
  fileio::LineCount n;
  try {
    n = fileio::count_lines(path, fmtio::kMaxRecord, std::size_t(kMaxItems) + 1);
  } catch (const fileio::IoError& e) {
    throw DataError(label + ": " + e.what());
  }
  // long_line is the number of the offending record. The message carries the number
  // kRecordTooLong, in the same "(error N)" form as the failures met while reading.
  if (n.long_line > 0)
    throw DataError(label + ": record " + std::to_string(n.long_line) + " is longer than " +
                    std::to_string(fmtio::kMaxRecord) + " characters (error " +
                    std::to_string(fmtio::err::kRecordTooLong) + ")");
  // A file with too many items gives kMaxItems + 1 rather than its true count, which is enough for
  // read_format_items to refuse it.
  return int(n.lines);
}

// Checks the request first, then sets up a private run context as the dialog's answers would, lets
// read_item_file fill the context's tables, and copies them into items. The values are tested
// after the reading, item by item, and the first fault ends the call.
std::vector<Item> read_format_items(const std::filesystem::path& path, const std::string& label, Model model,
                                    const FormatLayout& layout, int items) {
  check_format(layout.format);
  check_format_model(model, label);
  {
    // Opening is tried here first so that a missing file is reported by its label and the system's
    // reason. The directory test is separate because on Linux a stream can open a directory and
    // fail only when it is read.
    std::ifstream probe(path, std::ios::binary);
    std::error_code ec;
    if (!probe || std::filesystem::is_directory(path, ec))
      throw DataError(label + ": cannot be opened (" + std::string(std::strerror(errno)) + ")");
  }
  bool polytomous = model == Model::Graded || model == Model::Nominal;
  // The loop below takes one categories entry per item, so a shorter list would be read past its
  // end.
  if (polytomous && int(layout.categories.count.size()) != items)
    throw UsageError(label + ": --categories lists " + std::to_string(layout.categories.count.size()) +
                     " items of this test, and " + std::to_string(items) + " are to be read");
  if (items < 1) throw DataError(label + ": the file holds no items");
  if (items > kMaxItems)
    throw UsageError(label + ": at most " + std::to_string(kMaxItems) + " items per test are read with a format (" +
                     std::to_string(items) + " here)");

  // A fresh context for each call, so settings and table values from an earlier file cannot carry
  // over.
  Scratch s;
  RunContext& ctx = *s.ctx;
  ctx.S.set_mode(mode_letter(model));
  ctx.S.NPARM = parameters(model);
  ctx.S.NITFR = items;
  ctx.S.FRFMT.assign(layout.format);
  ctx.S.FRMET = layout.normal ? 'N' : 'L';
  ctx.S.FRFORM = form_letter(layout.form);
  ItemSide side = item_side(ctx, Side::From);
  for (int I = 1; I <= items; ++I) {
    // The context's tables count items from 1, the vectors from 0. Dichotomous items get two
    // categories, which makes the NC - 1 thresholds copied further down exactly one difficulty.
    side.NC(I) = polytomous ? layout.categories.count[std::size_t(I - 1)] : 2;
    side.HI(I) = model == Model::Graded ? layout.categories.high[std::size_t(I - 1)] : 0;
  }
  try {
    ctx.rt.open(kReadUnit, path.string());
    read_item_file(ctx, side);
    ctx.rt.close(kReadUnit);
  } catch (const fmtio::IoFailure& f) {
    throw DataError(label + ": reading with " + layout.format + " failed: " + link::failure_text(f));
  }

  std::vector<Item> out;
  auto fail = [&](int I, const std::string& why) {
    throw DataError(label + ": item " + std::to_string(I) + " (read with " + layout.format + "): " + why);
  };
  for (int I = 1; I <= items; ++I) {
    Item it;
    it.id = std::to_string(I);
    it.model = model;
    // The dialog run's reader has multiplied the slopes by D already.
    if (layout.normal) it.scaling = kNormalMetric;
    int NC = side.NC(I);
    // The table B serves two purposes: for nominal items it holds an intercept for each of the NC
    // categories, for the others NC - 1 difficulties or thresholds. A graded item with 4
    // categories thus gets b of length 3.
    if (model == Model::Nominal) {
      for (int k = 1; k <= NC; ++k) {
        it.slopes.push_back(side.AN(I, k));
        it.intercepts.push_back(side.B(I, k));
      }
    } else {
      it.a = side.A(I);
      it.c = side.C(I);
      for (int k = 1; k <= NC - 1; ++k) it.b.push_back(side.B(I, k));
    }
    // The finite tests come before the range tests because a NaN compares false with a limit and
    // would pass them.
    for (double v : it.slopes) if (!std::isfinite(v)) fail(I, "a category slope is not a finite number");
    for (double v : it.intercepts) if (!std::isfinite(v)) fail(I, "a category intercept is not a finite number");
    for (double v : it.b) if (!std::isfinite(v)) fail(I, "a difficulty or threshold is not a finite number");
    const std::string slope_limit = format_number(kMaxSlope), location_limit = format_number(kMaxLocation);
    for (double v : it.slopes)
      if (std::fabs(v) > kMaxSlope)
        fail(I, "the category slope " + format_number(v) + " lies outside [-" + slope_limit + ", " + slope_limit + "]");
    // Both lists can be tested whatever the model, since the one the model does not use is empty.
    for (const std::vector<double>* locations : {&it.b, &it.intercepts})
      for (double v : *locations)
        if (std::fabs(v) > kMaxLocation)
          fail(I, "the location " + format_number(v) + " (a difficulty, threshold or intercept) lies outside [-" +
                      location_limit + ", " + location_limit + "]");
    if (model != Model::Nominal) {
      // Written as a negation so that a NaN fails too. It must precede beyond_limit, which lets
      // slopes of zero and moderate negative ones through and leaves them to this check.
      if (!(it.a > 0) || !std::isfinite(it.a)) fail(I, "the slope " + format_number(it.a) + " is not positive");
      if (beyond_limit(Param::Slope, it.a)) fail(I, "the slope " + format_number(it.a) + " lies outside " + slope_limits());
      if (!(it.c >= 0 && it.c < 1)) fail(I, "the lower asymptote " + format_number(it.c) + " lies outside [0, 1)");
    }
    // Equal neighbours are accepted, and an item with a single difficulty never enters the loop.
    for (std::size_t k = 1; k < it.b.size(); ++k)
      if (it.b[k] < it.b[k - 1])
        fail(I, "the thresholds do not ascend in the order the high-weight category gives (" +
                    format_number(it.b[k - 1]) + " before " + format_number(it.b[k]) + ")");
    out.push_back(it);
  }
  return out;
}

// The runtime writes to a unit opened on a path, so the records go to a temporary file that is
// read back as text and removed. The items must have the shape read_format_items gives for the
// same model and layout.
std::string write_format_items(const FormatLayout& layout, Model model, const std::vector<Item>& items) {
  check_format(layout.format);
  check_format_model(model, "--out");
  auto slope = [](double a) { return float(a); };
  std::string dir = std::filesystem::temp_directory_path().string();
  std::string tmpl = dir + "/vordex-link-XXXXXX";
  // mkstemp creates the file and replaces the X's in tmpl with its real name, so tmpl is the path
  // from here on. The runtime opens the file by that name, so the descriptor is not needed.
  int fd = mkstemp(tmpl.data());
  if (fd < 0) throw DataError("--out: no temporary file (" + std::string(std::strerror(errno)) + ")");
  ::close(fd);
  Scratch s;
  fmtio::Runtime& rt = s.ctx->rt;
  std::string text;
  try {
    rt.open(kWriteUnit, tmpl);
    const fmtio::Fmt format{std::string_view(layout.format)};
    using OutList = std::vector<fmtio::OutItem>;
    // The span only views the list, so the list must stay alive until the write returns.
    auto span = [](const OutList& v) { return std::span<const fmtio::OutItem>(v.data(), v.size()); };
    // Every value is kept in a list of floats alive for the statement.
    std::vector<float> values;
    if (model == Model::Nominal) {
      for (const Item& it : items) {
        std::size_t n = it.slopes.size();
        if (layout.form == NominalForm::Lumdar) {
          // One record for each category, holding its slope and then its intercept.
          for (std::size_t k = 0; k < n; ++k) rt.write(kWriteUnit, format, float(it.slopes[k]), float(it.intercepts[k]));
          continue;
        }
        // The contrast form: slope and intercept contrasts against category 1, then the m values
        // the reader passes over (written as zeros).
        values.clear();
        // The difference is taken in double and narrowed afterwards. Slopes -1, 0.5 and 2 give the
        // contrasts 1.5 and 3; with two intercept contrasts and two zeros the record has 6 values.
        for (std::size_t k = 1; k < n; ++k) values.push_back(float(it.slopes[k] - it.slopes[0]));
        for (std::size_t k = 1; k < n; ++k) values.push_back(float(it.intercepts[k] - it.intercepts[0]));
        for (std::size_t k = 1; k < n; ++k) values.push_back(0.0f);
        OutList list(values.begin(), values.end());
        rt.write(kWriteUnit, format, span(list));
      }
    } else if (model == Model::Graded) {
      for (std::size_t i = 0; i < items.size(); ++i) {
        const Item& it = items[i];
        // assign also drops the values of the item before.
        values.assign(1, slope(it.a));
        // Items hold their thresholds ascending, but with the high weight on category 1 the file
        // has them the other way round: -1, 0, 1.5 is then written as 1.5, 0, -1. The layout needs
        // a categories entry for every item written.
        bool as_stored = layout.categories.high[i] == layout.categories.count[i];
        for (std::size_t k = 0; k < it.b.size(); ++k)
          values.push_back(float(as_stored ? it.b[k] : it.b[it.b.size() - 1 - k]));
        OutList list(values.begin(), values.end());
        rt.write(kWriteUnit, format, span(list));
      }
    } else {
      // All items go into one list and one write statement, so values is not cleared between them.
      // By FORTRAN's rules a format that is used up starts again on a new record: two 3PL items
      // under (3F10.5) give 6 values on two records. The records therefore follow the format, not
      // the items. For 1PL items the difficulty alone is written, without the common slope.
      for (const Item& it : items) {
        if (model != Model::OnePL) values.push_back(slope(it.a));
        values.push_back(float(it.b[0]));
        if (model == Model::ThreePL) values.push_back(float(it.c));
      }
      OutList list(values.begin(), values.end());
      rt.write(kWriteUnit, format, span(list));
    }
    // Closed before the file is read back, so that no record is still waiting in a buffer.
    rt.close(kWriteUnit);
    std::ifstream in(tmpl, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    text = all.str();
  } catch (const fmtio::IoFailure& f) {
    // The failure leaves through a new exception and skips the removal below, so the temporary
    // file has to go here.
    std::filesystem::remove(tmpl);
    throw DataError("--out: writing with " + layout.format + " failed: " + link::failure_text(f));
  }
  std::filesystem::remove(tmpl);
  return text;
}

}  // namespace vordex::link
