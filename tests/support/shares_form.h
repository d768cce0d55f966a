// A small mixed form of four 2PL and two multiple-choice items whose latent shares (d1, d2) are
// given as text, for the tests of shares that do not sum to 1; `shift` moves every location.
#pragma once

#include <cstdio>
#include <string>

namespace vordex::test_support {

inline std::string shares_form(const char* d1, const char* d2, double shift) {
  std::string s = "item,model,a,b,c,a0,a1,a2,c0,c1,c2,d1,d2\n";
  for (int k = 0; k < 4; ++k) {
    char row[200];
    std::snprintf(row, sizeof row, "i%d,2pl,%.3f,%.3f,,,,,,,,,\n", k, 0.8 + 0.2 * k, -1 + 0.6 * k + shift);
    s += row;
  }
  for (int k = 0; k < 2; ++k) {
    char row[200];
    std::snprintf(row, sizeof row, "m%d,mcm,,,,-0.9,%.3f,%.3f,0.2,%.3f,%.3f,%s,%s\n", k, 0.5 + 0.3 * k, 1.1,
                  -0.3 + shift, 0.4 - 0.2 * k + shift, d1, d2);
    s += row;
  }
  return s;
}

}  // namespace vordex::test_support
