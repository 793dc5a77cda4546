// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

#pragma once
// A subcommand's options: "--key value" pairs, and "--case NAME DIR BIN"
// triples for startup. A missing option throws std::runtime_error naming it.

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace mc::bench {

class BenchOptions {
 public:
  struct Case {
    std::string name, dir, binary;
  };

  // Reads argv[from] onwards.
  BenchOptions(int argc, char** argv, int from);

  std::string str(const std::string& key) const;
  std::string str(const std::string& key, const std::string& fallback) const;
  double num(const std::string& key) const;
  double num(const std::string& key, double fallback) const;
  // A comma-separated value, split.
  std::vector<std::string> list(const std::string& key) const;
  const std::vector<Case>& cases() const { return cases_; }

 private:
  std::optional<std::string> find(const std::string& key) const;

  std::map<std::string, std::string> values_;
  std::vector<Case> cases_;
};

}  // namespace mc::bench
