// Test helpers: `vordex batch` called in process (batch_main with string streams and a made-up
// environment) on a study folder with the KB04 forms.
#pragma once

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "batch/batch.h"
#include "itemio/csv.h"
#include "seconds.h"
#include "support/scratch.h"

namespace vordex::testing {

namespace fs = std::filesystem;

struct Called {
  int status = -1;
  std::string out, err;
};

// A scratch folder holding forms/x.csv and forms/y.csv (KB04 3PL), forms/x2.csv and forms/y2.csv
// (KB04 2PL), and the manifests written into it.
struct InProcessStudy {
  test_support::ScratchDir dir;
  std::map<std::string, std::string> env;

  InProcessStudy() {
    const fs::path data = fs::path(VORDEX_SOURCE_DIR) / "tests/link/data";
    fs::create_directories(dir / "forms");
    fs::copy_file(data / "kb04-3pl/from.csv", dir / "forms/x.csv");
    fs::copy_file(data / "kb04-3pl/to.csv", dir / "forms/y.csv");
    fs::copy_file(data / "kb04-2pl/from.csv", dir / "forms/x2.csv");
    fs::copy_file(data / "kb04-2pl/to.csv", dir / "forms/y2.csv");
  }
  std::string path(const std::string& name) const { return (dir / name).string(); }
  void write(const std::string& name, const std::string& text) const { test_support::write_file(dir / name, text); }
  std::string file(const std::string& name) const { return test_support::read_file(dir / name); }

  // batch_main with "batch" and the arguments; {dir} in an argument stands for the folder.
  Called call(std::vector<std::string> args) const {
    std::ostringstream out, err;
    const int status = call_into(std::move(args), out, err);
    return Called{status, out.str(), err.str()};
  }
  // The same, writing to the streams given; the exit status.
  int call_into(std::vector<std::string> args, std::ostream& out, std::ostream& err) const {
    args.insert(args.begin(), "batch");
    for (std::string& a : args)
      for (std::size_t at; (at = a.find("{dir}")) != std::string::npos;) a.replace(at, 5, dir.path().string());
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    const std::map<std::string, std::string> e = env;
    return batch::batch_main(static_cast<int>(argv.size()), argv.data(), out, err,
                             [e](const std::string& name) -> std::optional<std::string> {
                               const auto it = e.find(name);
                               if (it == e.end()) return std::nullopt;
                               return it->second;
                             });
  }
};

}  // namespace vordex::testing
