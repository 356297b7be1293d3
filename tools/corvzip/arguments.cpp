#include "tools/corvzip/arguments.h"

namespace corvzip {

const char* const UsageText =
    "Usage: corvzip list|test|extract ARCHIVE [MASK...] [-d DIR] [--keep-paths]\n"
    "\n"
    "Lists, tests or extracts the members of a ZIP archive made by the DOS\n"
    "compressors of its time: stored, shrunk, reduced and imploded members.\n"
    "\n"
    "  list     show each member's size, method, compressed size, date, time,\n"
    "           CRC-32 and name, and a total line\n"
    "  test     decode every selected member and check its CRC-32; no file is\n"
    "           written\n"
    "  extract  write the selected members into DIR with their dates and times,\n"
    "           overwriting files of the same name\n"
    "\n"
    "  MASK          DOS file-name masks such as *.TXT or READ?.*; '*' fills the\n"
    "                rest of the name or extension with '?'. A mask without a\n"
    "                dot matches names without an extension. Without masks\n"
    "                every member is selected.\n"
    "  -d DIR        extract into DIR (made when missing; default: the current\n"
    "                directory)\n"
    "  --keep-paths  keep the members' directories and create them; names that\n"
    "                would lead outside DIR are refused\n"
    "  --help        show this text\n"
    "  --version     show the version\n"
    "\n"
    "Exit code: 0 when every member succeeded, 1 when any member failed, 2 when\n"
    "the archive cannot be read or the arguments are wrong.\n";

bool ParseArguments(const std::vector<std::string>& args, Arguments& parsed, std::string& error) {
  parsed = Arguments{};
  for (const std::string& arg : args) {
    if (arg == "--help" || arg == "-h") {
      parsed.Action = Command::Help;
      return true;
    }
  }
  if (args.empty()) {
    error = "no command given";
    return false;
  }
  const std::string& command = args[0];
  if (command == "list") {
    parsed.Action = Command::List;
  } else if (command == "test") {
    parsed.Action = Command::Test;
  } else if (command == "extract") {
    parsed.Action = Command::Extract;
  } else {
    error = "unknown command '" + command + "'";
    return false;
  }
  bool haveArchive = false;
  bool haveDir = false;
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "-d") {
      if (i + 1 >= args.size() || args[i + 1].empty()) {
        error = "-d needs a directory";
        return false;
      }
      parsed.OutputDir = args[++i];
      haveDir = true;
    } else if (arg == "--keep-paths") {
      parsed.KeepPaths = true;
    } else if (arg.size() > 1 && arg[0] == '-') {
      error = "unknown option '" + arg + "'";
      return false;
    } else if (!haveArchive) {
      parsed.Archive = arg;
      haveArchive = true;
    } else {
      parsed.Masks.push_back(arg);
    }
  }
  if (!haveArchive || parsed.Archive.empty()) {
    error = "no archive given";
    return false;
  }
  if (haveDir && parsed.Action != Command::Extract) {
    error = "-d applies to extract only";
    return false;
  }
  if (parsed.KeepPaths && parsed.Action == Command::List) {
    error = "--keep-paths applies to test and extract only";
    return false;
  }
  return true;
}

}  // namespace corvzip
