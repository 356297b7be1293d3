// The command line of corvzip:
//   corvzip list|test|extract ARCHIVE [MASK...] [-d DIR] [--keep-paths]
#pragma once

#include <string>
#include <vector>

namespace corvzip {

enum class Command { List, Test, Extract, Help };

struct Arguments {
  Command Action = Command::Help;
  std::string Archive;             // host path
  std::vector<std::string> Masks;  // DOS masks with '?' and '*'
  std::string OutputDir;           // host path; empty for the current directory
  bool KeepPaths = false;
};

// Parses the arguments after the program name. False with a message in error
// when they are wrong.
bool ParseArguments(const std::vector<std::string>& args, Arguments& parsed, std::string& error);

extern const char* const UsageText;

}  // namespace corvzip
