#pragma once
// The command line.
#include <string>
#include <vector>

#include "server.h"

namespace collector {

struct Options {
  Settings settings;
  std::string db = "sqlite:quillet-stats.db";
  bool help = false;
};

// False with `error` set on a bad or missing value.
bool ParseOptions(const std::vector<std::string>& args, Options& options, std::string& error);
const char* Usage();

}  // namespace collector
