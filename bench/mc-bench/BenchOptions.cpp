// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

#include "BenchOptions.h"

#include <sstream>
#include <stdexcept>

namespace mc::bench {

// Parses left to right, and every argument must start with "--". For example, "--runs 20 --case a
// d b" gives values_["runs"] = "20" and one Case {a, d, b}. A repeated key keeps its last value,
// while each repeated --case appends another triple.
BenchOptions::BenchOptions(int argc, char** argv, int from) {
  for (int i = from; i < argc; ++i) {
    const std::string key = argv[i];
    // rfind at position 0 tests only the prefix, so a stray value such as "20" with no key before
    // it throws here.
    if (key.rfind("--", 0) != 0) throw std::runtime_error("unexpected argument " + key);
    if (key == "--case") {
      // Needs three more arguments: when i is argc - 3, i + 3 equals argc and this throws.
      if (i + 3 >= argc) throw std::runtime_error("--case takes NAME DIR BIN");
      cases_.push_back({argv[i + 1], argv[i + 2], argv[i + 3]});
      i += 3;
      continue;
    }
    if (i + 1 >= argc) throw std::runtime_error(key + " takes a value");
    // The key is stored without its leading "--". The next argument is taken as the value
    // unchecked, even if it begins with "--" itself.
    values_[key.substr(2)] = argv[++i];
  }
}

std::optional<std::string> BenchOptions::find(const std::string& key) const {
  const auto it = values_.find(key);
  if (it == values_.end()) return std::nullopt;
  return it->second;
}

std::string BenchOptions::str(const std::string& key) const {
  if (auto value = find(key)) return *value;
  throw std::runtime_error("--" + key + " is needed");
}

std::string BenchOptions::str(const std::string& key, const std::string& fallback) const {
  return find(key).value_or(fallback);
}

// std::stod throws std::invalid_argument for text that is not a number, so "--runs x" fails here.
double BenchOptions::num(const std::string& key) const { return std::stod(str(key)); }

double BenchOptions::num(const std::string& key, double fallback) const {
  const auto value = find(key);
  return value ? std::stod(*value) : fallback;
}

std::vector<std::string> BenchOptions::list(const std::string& key) const {
  std::vector<std::string> out;
  std::stringstream ss(str(key));
  std::string item;
  while (std::getline(ss, item, ',')) out.push_back(item);
  return out;
}

}  // namespace mc::bench
