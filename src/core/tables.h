// The item tables: fixed-size, zero-filled, 1-based, stored column by column.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <stdexcept>

namespace vordex {

// Largest test, largest grid, most categories per item.
inline constexpr int kMaxItems = 100;
inline constexpr int kMaxPoints = 100;
inline constexpr int kMaxCats = 9;
inline constexpr int kAnchorLineLength = 72;  // characters of an anchor list line as read ((72A1))

// Index checks cost a compare; a wrong index is a program fault, never silent corruption.
[[noreturn]] inline void table_index_fault() { throw std::out_of_range("item table index out of bounds"); }

template <class T, int R>
struct Table1 {
  std::array<T, R> v{};
  T& operator()(int i) {
    if (i < 1 || i > R) table_index_fault();
    return v[std::size_t(i - 1)];
  }
  const T& operator()(int i) const {
    if (i < 1 || i > R) table_index_fault();
    return v[std::size_t(i - 1)];
  }
  static constexpr int rows() { return R; }
};

template <class T, int R, int C>
struct Table2 {
  std::array<T, std::size_t(R) * C> v{};  // first index varies fastest
  T& operator()(int i, int j) {
    if (i < 1 || i > R || j < 1 || j > C) table_index_fault();
    return v[std::size_t(j - 1) * R + std::size_t(i - 1)];
  }
  const T& operator()(int i, int j) const {
    if (i < 1 || i > R || j < 1 || j > C) table_index_fault();
    return v[std::size_t(j - 1) * R + std::size_t(i - 1)];
  }
  static constexpr int rows() { return R; }
  static constexpr int cols() { return C; }
};

template <class T, int R, int C, int L>
struct Table3 {
  std::array<T, std::size_t(R) * C * L> v{};  // first index varies fastest
  T& operator()(int i, int j, int k) {
    if (i < 1 || i > R || j < 1 || j > C || k < 1 || k > L) table_index_fault();
    return v[(std::size_t(k - 1) * C + std::size_t(j - 1)) * R + std::size_t(i - 1)];
  }
  const T& operator()(int i, int j, int k) const {
    if (i < 1 || i > R || j < 1 || j > C || k < 1 || k > L) table_index_fault();
    return v[(std::size_t(k - 1) * C + std::size_t(j - 1)) * R + std::size_t(i - 1)];
  }
};

// Members in their declared order. The nominal tables are sized like the others (100 items,
// 100 points), so no nominal run can make rows overlap.
struct ItemTables {
  Table1<float, kMaxPoints> THPT;                        // ability scale points
  Table1<float, kMaxItems> TRA;                          // transformed FROM slopes
  Table2<float, kMaxItems, kMaxCats> TRB;                // transformed FROM b values / intercepts
  Table2<float, kMaxItems, kMaxCats> TRAN;               // transformed nominal category slopes
  Table1<float, kMaxPoints> TCCTO;                       // TO-side target per point (modes D, G)
  Table1<int32_t, kMaxItems> IANFR;                      // FROM anchor flags
  Table1<int32_t, kMaxItems> IANTO;                      // TO anchor flags
  Table1<int32_t, kMaxItems> NCFR;                       // FROM category counts
  Table1<int32_t, kMaxItems> NCTO;                       // TO category counts
  Table1<int32_t, kMaxItems> IPAIR;                      // mode N: TO item paired with FROM item
  Table1<int32_t, kMaxItems> IHIFR;                      // mode G: FROM high-weight category
  Table1<int32_t, kMaxItems> IHITO;                      // mode G: TO high-weight category
  Table1<float, kMaxItems> ATO;                          // TO slopes
  Table1<float, kMaxItems> AFR;                          // FROM slopes
  Table2<float, kMaxItems, kMaxCats> BTO;                // TO b / thresholds / intercepts
  Table2<float, kMaxItems, kMaxCats> BFR;                // FROM b / thresholds / intercepts
  Table1<float, kMaxItems> CTO;                          // TO lower asymptotes
  Table1<float, kMaxItems> CFR;                          // FROM lower asymptotes
  Table2<float, kMaxItems, kMaxCats> ANTO;               // TO nominal category slopes
  Table2<float, kMaxItems, kMaxCats> ANFR;               // FROM nominal category slopes
  Table3<float, kMaxPoints, kMaxItems, kMaxCats> PRTO;   // mode N: TO category probabilities
};

}  // namespace vordex
