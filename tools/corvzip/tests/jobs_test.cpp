// Runs with jobs: the same lines, totals, files and exit code as a run that
// takes one member at a time, whatever the members' names and faults, and
// the reports in member order whichever job takes a group or finishes first.
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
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

// What the fake jobs of a run share: which job took each member, on which
// thread, and how many members are done.
struct FakeRun {
  std::mutex Lock;
  std::condition_variable Done;
  size_t Decoded = 0;
  std::map<std::string, unsigned> JobOf;
  std::map<std::string, std::thread::id> ThreadOf;
  // The list's first member waits until the members of every other group
  // are done.
  bool HoldFirst = false;
  const zipengine::MemberNode* First = nullptr;
  size_t OthersDone = 0;
};

// A job that reports each member by its name, the first one (when held)
// only after the other groups' members: its job then finishes last.
class FakeJob : public MemberJob {
 public:
  FakeJob(FakeRun& run, unsigned job) : Run(run), Job(job) {}
  void Decode(const zipengine::MemberList& group, const ReportSink& report) override {
    for (const zipengine::MemberNode* node = group.Head; node != nullptr; node = node->Next) {
      const std::string name(node->Name.View());
      std::unique_lock<std::mutex> hold(Run.Lock);
      Run.JobOf[name] = Job;
      Run.ThreadOf[name] = std::this_thread::get_id();
      if (Run.HoldFirst && node == Run.First)
        Run.Done.wait(hold, [&] { return Run.Decoded == Run.OthersDone; });
      ++Run.Decoded;
      Run.Done.notify_all();
      hold.unlock();
      report({.Outcome = name.size() % 2 == 0 ? MemberOutcome::Succeeded : MemberOutcome::Failed,
              .Lines = {{false, name}}});
    }
  }

 private:
  FakeRun& Run;
  unsigned Job;
};

TEST(CorvzipJobs, ReportsComeInMemberOrderWhicheverJobTakesAGroupOrFinishesFirst) {
  struct Case {
    const char* What;
    unsigned Jobs;
    std::vector<unsigned> Unmade;  // jobs that cannot be made
    bool HoldFirst;
  };
  const Case cases[] = {
      {"the first group finishes last", 4, {}, true},
      {"two jobs cannot be made", 4, {2, 4}, true},
      {"no job can be made: the run's own", 3, {1, 2, 3}, false},
      {"one job", 1, {}, false},
  };
  // Forty members, the first of every ten named alike: one group of four
  // that leads the list, the others alone.
  zipengine::MemberList list;
  zipengine::InitMemberList(list);
  std::vector<std::string> names;
  for (int i = 0; i < 40; ++i) {
    std::string name = i % 10 == 0 ? "DUP" : "F" + std::to_string(i);
    names.push_back(name);
    uint8_t* comment = nullptr;
    zipengine::CentralHeader header{};
    header.NameLength = uint16_t(name.size());
    ASSERT_TRUE(zipengine::AppendMember(list, header, comment, name.c_str()));
  }
  const auto pathOf = [](const zipengine::MemberNode& node) {
    return std::vector<std::string>{std::string(node.Name.View())};
  };
  const std::vector<MemberGroup> groups = GroupMembers(list, pathOf);
  ASSERT_EQ(groups.size(), 37u);
  ASSERT_EQ(groups.front().size(), 4u);

  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    FakeRun run;
    run.HoldFirst = c.HoldFirst;
    run.First = list.Head;
    run.OthersDone = names.size() - groups.front().size();
    std::vector<unsigned> made;
    JobHooks hooks;
    hooks.MakeJob = [&](unsigned job) -> std::unique_ptr<MemberJob> {
      if (std::find(c.Unmade.begin(), c.Unmade.end(), job) != c.Unmade.end()) return nullptr;
      made.push_back(job);
      return std::make_unique<FakeJob>(run, job);
    };
    std::vector<std::string> delivered;
    std::vector<MemberOutcome> outcomes;
    hooks.Deliver = [&](const zipengine::MemberNode& node, const MemberReport& report) {
      ASSERT_EQ(report.Lines.size(), 1u);
      EXPECT_EQ(report.Lines[0].second, std::string(node.Name.View()));
      delivered.push_back(report.Lines[0].second);
      outcomes.push_back(report.Outcome);
    };
    RunJobs(list, groups, c.Jobs, hooks);

    EXPECT_EQ(delivered, names) << "every member once, in list order";
    for (size_t i = 0; i < outcomes.size(); ++i)
      EXPECT_EQ(outcomes[i],
                names[i].size() % 2 == 0 ? MemberOutcome::Succeeded : MemberOutcome::Failed);
    // Only jobs that were made took members; the run's own only when no
    // other could be, and then on the run's thread.
    const bool ownOnly = c.Unmade.size() == c.Jobs;
    for (const auto& [name, job] : run.JobOf) {
      EXPECT_NE(std::find(made.begin(), made.end(), job), made.end()) << name;
      EXPECT_EQ(job == 0, ownOnly) << name;
      EXPECT_EQ(run.ThreadOf[name] == std::this_thread::get_id(), ownOnly) << name;
    }
    // A group's members stay with one job.
    for (const zipengine::MemberNode* node : groups.front())
      EXPECT_EQ(run.JobOf[std::string(node->Name.View())], run.JobOf["DUP"]);
  }
  zipengine::FreeMemberList(list);
}

}  // namespace
}  // namespace corvzip
