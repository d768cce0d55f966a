// The items of a formatted statement: its format text with the statement's place, the values
// of an output list and the variables of an input list.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <source_location>
#include <string_view>

namespace vordex::fmtio {

inline constexpr int kConsole = -1;  // standard input / standard output

// A fixed-length character variable: all its characters as a view, and writable storage of
// size() characters.
template <class F>
concept CharField = requires(F& f, const F& cf) {
  { cf.view() } -> std::convertible_to<std::string_view>;
  { f.data() } -> std::convertible_to<char*>;
  { F::size() } -> std::convertible_to<std::size_t>;
};

// A format text together with the source line of the statement that uses it. Converting
// from a literal captures the caller's line, so every statement identifies itself.
struct Fmt {
  std::string_view text;
  std::source_location loc;
  Fmt(const char* t, std::source_location l = std::source_location::current()) : text(t), loc(l) {}
  Fmt(std::string_view t, std::source_location l = std::source_location::current()) : text(t), loc(l) {}
  template <CharField F>
  Fmt(const F& t, std::source_location l = std::source_location::current()) : text(t.view()), loc(l) {}
};

// One value of an output list.
struct OutItem {
  enum class Kind { Int16, Int32, Real32, Chars, Logical };
  Kind kind;
  int32_t i = 0;
  float r = 0.0f;
  std::string_view s;
  OutItem(int16_t v) : kind(Kind::Int16), i(v) {}
  OutItem(int32_t v) : kind(Kind::Int32), i(v) {}
  OutItem(float v) : kind(Kind::Real32), r(v) {}
  OutItem(std::string_view v) : kind(Kind::Chars), s(v) {}
  OutItem(const char* v) : kind(Kind::Chars), s(v) {}
  template <CharField F>
  OutItem(const F& v) : kind(Kind::Chars), s(v.view()) {}
  OutItem(double) = delete;       // every real the program writes is a stored 32-bit real
  OutItem(long double) = delete;
  static OutItem logical(int32_t v) { OutItem o(v); o.kind = Kind::Logical; return o; }
};

// A one-character field (a letter of the settings) as an output item.
inline std::string_view ch(const char& c) { return std::string_view(&c, 1); }

// One variable of an input list.
struct InItem {
  enum class Kind { Int32, Real32, Chars, Logical };
  Kind kind;
  void* p;
  std::size_t len = 0;  // characters, for Kind::Chars
  InItem(int32_t& v) : kind(Kind::Int32), p(&v) {}
  InItem(float& v) : kind(Kind::Real32), p(&v) {}
  InItem(char& v) : kind(Kind::Chars), p(&v), len(1) {}
  template <CharField F>
  InItem(F& v) : kind(Kind::Chars), p(v.data()), len(v.size()) {}
  static InItem logical(int32_t& v) { InItem o(v); o.kind = Kind::Logical; return o; }
};

}  // namespace vordex::fmtio
