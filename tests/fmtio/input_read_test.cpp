// Formatted input statements: console answers, item and ability files read with typed
// formats, record handling and the failures that end the run.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "fmtio/errors.h"
#include "fmtio/runtime.h"
#include "support/scratch.h"
#include "core/chars.h"

namespace vordex::fmtio {
namespace {

namespace fs = std::filesystem;

std::string data_path(const char* name) { return std::string(VORDEX_SOURCE_DIR) + "/tests/fmtio/data/" + name; }

std::string slurp(const std::string& path) { return test_support::read_file(path); }

uint32_t bits(float f) { return std::bit_cast<uint32_t>(f); }

// One run-time library over in-memory console streams, with a scratch directory for files.
class Input : public testing::Test {
 public:
  void SetUp() override { console(""); }

  // A fresh library whose console input is text.
  void console(const std::string& text) {
    rt_.reset();
    in_.str(text);
    in_.clear();
    out_.str("");
    err_.str("");
    rt_ = std::make_unique<Runtime>(in_, out_, err_);
  }

  // Writes a scratch file and connects it to unit.
  std::string file(int unit, const std::string& name, const std::string& bytes) {
    const std::string path = (dir_ / name).string();
    test_support::write_file(path, bytes);
    rt_->open(unit, path);
    return path;
  }

  // Runs f, which must fail; the failure, after the run has been concluded with it.
  IoFailure failure_of(const std::function<void()>& f) {
    try {
      f();
    } catch (const IoFailure& failure) {
      EXPECT_EQ(rt_->conclude(failure), 255);
      EXPECT_NE(err_.str().find("Error number " + std::to_string(failure.number)), std::string::npos) << err_.str();
      return failure;
    }
    ADD_FAILURE() << "the statement did not fail";
    return {};
  }

  Runtime& rt() { return *rt_; }

  test_support::ScratchDir scratch_{"vordex-input"};
  const fs::path& dir_ = scratch_.path();
  std::istringstream in_;
  std::ostringstream out_, err_;
  std::unique_ptr<Runtime> rt_;
};

// ---------------------------------------------------------------------------------------------
// Console answers

enum class Var { Name, Letter, Int, TwoInts, Line };

struct AnswerCase {
  const char* format;
  Var var;
  std::string line;    // what the user typed (the line end is added)
  std::string expect;  // the variable(s) afterwards; "#2514" for a failure
};

std::string answer(Runtime& rt, const AnswerCase& c) {
  const Fmt fmt(c.format);
  switch (c.var) {
    case Var::Name: {
      Chars<64> v;
      rt.read(kConsole, fmt, v);
      return std::string(v.view());
    }
    case Var::Letter: {
      char v = '?';
      rt.read(kConsole, fmt, v);
      return std::string(1, v);
    }
    case Var::Int: {
      int32_t v = -7;
      rt.read(kConsole, fmt, v);
      return std::to_string(v);
    }
    case Var::TwoInts: {
      int32_t a = -7, b = -7;
      rt.read(kConsole, fmt, a, b);
      return std::to_string(a) + "," + std::to_string(b);
    }
    case Var::Line: {
      std::array<char, 72> line{};
      std::vector<InItem> list(line.begin(), line.end());
      rt.read(kConsole, fmt, std::span<const InItem>(list));
      return std::string(line.data(), line.size());
    }
  }
  return {};
}

TEST_F(Input, ConsoleAnswerFormats) {
  const std::string sixty_four(64, 'n');
  const AnswerCase cases[] = {
      {"(A)", Var::Name, "kb04/formx-3pl.dat", "kb04/formx-3pl.dat" + std::string(46, ' ')},
      {"(A)", Var::Name, sixty_four + "cut", sixty_four},
      {"(A)", Var::Name, "", std::string(64, ' ')},
      {"(A)", Var::Name, "(3F10.5)   ", "(3F10.5)" + std::string(56, ' ')},
      {"(A)", Var::Letter, "yes", "y"},
      {"(A)", Var::Letter, "", " "},
      {"(A1)", Var::Letter, "YES", "Y"},
      {"(A1)", Var::Letter, "", " "},
      {"(I5)", Var::Int, "   25", "25"},
      {"(I5)", Var::Int, "25", "25"},
      {"(I5)", Var::Int, "", "0"},
      {"(I5)", Var::Int, "-99", "-99"},
      {"(I5)", Var::Int, "123456", "12345"},
      {"(I5)", Var::Int, "x", "#2514"},
      {"(I4)", Var::Int, "12345", "1234"},
      {"(I4)", Var::Int, " 36", "36"},
      {"(I4)", Var::Int, "3 6", "36"},
      {"(I4)", Var::Int, "36.", "#2514"},
      {"(I3)", Var::Int, " 7", "7"},
      {"(I3)", Var::Int, "7  ", "7"},
      {"(I3)", Var::Int, "7.0", "#2514"},
      {"(I1)", Var::Int, "5", "5"},
      {"(I1)", Var::Int, "57", "5"},
      {"(I1)", Var::Int, "", "0"},
      {"(I1,1X,I1)", Var::TwoInts, "5 2", "5,2"},
      {"(I1,1X,I1)", Var::TwoInts, "5", "5,0"},
      {"(I1,1X,I1)", Var::TwoInts, "5,2", "5,2"},
      {"(I1,1X,I1)", Var::TwoInts, "", "0,0"},
      {"(72A1)", Var::Line, "3,6,9-36:", "3,6,9-36:" + std::string(63, ' ')},
      {"(72A1)", Var::Line, std::string(80, '1'), std::string(72, '1')},
      {"(72A1)", Var::Line, "", std::string(72, ' ')},
  };
  for (const AnswerCase& c : cases) {
    SCOPED_TRACE(std::string(c.format) + " «" + c.line + "»");
    for (const char* end : {"\n", "\r\n"}) {  // typed at a terminal, or piped from a DOS file
      console(c.line + end + "next\n");
      if (c.expect[0] == '#') {
        const IoFailure f = failure_of([&] { answer(rt(), c); });
        EXPECT_EQ("#" + std::to_string(f.number), c.expect);
        continue;
      }
      EXPECT_EQ(answer(rt(), c), c.expect);
      // The statement took exactly one line.
      Chars<64> next;
      rt().read(kConsole, "(A)", next);
      EXPECT_EQ(next.trimmed(), "next");
    }
  }
}

TEST_F(Input, ConsoleRecordsAndEnd) {
  // "/" takes a further line; a last line without its line end is still an answer.
  console("1\n2\n3");
  int32_t a = 0, b = 0, c = 0;
  rt().read(kConsole, "(I5/I5)", a, b);
  rt().read(kConsole, "(I5)", c);
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 2);
  EXPECT_EQ(c, 3);
  EXPECT_EQ(failure_of([&] { rt().read(kConsole, "(I5)", a); }).number, err::kEndOfFile);

  console("\x1a\n");
  EXPECT_EQ(failure_of([&] { rt().read(kConsole, "(A1)", a); }).number, err::kEndOfFile);

  console(std::string(2000, 'x') + "\n");
  Chars<64> name;
  EXPECT_EQ(failure_of([&] { rt().read(kConsole, "(A)", name); }).number, err::kRecordTooLong);
}

TEST_F(Input, ConsoleReadKeepsThePromptLineOpen) {
  console("answer\n");
  rt().write(kConsole, "(' TYPE A TITLE FOR THE COMPUTER RUN  ')");
  Chars<64> title;
  rt().read(kConsole, "(A)", title);
  const std::string shown = out_.str();
  rt().end_console_line();  // the answer's line end is not on standard output: ours comes now
  EXPECT_EQ(out_.str(), shown + "\n");

  console("");
  rt().write(kConsole, "(' PROMPT ')");
  const std::string open = out_.str();
  rt().end_console_line();
  EXPECT_EQ(out_.str(), open + "\n");
}

// ---------------------------------------------------------------------------------------------
// Item and ability files with typed formats

// The fields of a file's records, as text: width w, from column first, n per record.
std::vector<std::string> fields(const std::string& bytes, std::size_t first, std::size_t w, std::size_t n) {
  std::vector<std::string> out;
  std::istringstream s(bytes);
  std::string line;
  while (std::getline(s, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    for (std::size_t k = 0; k < n; ++k) out.push_back(line.substr(first + k * w, w));
  }
  return out;
}

TEST_F(Input, ItemFileWithThreeParametersInOneStatement) {
  const std::string path = data_path("formx-3pl.dat");
  const std::vector<std::string> text = fields(slurp(path), 0, 10, 3);
  ASSERT_EQ(text.size(), 108u);
  rt().open(12, path);
  std::vector<float> v(108, -1.0f);
  std::vector<InItem> list(v.begin(), v.end());
  rt().read(12, "(3F10.5)", std::span<const InItem>(list));
  for (std::size_t i = 0; i < v.size(); ++i) {
    SCOPED_TRACE(text[i]);
    EXPECT_EQ(bits(v[i]), bits(std::strtof(text[i].c_str(), nullptr)));
  }
  // The whole file is used: a further statement meets its end.
  float more = 0.0f;
  EXPECT_EQ(failure_of([&] { rt().read(12, "(3F10.5)", more); }).number, err::kEndOfFile);
}

TEST_F(Input, TypedFormatsAndReversion) {
  const std::string formx = slurp(data_path("formx-3pl.dat"));
  const std::vector<std::string> x = fields(formx, 0, 10, 3);  // a, b, c of each item
  auto want = [](const std::string& t) { return bits(std::strtof(t.c_str(), nullptr)); };

  {  // (2F10.4): two values per record, the third column skipped; a point overrides d
    SCOPED_TRACE("(2F10.4)");
    rt().open(12, data_path("formx-3pl.dat"));
    std::vector<float> v(72);
    std::vector<InItem> list(v.begin(), v.end());
    rt().read(12, "(2F10.4)", std::span<const InItem>(list));
    for (std::size_t i = 0; i < 36; ++i) {
      EXPECT_EQ(bits(v[2 * i]), want(x[3 * i]));
      EXPECT_EQ(bits(v[2 * i + 1]), want(x[3 * i + 1]));
    }
    rt().close(12);
  }
  {  // (F10.4/F10.4): "/" and reversion each take a record; the next statement starts afresh
    SCOPED_TRACE("(F10.4/F10.4)");
    console("");
    rt().open(12, data_path("formx-3pl.dat"));
    float a[4];
    rt().read(12, "(F10.4/F10.4)", a[0], a[1], a[2], a[3]);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(bits(a[i]), want(x[3 * i]));
    float a5, b5, c5;
    rt().read(12, "(3F10.5)", a5, b5, c5);  // item 5
    EXPECT_EQ(bits(a5), want(x[12]));
    EXPECT_EQ(bits(c5), want(x[14]));
    // (2F10.5) with three values: items 6 and 7 are used, the rest of record 7 skipped.
    float v[3];
    rt().read(12, "(2F10.5)", v[0], v[1], v[2]);
    EXPECT_EQ(bits(v[2]), want(x[18]));
    rt().read(12, "(10X,F10.5)", v[0]);  // b of item 8
    EXPECT_EQ(bits(v[0]), want(x[22]));
    rt().close(12);
  }
  {  // (8X,4F8.3): an identifier skipped, four values per record
    SCOPED_TRACE("(8X,4F8.3)");
    console("");
    const std::string path = data_path("multilog-8x4f8.dat");
    const std::vector<std::string> t = fields(slurp(path), 8, 8, 4);
    rt().open(11, path);
    std::vector<float> v(24);
    std::vector<InItem> list(v.begin(), v.end());
    rt().read(11, "(8X,4F8.3)", std::span<const InItem>(list));
    for (std::size_t i = 0; i < v.size(); ++i) EXPECT_EQ(bits(v[i]), want(t[i])) << t[i];
  }
  {  // (3F12.6) without points: the last six digits are the fraction
    SCOPED_TRACE("(3F12.6)");
    console("");
    const std::string path = data_path("formy-3f12-implied.dat");
    const std::vector<std::string> t = fields(slurp(path), 0, 12, 3);
    rt().open(11, path);
    std::vector<float> v(24);
    std::vector<InItem> list(v.begin(), v.end());
    rt().read(11, "( 3f12.6 )", std::span<const InItem>(list));
    for (std::size_t i = 0; i < v.size(); ++i) EXPECT_EQ(bits(v[i]), want(t[i] + "e-6")) << t[i];
  }
}

TEST_F(Input, ShortRecordsPositionsAndBlankMode) {
  file(14, "short.dat",
       "  1.5\r\n"
       "\r\n"
       "123456789\r\n"
       "1.25 2\r\n"
       "1 5\r\n"
       "1 5\r\n"
       "1 5\r\n"
       "ITEM  12.5\r\n"
       "     12345\r\n"
       "15\r\n");
  float a = -1, b = -1, c = -1, d = -1;
  rt().read(14, "(F5.0,F10.0,F10.0)", a, b, c);  // fields beyond the record read as 0.0
  EXPECT_EQ(a, 1.5f);
  EXPECT_EQ(b, 0.0f);
  EXPECT_EQ(c, 0.0f);
  rt().read(14, "(F10.2)", a);  // an empty record
  EXPECT_EQ(a, 0.0f);
  rt().read(14, "(T4,F2.0,TL4,F1.0,TL9,F1.0,1X,TR1,F1.0)", a, b, c, d);
  EXPECT_EQ(a, 45.0f);  // columns 4 and 5
  EXPECT_EQ(b, 2.0f);   // back from column 6 to 2
  EXPECT_EQ(c, 1.0f);   // TL stops at column 1
  EXPECT_EQ(d, 4.0f);   // 1X and TR1 pass columns 2 and 3
  // BZ lasts for the rest of the statement, across "/", and no longer.
  rt().read(14, "(BZ,F6.2)", a);
  EXPECT_EQ(a, std::strtof("1.2502", nullptr));
  rt().read(14, "(BZ,F3.0/F3.0)", a, b);
  EXPECT_EQ(a, 105.0f);
  EXPECT_EQ(b, 105.0f);
  rt().read(14, "(F3.0)", a);
  EXPECT_EQ(a, 15.0f);
  // A literal in an input format passes over its length of columns.
  rt().read(14, "('ITEM',F6.0)", a);
  EXPECT_EQ(a, 12.5f);
  rt().read(14, "(F10.3)", a);
  EXPECT_EQ(a, std::strtof("12.345", nullptr));
  // Columns past the end of the record read as blanks, so after BZ they are zeros.
  rt().read(14, "(BZ,F5.0)", a);
  EXPECT_EQ(a, 15000.0f);
}

// After BZ a field that runs past its record's end reads as if the record were padded with
// blanks, and those blanks are zeros: the cut record and the padded one give the same values,
// on a file unit and on the console. Without BZ the same cut record keeps its old meaning.
TEST_F(Input, BlankZeroReadsPositionsPastTheRecordAsZeros) {
  struct Case {
    const char* format;
    std::string record;       // as an editor that strips trailing blanks leaves it
    std::size_t padded;       // the positions the format's fields cover
    std::vector<float> expect;
  };
  const Case cases[] = {
      {"(BZ,F8.3)", "  1", 8, {100.0f}},
      {"(BZ,E10.3)", "  1.5E-", 10, {1.5f}},
      {"(BZ,D10.3)", "  1.5D+", 10, {1.5f}},
      {"(BZ,G9.2)", " -7", 9, {-70000.0f}},
      {"(BZ,9F9.4)", "   1.7280  -2", 18, {1.728f, -20.0f}},
      {"(BZ,2E12.4)", "  7.3208E-01 -9.5500E-", 24, {0.73208f, -9.55f}},
      {"(BZ,F4.0,F4.0)", "  12", 8, {12.0f, 0.0f}},  // a field wholly past the end is 0
      {"(F8.3)", "  1", 8, {0.001f}},
      {"(BZ,F8.3,BN,F8.3)", "  1       2", 16, {100.0f, 0.002f}},
  };
  for (const Case& c : cases) {
    for (const bool pad : {false, true}) {
      const std::string record = pad ? c.record + std::string(c.padded - c.record.size(), ' ') : c.record;
      SCOPED_TRACE(std::string(c.format) + " \"" + record + "\"");
      for (const bool on_console : {false, true}) {
        std::vector<float> got(c.expect.size(), -1.0f);
        std::vector<InItem> list(got.begin(), got.end());
        if (on_console) {
          console(record + "\n");
          rt().read(kConsole, c.format, std::span<const InItem>(list));
        } else {
          console("");
          file(11, "cut.dat", record + "\r\n");
          rt().read(11, c.format, std::span<const InItem>(list));
        }
        for (std::size_t k = 0; k < got.size(); ++k) EXPECT_EQ(got[k], c.expect[k]) << "value " << k;
      }
    }
  }
  // I fields follow the same rule.
  int32_t i = -1;
  file(12, "cut-int.dat", "  1\r\n  1  \r\n");
  rt().read(12, "(BZ,I5)", i);
  EXPECT_EQ(i, 100);
  rt().read(12, "(BZ,I5)", i);
  EXPECT_EQ(i, 100);
}

TEST_F(Input, FailuresEndTheRunWithTheirNumber) {
  float x = 0.0f;
  int32_t i = 0;
  struct Case {
    const char* what;
    int number;
    std::function<void(Input&)> run;
  };
  const Case cases[] = {
      {"missing file", err::kNoSuchFile,
       [&](Input& t) {
         t.rt().open(12, (t.dir_ / "nope.dat").string());
         t.rt().read(12, "(F10.4)", x);
       }},
      {"directory as file", err::kNoSuchFile,
       [&](Input& t) {
         t.rt().open(12, t.dir_.string());
         t.rt().read(12, "(F10.4)", x);
       }},
      {"last line without line end, when it is read", err::kNoLineEnd,
       [&](Input& t) {
         t.file(12, "f.dat", "1.0\r\n2.0");
         t.rt().read(12, "(F10.4)", x);
         EXPECT_EQ(x, 1.0f);
         t.rt().read(12, "(F10.4)", x);
       }},
      {"record over 1024 characters", err::kRecordTooLong,
       [&](Input& t) {
         t.file(12, "f.dat", std::string(1025, '1') + "\r\n");
         t.rt().read(12, "(F10.4)", x);
       }},
      {"empty file", err::kEndOfFile,
       [&](Input& t) {
         t.file(12, "f.dat", "");
         t.rt().read(12, "(F10.4)", x);
       }},
      {"Ctrl-Z", err::kEndOfFile,
       [&](Input& t) {
         t.file(12, "f.dat", "1.0\r\n\x1a\r\n2.0\r\n");
         t.rt().read(12, "(F10.4)", x);
         t.rt().read(12, "(F10.4)", x);
       }},
      {"end of file within a statement", err::kEndOfFile,
       [&](Input& t) {
         t.file(12, "f.dat", "1.0\r\n2.0\r\n");
         float v[3];
         t.rt().read(12, "(F10.4)", v[0], v[1], v[2]);
       }},
      {"invalid character", err::kInvalidChar,
       [&](Input& t) {
         t.file(12, "f.dat", "   1.0x\r\n");
         t.rt().read(12, "(F10.4)", x);
       }},
      {"integer too large", err::kIntTooLarge,
       [&](Input& t) {
         t.console("99999999999\n");
         t.rt().read(kConsole, "(I11)", i);
       }},
      {"I in a typed format", err::kIntWithNonInt,
       [&](Input& t) {
         t.file(11, "f.dat", "   1.0   2.0   3\r\n");
         float v[3];
         t.rt().read(11, "(2F6.1,I4)", v[0], v[1], v[2]);
       }},
      {"F with an integer", err::kRealWithNonReal,
       [&](Input& t) {
         t.console("12\n");
         t.rt().read(kConsole, "(F5.0)", i);
       }},
      {"format without its parenthesis", err::kNoOpenParen,
       [&](Input& t) {
         t.file(12, "f.dat", "1.0\r\n");
         t.rt().read(12, "3F10.5", x);
       }},
      {"format not closed", err::kUnterminated,
       [&](Input& t) {
         t.file(12, "f.dat", "1.0\r\n");
         t.rt().read(12, "(3F10.5", x);
       }},
      {"unit not connected", err::kNotConnected, [&](Input& t) { t.rt().read(14, "(F10.4)", x); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    console("");
    const IoFailure f = failure_of([&] { c.run(*this); });
    EXPECT_EQ(f.number, c.number);
  }
}

TEST_F(Input, MissingFileIsNamedInTheReport) {
  const std::string path = (dir_ / "FROM.DAT").string();
  rt().open(12, path);
  float x = 0.0f;
  const IoFailure f = failure_of([&] { rt().read(12, "(F10.4)", x); });
  EXPECT_EQ(f.number, err::kNoSuchFile);
  EXPECT_EQ(f.file, path);
}

// Files are read in chunks: records of every length up to the limit, ended by CR LF or by a
// line feed alone, come out whole wherever the chunk boundaries fall, over more than a MiB.
TEST_F(Input, LargeFilesReadRecordByRecord) {
  std::string bytes;
  std::vector<std::string> records;
  for (int k = 0; k < 2600; ++k) {
    records.emplace_back(std::size_t(k * 7 % 1025), char('a' + k % 26));
    bytes += records.back() + (k % 3 == 0 ? "\n" : "\r\n");
  }
  ASSERT_GT(bytes.size(), std::size_t(1) << 20);
  file(14, "big.dat", bytes);
  auto line = std::make_unique<Chars<1024>>();
  for (const std::string& r : records) {
    rt().read(14, "(A)", *line);
    ASSERT_EQ(line->view(), r + std::string(1024 - r.size(), ' '));
  }
  EXPECT_EQ(failure_of([&] { rt().read(14, "(A)", *line); }).number, err::kEndOfFile);
}

TEST_F(Input, EndlessAndEmptyDevices) {
  float x = 0.0f;
  rt().open(12, "/dev/zero");  // one endless line: too long, found without reading it all
  EXPECT_EQ(failure_of([&] { rt().read(12, "(F10.4)", x); }).number, err::kRecordTooLong);
  console("");
  rt().open(12, "/dev/null");
  EXPECT_EQ(failure_of([&] { rt().read(12, "(F10.4)", x); }).number, err::kEndOfFile);
}

// Malformed input of every kind ends in a value or in one of the library's failures.
TEST_F(Input, MalformedInputNeverEscapes) {
  const std::string nested = std::string(1000, '(') + "F5.0" + std::string(1000, ')');
  struct Case {
    std::string format;
    std::string bytes;
  };
  const Case cases[] = {
      {"(4F10.4)", std::string("\0\0\0\xff\xfe\x01 1.0\r\n", 12)},
      {"(4A1)", std::string("\0\xff\r\n", 4)},
      {nested, "  1.5\r\n"},
      {"(F10.0)", "1E999999999999999999\r\n"},
      {"(F10.0)", "-.E-\r\n"},
      {"(F1024.0)", std::string(1024, '9') + "\r\n"},
      {"(1024X,F5.0,T1024,F5.0)", std::string(1024, ' ') + "\r\n"},
      {"(TL1024,F5.0)", "1\r\n"},
      {"(32767(32767(1X)),F5.0)", "1\r\n"},
      {"(F5.0)", std::string(1 << 20, '7')},
      {"(F5.0)", std::string(1 << 20, '\n')},
      {"(", "1\r\n"},
      {"(F5.0,Q)", "1\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.format.substr(0, 30)) + " " + testing::PrintToString(c.bytes.substr(0, 20)));
    console("");
    file(12, "m.dat", c.bytes);
    std::array<float, 4> r{};
    std::array<char, 4> a{};
    try {
      if (c.format == "(4A1)") {
        rt().read(12, Fmt(c.format), a[0], a[1], a[2], a[3]);
      } else {
        rt().read(12, Fmt(c.format), r[0], r[1], r[2], r[3]);
      }
    } catch (const IoFailure& f) {
      EXPECT_NE(f.number, 0);
    }
    rt().close(12);
  }
}

}  // namespace
}  // namespace vordex::fmtio
