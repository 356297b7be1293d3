// Runs the corvzip binary in a directory and collects what it wrote.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "testsupport/zip_writer.h"

namespace corvzip {

// True when the shell finds the tool: a case that needs a peer missing here
// is skipped.
inline bool ToolThere(const std::string& tool) {
  return std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// Runs a shell command in dir, its output dropped; true when it succeeded.
inline bool RunIn(const std::string& dir, const std::string& command) {
  return std::system(("cd '" + dir + "' && " + command + " >/dev/null 2>&1").c_str()) == 0;
}

struct RunResult {
  int ExitCode = -1;
  std::string Out;
  std::string Err;
};

// Runs "corvzip ARGS" through the shell in dir, with TZ=UTC and then the
// environment assignments env. Arguments are pasted as given: tests use
// paths without blanks.
inline RunResult RunCorvzip(const std::string& dir, const std::string& args,
                            const std::string& env = "") {
  // Outside the directory, which a run may read whole.
  const std::string out = "/tmp/.corvzip-run-" + std::to_string(getpid()) + ".out";
  const std::string err = "/tmp/.corvzip-run-" + std::to_string(getpid()) + ".err";
  const std::string command = "cd '" + dir + "' && TZ=UTC " + env + " '" CORVZIP_BINARY "' " +
                              args + " >'" + out + "' 2>'" + err + "'";
  const int status = std::system(command.c_str());
  RunResult result;
  result.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.Out = testsupport::ReadHostFile(out);
  result.Err = testsupport::ReadHostFile(err);
  std::filesystem::remove(out);
  std::filesystem::remove(err);
  return result;
}

// A fresh temporary directory, removed with everything in it.
class TempDir {
 public:
  TempDir() {
    char pattern[] = "/tmp/corvzip-test-XXXXXX";
    Path = mkdtemp(pattern);
  }
  ~TempDir() {
    std::error_code ec;
    for (auto& e : std::filesystem::recursive_directory_iterator(Path, ec))
      std::filesystem::permissions(e.path(), std::filesystem::perms::owner_all, ec);
    std::filesystem::permissions(Path, std::filesystem::perms::owner_all, ec);
    std::filesystem::remove_all(Path, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  std::string operator/(const std::string& name) const { return Path + "/" + name; }
  std::string Path;
};

// The member names of an archive, in directory order, as corvzip lists them.
inline std::vector<std::string> MemberNames(const std::string& dir, const std::string& archive) {
  const RunResult listed = RunCorvzip(dir, "list --json '" + archive + "'");
  EXPECT_EQ(listed.ExitCode, 0) << listed.Err;
  std::vector<std::string> names;
  static const std::regex Name("\"name\":\"([^\"]*)\"");
  for (auto it = std::sregex_iterator(listed.Out.begin(), listed.Out.end(), Name);
       it != std::sregex_iterator(); ++it)
    names.push_back((*it)[1]);
  return names;
}

}  // namespace corvzip
