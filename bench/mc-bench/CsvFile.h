// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

#pragma once
// One CSV file of measurements, appended to (several runs of a subcommand
// share one file), its header written when the file is new. Numbers with
// three decimals; every row is echoed on stderr as the run goes.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

namespace mc::bench {

class CsvFile {
 public:
  CsvFile(const std::string& path, const std::string& header) {
    const bool fresh = !std::filesystem::exists(path) || std::filesystem::file_size(path) == 0;
    out_.open(path, std::ios::app);
    if (!out_) throw std::runtime_error("cannot write " + path);
    if (fresh) out_ << header << "\n";
  }

  template <typename... T>
  void row(const T&... fields) {
    std::ostringstream line;
    line.setf(std::ios::fixed);
    line.precision(3);
    bool first = true;
    ((line << (first ? "" : ",") << fields, first = false), ...);
    out_ << line.str() << "\n";
    out_.flush();
    std::fprintf(stderr, "  %s\n", line.str().c_str());
  }

 private:
  std::ofstream out_;
};

}  // namespace mc::bench
