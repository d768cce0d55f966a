// The reader of method names and the name lists made from the method rows.
#include "cli/method_name.h"

#include <algorithm>
#include <vector>

#include "cli/text.h"

namespace vordex::cli {

// Lowercases and trims first, takes off one symmetric suffix, and looks up what is left as a row's
// token, so "HB-Sym" becomes "hb" with symmetric true.
std::optional<MethodName> parse_method_name(std::string_view text) {
  std::string name = lower(trim(text));
  bool symmetric = false;
  // The strict size test keeps a bare "-sym" whole instead of cutting it to an empty token.
  for (std::string_view suffix : {std::string_view("-symmetric"), std::string_view("-sym")})
    if (name.size() > suffix.size() && name.ends_with(suffix)) {
      name.erase(name.size() - suffix.size());
      symmetric = true;
      // One suffix at most: without the break "hb-sym-symmetric" would lose both and pass as hb.
      break;
    }
  const std::optional<link::Method> method = link::method_by_token(name);
  // The lookup result is tested first because method_row needs a method to dereference.
  if (!method || (symmetric && !link::method_row(*method).symmetric)) return std::nullopt;
  return MethodName{*method, symmetric};
}

std::string method_name_text(MethodName m) {
  return std::string(link::method_row(m.method).token) + (m.symmetric ? "-symmetric" : "");
}

std::string symmetric_names(std::string_view separator) {
  std::string out;
  for (const link::MethodRow& row : link::method_rows())
    if (row.symmetric) out += (out.empty() ? "" : std::string(separator)) + method_name_text({row.method, true});
  return out;
}

std::string method_names_listed() {
  std::vector<std::string> names;
  for (const link::MethodRow& row : link::method_rows()) names.emplace_back(row.token);
  // A second pass, so the plain tokens all come before the symmetric names.
  for (const link::MethodRow& row : link::method_rows())
    if (row.symmetric) names.push_back(method_name_text({row.method, true}));
  std::string out;
  // Six names get ", " before the second to fifth and " or " before the last; a single name gets
  // neither.
  for (std::size_t i = 0; i < names.size(); ++i)
    out += (i == 0 ? "" : i + 1 == names.size() ? " or " : ", ") + names[i];
  return out;
}

std::string tokens_by_out_rank() {
  std::vector<const link::MethodRow*> rows;
  for (const link::MethodRow& row : link::method_rows()) rows.push_back(&row);
  // Sorts pointers, so the rows keep their table order; equal ranks would come out in no fixed
  // order.
  std::sort(rows.begin(), rows.end(),
            [](const link::MethodRow* x, const link::MethodRow* y) { return x->out_rank > y->out_rank; });
  std::string out;
  for (const link::MethodRow* row : rows) out += (out.empty() ? "" : ", ") + std::string(row->token);
  return out;
}

}  // namespace vordex::cli
