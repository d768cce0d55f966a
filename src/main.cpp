// vordex: places the item parameters of one test onto the ability scale of another.
#include <iostream>
#include <memory>

#include "run/driver.h"

int main() {
  std::ios::sync_with_stdio(false);
  auto ctx = std::make_unique<vordex::RunContext>(std::cin, std::cout, std::cerr);
#ifdef VORDEX_PLAIN_RUN
  ctx->plain_exp = true;  // vordex_plain: the criterion on the long double exponential alone
#endif
  return vordex::run_program(*ctx);
}
