// Fixed-length character fields: N characters, NUL-filled at start, blank-padded when assigned.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace vordex {

template <std::size_t N>
struct Chars {
  std::array<char, N> c{};  // every position NUL until first assigned

  static constexpr std::size_t size() { return N; }
  char* data() { return c.data(); }
  const char* data() const { return c.data(); }
  char& operator[](std::size_t i) { return c[i]; }
  const char& operator[](std::size_t i) const { return c[i]; }

  // The whole field, all N characters (trailing blanks and NULs included).
  std::string_view view() const { return std::string_view(c.data(), N); }

  // The field without its trailing blanks (as a file name is used when a file is opened).
  std::string_view trimmed() const {
    std::size_t n = N;
    while (n > 0 && c[n - 1] == ' ') --n;
    return std::string_view(c.data(), n);
  }

  // Stores text left-justified, cut at N characters, padded with blanks.
  void assign(std::string_view text) {
    std::size_t i = 0;
    for (; i < N && i < text.size(); ++i) c[i] = text[i];
    for (; i < N; ++i) c[i] = ' ';
  }

  bool operator==(const Chars&) const = default;
};

}  // namespace vordex
