// Temporary host directories standing in for DOS drives, and small helpers
// for the DOS service tests.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos_facade.h"

namespace platform::testing {

// A fresh temporary directory, removed with everything below it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& Path() const { return path_; }
  // path/relative, its parent directories made first.
  std::string Make(std::string_view relative) const;

 private:
  std::string path_;
};

// Host file helpers; they abort the test on a host failure.
void WriteHostFile(const std::string& path, std::string_view bytes);
std::string ReadHostFile(const std::string& path);
bool HostExists(const std::string& path);

// A fixture whose drives C: and D: are fresh directories; C:\ is current.
class DosTest : public ::testing::Test {
 public:
  std::string HostC(std::string_view relative = "") const;
  std::string HostD(std::string_view relative = "") const;

 protected:
  void SetUp() override;
  // Starts the DOS services again with the current configuration.
  void Restart();
  // Every test ends with no code pending and no fault armed.
  void TearDown() override;

  TempDir Root;
  DosConfig Config;
};

// Another thread that exchanges two host names (renameat2 with
// RENAME_EXCHANGE) over and over, as a process racing a program that works
// under one of them would: from its construction, which returns after the
// first exchange, until its destruction, at most Limit exchanges.
class NameSwapper {
 public:
  static constexpr long Limit = 50'000'000;
  NameSwapper(std::string first, std::string second);
  ~NameSwapper();
  NameSwapper(const NameSwapper&) = delete;
  NameSwapper& operator=(const NameSwapper&) = delete;
  // Exchanges made so far.
  long Swaps() const;

 private:
  struct Shared;
  std::unique_ptr<Shared> shared_;
};

// A size or position of the open file, as the program's services answer it
// through their last parameter (FileSize, FilePosWide, ...); the test fails
// where they fail.
template <typename Answer>
Answer AskedOf(DosCode (DosServices::*operation)(DosFile&, Answer&), DosFile& file) {
  Answer answer = 0;
  EXPECT_EQ((ProgramDos().*operation)(file, answer), DosCode::Ok);
  return answer;
}

// Every file, directory and link below dir (relative paths, sorted).
std::vector<std::string> HostTree(const std::string& dir);

// Runs body in a child process (for resource limits and mount namespaces
// that must not touch the test process) and returns what it wrote to its
// result string; "skip: ..." tells the caller to skip.
std::string RunInChild(const std::function<std::string()>& body);

// Makes the child a private root over a fresh tmpfs at dir (size in bytes,
// 0 for the default) when the kernel lets us; false otherwise.
bool MountPrivateTmpfs(const std::string& dir, size_t size);
bool RemountReadOnly(const std::string& dir);

}  // namespace platform::testing
