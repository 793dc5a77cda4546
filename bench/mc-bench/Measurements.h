// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

#pragma once
// The subcommands of mc-bench, one measurement family each (see main.cpp
// for their options). Each appends its rows to the CSV of --csv and returns
// the exit status; failures throw std::runtime_error.

#include "BenchOptions.h"

namespace mc::bench {

int measureClickToSound(const BenchOptions& options);  // latency
int measureWholeClips(const BenchOptions& options);    // play
int measureStartUp(const BenchOptions& options);       // startup
int measureWindowCost(const BenchOptions& options);    // window

}  // namespace mc::bench
