// Item files read with a typed FORTRAN format by the dialog run's own readers, their category
// information, and the transformed items written back with the same format.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "engine/engine.h"

namespace vordex::link {

// One test's category answers, as the dialog asks them: per item the number of categories and,
// for graded items, the category with the high weight (1, or the count: the thresholds are then
// in the file in that order).
struct Categories {
  std::vector<int> count, high;
};

// A categories file: CSV with the header test,item,categories[,high]; test is from or to, the
// items of each test numbered 1, 2, ... in order.
struct CategoryFile {
  Categories from, to;
};
CategoryFile read_categories(const std::string& text, const std::string& label, Model model);

// The form of a file of nominal items read with a format: lumdar, a record per category; multilog,
// the contrasts, a record per item.
enum class NominalForm { Lumdar, Multilog };

// The form as the dialog's settings hold it (FRFORM, TOFORM).
char form_letter(NominalForm);

// How a file is read with a format, and so how it is written back.
struct FormatLayout {
  std::string format;    // as typed, such as (3F10.5)
  NominalForm form = NominalForm::Lumdar;  // nominal items
  bool normal = false;   // slopes on the normal-ogive metric (dichotomous and graded)
  Categories categories; // graded and nominal
};

// Whether a typed format carries items of the model: the models the dialog run reads (1pl, 2pl, 3pl,
// graded, nominal). For another model the readers and the writer throw a UsageError naming it.
bool format_carries(Model);
// Throws that UsageError (label: the file) unless the format carries the model.
void check_format_model(Model, const std::string& label);

// The items of the file, read exactly as the dialog run reads them (single-precision values, the
// same MULTILOG conversion and threshold order, slopes on the logistic metric). items is the
// number of items to read. Throws DataError naming the file and the fault.
std::vector<Item> read_format_items(const std::filesystem::path& path, const std::string& label, Model model,
                                    const FormatLayout& layout, int items);

// The items written with the layout's format, in the records the reader takes them from, as single-
// precision values. Throws DataError when the format cannot write them.
std::string write_format_items(const FormatLayout& layout, Model model, const std::vector<Item>& items);

// Non-blank records of a file: the item count of a dichotomous file with one item per record. The
// count stops past the most items a format reads; a record longer than the record length limit is
// a DataError naming the file (label) and the record.
int count_records(const std::filesystem::path& path, const std::string& label);

}  // namespace vordex::link
