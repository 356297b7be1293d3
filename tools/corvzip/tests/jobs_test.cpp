// Runs with jobs: the same lines, totals, files and exit code as a run that
// takes one member at a time, whatever the members' names and faults, and a
// job that dies costs its members, not the run.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "jobs.h"
#include "run_corvzip.h"
#include "testsupport/zip_writer.h"
#include "zipengine/member_list.h"
#include "zipengine/short_string.h"

namespace corvzip {
namespace {

namespace fs = std::filesystem;
using testsupport::ZipLayout;

// Every entry below dir: its path, and the content of files ("/" for a
// directory).
std::map<std::string, std::string> Contents(const std::string& dir) {
  std::map<std::string, std::string> found;
  if (!fs::exists(dir)) return found;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    const std::string name = fs::relative(e.path(), dir).string();
    found[name] = e.is_directory() ? "/" : testsupport::ReadHostFile(e.path().string());
  }
  return found;
}

// Members whose names meet in every way the output checks care about, among
// many plain ones, some of them damaged.
ZipLayout MeetingNames() {
  ZipLayout layout;
  const auto add = [&](const std::string& name, const std::string& data) {
    layout.Entries.push_back({.Name = name, .Data = data});
  };
  for (int i = 0; i < 300; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "M%03d.TXT", i);
    const std::string data(size_t(i) * 53 % 4000, char('a' + i % 26));
    if (i % 37 == 5) {
      layout.Entries.push_back(
          {.Name = name, .Data = data, .Crc32 = testsupport::ReferenceCrc32(data) ^ 1});
    } else {
      add(name, data);
    }
    if (i == 10 || i == 150 || i == 290) add("DUP.TXT", "copy " + std::to_string(i));
    if (i == 20) add("Case.txt", "mixed case");
    if (i == 120) add("CASE.TXT", "upper case");
    if (i == 30) add("DOC", "a file where a directory is wanted");
    if (i == 130) add("DOC/X.TXT", "under DOC");
    if (i == 230) add("doc/y.txt", "under doc");
    if (i == 40) add("SUB/", "");
    if (i == 140) add("SUB/A.TXT", "in SUB");
    if (i == 240) add("sub/a.txt", "in sub");
    if (i == 50) add("../EVIL.TXT", "outside");
    if (i == 60) add("DEEP/ER/F.TXT", "deep");
    if (i == 160) add("DEEP/ER", "a file where a directory stands");
  }
  return layout;
}

// One local record, many central records pointing at it.
ZipLayout OverlappingMembers() {
  ZipLayout layout;
  const std::string data(3000, 'b');
  layout.Entries.push_back({.Name = "BOMB.DAT", .Data = data});
  for (int i = 1; i < 300; ++i)
    layout.Entries.push_back({.Name = "BOMB" + std::to_string(i) + ".DAT",
                              .Data = "",
                              .Crc32 = testsupport::ReferenceCrc32(data),
                              .CompressedSize = 3000,
                              .UncompressedSize = 3000,
                              .LocalHeaderOffset = 0});
  return layout;
}

TEST(CorvzipJobs, SameLinesTotalsFilesAndExitCodeAsOneMemberAtATime) {
  struct Case {
    const char* What;
    ZipLayout Layout;
    std::string Args;
    bool ExtractTwice;  // the second run over the first one's files
  };
  const Case cases[] = {
      {"extract, paths kept", MeetingNames(), "extract A.ZIP -d OUT --keep-paths", false},
      {"extract, flat", MeetingNames(), "extract A.ZIP -d OUT", false},
      {"extract over the files, overwriting", MeetingNames(),
       "extract A.ZIP -d OUT --keep-paths --overwrite", true},
      {"extract over the files, skipping", MeetingNames(),
       "extract A.ZIP -d OUT --keep-paths --skip-existing", true},
      {"test", MeetingNames(), "test A.ZIP", false},
      {"overlapping members", OverlappingMembers(), "extract A.ZIP -d OUT", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    std::map<std::string, RunResult> results;
    std::map<std::string, std::map<std::string, std::string>> trees;
    for (const std::string jobs : {"1", "4"}) {
      TempDir dir;
      testsupport::WriteHostFile(dir / "A.ZIP", BuildZip(c.Layout));
      if (c.ExtractTwice) RunCorvzip(dir.Path, c.Args + " -q");
      results[jobs] = RunCorvzip(dir.Path, c.Args + " -j " + jobs);
      trees[jobs] = Contents(dir / "OUT");
    }
    const RunResult& one = results["1"];
    const RunResult& four = results["4"];
    EXPECT_EQ(four.ExitCode, one.ExitCode);
    EXPECT_EQ(four.Out, one.Out);
    EXPECT_EQ(four.Err, one.Err);
    EXPECT_TRUE(trees["4"] == trees["1"]) << "the same files with the same contents";
    EXPECT_NE(one.Out.find(" members: "), std::string::npos) << one.Out;
  }
}

TEST(CorvzipJobs, MembersWhoseNamesMayMeetShareAGroup) {
  const char* const names[] = {"A.TXT", "B.TXT", "a.txt", "DOC",   "DOC/X.TXT",
                               "C.TXT", "doc/Y", "SUB/",  "Sub/Z", "SUBWAY"};
  zipengine::MemberList list;
  zipengine::InitMemberList(list);
  for (const char* name : names) {
    uint8_t* comment = nullptr;
    zipengine::CentralHeader header{};
    header.NameLength = uint16_t(std::string_view(name).size());
    ASSERT_TRUE(zipengine::AppendMember(list, header, comment, name));
  }
  const auto pathOf = [](const zipengine::MemberNode& node) {
    std::vector<std::string> parts;
    std::stringstream in{std::string(node.Name.View())};
    for (std::string part; std::getline(in, part, '/');)
      if (!part.empty()) parts.push_back(part);
    return parts;
  };
  std::vector<std::string> groups;
  for (const MemberGroup& group : GroupMembers(list, pathOf)) {
    std::string members;
    for (const zipengine::MemberNode* node : group) members += std::string(node->Name.View()) + " ";
    groups.push_back(members);
  }
  zipengine::FreeMemberList(list);
  EXPECT_EQ(groups, (std::vector<std::string>{"A.TXT a.txt ", "B.TXT ", "DOC DOC/X.TXT doc/Y ",
                                              "C.TXT ", "SUB/ Sub/Z ", "SUBWAY "}));
}

// The children of a process, from /proc.
std::vector<pid_t> ChildrenOf(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
  std::vector<pid_t> children;
  for (pid_t child = 0; in >> child;) children.push_back(child);
  return children;
}

// True while the process waits in a write to a full pipe.
bool WaitsToWrite(pid_t pid) {
  std::ifstream wchan("/proc/" + std::to_string(pid) + "/wchan");
  std::string where;
  wchan >> where;
  if (where.find("pipe_write") != std::string::npos) return true;
  // Without kernel symbols: the system call it waits in.
  std::ifstream syscall("/proc/" + std::to_string(pid) + "/syscall");
  std::string number;
  syscall >> number;
  return where == "0" && number == std::to_string(SYS_write);
}

TEST(CorvzipJobs, AJobThatDiesFailsItsMembersAndTheRunGoesOn) {
  // Enough members that the jobs' reports fill their pipes while nobody
  // reads the run's output: the jobs are then alive and waiting.
  constexpr int Members = 20000;
  TempDir dir;
  ZipLayout layout;
  for (int i = 0; i < Members; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "M%05d.TXT", i);
    layout.Entries.push_back({.Name = name, .Data = "x"});
  }
  testsupport::WriteHostFile(dir / "MANY.ZIP", BuildZip(layout));

  int out[2];
  ASSERT_EQ(pipe(out), 0);
  const pid_t run = fork();
  ASSERT_GE(run, 0);
  if (run == 0) {
    dup2(out[1], STDOUT_FILENO);
    const int err = open((dir / "err.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(err, STDERR_FILENO);
    close(out[0]);
    execl(CORVZIP_BINARY, CORVZIP_BINARY, "test", (dir / "MANY.ZIP").c_str(), "-j", "4",
          static_cast<char*>(nullptr));
    _exit(127);
  }
  close(out[1]);
  // Nobody reads the run's output: its jobs fill their pipes and wait.
  std::vector<pid_t> jobs;
  for (int tries = 0; tries < 4000; ++tries) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    jobs = ChildrenOf(run);
    if (jobs.size() == 4 && std::all_of(jobs.begin(), jobs.end(), WaitsToWrite)) break;
  }
  ASSERT_EQ(jobs.size(), 4u) << "the run started its jobs";
  ASSERT_TRUE(std::all_of(jobs.begin(), jobs.end(), WaitsToWrite)) << "every job waits";
  ASSERT_EQ(kill(jobs[0], SIGKILL), 0);

  std::string text;
  char buffer[65536];
  for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) text.append(buffer, size_t(n));
  close(out[0]);
  int status = 0;
  ASSERT_EQ(waitpid(run, &status, 0), run);
  ASSERT_TRUE(WIFEXITED(status));
  const std::string err = testsupport::ReadHostFile(dir / "err.txt");

  // Every member is told of once, in order, OK or failed.
  std::istringstream okLines(text);
  std::istringstream failedLines(err);
  std::string ok, failed;
  std::getline(okLines, ok);
  std::getline(failedLines, failed);
  int failures = 0;
  for (int i = 0; i < Members; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "M%05d.TXT", i);
    if (ok == std::string("  OK         ") + name) {
      std::getline(okLines, ok);
    } else if (failed.rfind(std::string("corvzip: ") + name + ": ", 0) == 0) {
      ++failures;
      std::getline(failedLines, failed);
    } else {
      ADD_FAILURE() << name << " not told of in order";
      break;
    }
  }
  // The members whose reports the killed job had not yet sent are lost (none
  // when the kernel let its last write through before the job died: on a
  // loaded machine it may run again only after the run's output has been
  // read and its pipe has room).
  EXPECT_EQ(WEXITSTATUS(status), failures > 0 ? 1 : 0);
  if (failures > 0) {
    EXPECT_NE(err.find(": the job decoding it was killed by signal 9\n"), std::string::npos) << err;
  }
  EXPECT_EQ(ok, std::to_string(Members) + " members: " + std::to_string(Members - failures) +
                    " OK, " + std::to_string(failures) + " failed");
}

}  // namespace
}  // namespace corvzip
