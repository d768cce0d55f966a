// Linking engine: item models, moment methods, characteristic curve criteria and their minimization.
#include "link/engine.h"

namespace vordex::link {

std::string_view method_code(Method m) {
  switch (m) {
    case Method::MeanMean: return "MM";
    case Method::MeanSigma: return "MS";
    case Method::Haebara: return "HB";
    case Method::StockingLord: return "SL";
  }
  return "?";
}

}  // namespace vordex::link
