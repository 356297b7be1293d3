// Members decoded by several threads at once.
//
// A run with jobs starts that many threads after the member list is read.
// Each has its own engine, DOS services and output state (made by the run
// for it, the archive opened again), takes groups of members a few at a
// time from a counter they share, and hands each member's outcome and lines
// to the run's thread, which shows them in member order, so the lines, the
// totals and the exit code are those of a run that takes the members one at
// a time.
//
// Members whose host names may touch each other (the same name, or one
// member's name a directory in another's path, compared without ASCII case)
// stand in one group and are taken in list order by one job: a name's
// first and later members meet the same checks as one after the other. An
// archive whose members' bytes overlap, or whose local headers cannot be
// read, is taken one member at a time: the engine refuses such members in
// list order, which only a single run sees. So is an output directory whose
// file system takes names whatever their case, where names the grouping
// tells apart may still name one file.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "zipengine/member_list.h"

namespace corvzip {

// The jobs a run takes without --jobs: one per processor it may run on, at
// most DefaultJobsLimit.
inline constexpr unsigned DefaultJobsLimit = 4;
// The most jobs a run takes (--jobs).
inline constexpr unsigned MaxJobs = 64;
unsigned DefaultJobs();

enum class MemberOutcome : uint8_t { Succeeded, Skipped, Failed };

// What one member's decoding says: its outcome and its lines, in order, each
// for standard output (false) or standard error (true).
struct MemberReport {
  MemberOutcome Outcome = MemberOutcome::Succeeded;
  std::vector<std::pair<bool, std::string>> Lines;
};

using MemberGroup = std::vector<zipengine::MemberNode*>;

// The groups of the selected members, each in list order, the groups in the
// order of their first members. pathOf gives a member's host path components
// (empty when the member makes no host name).
std::vector<MemberGroup> GroupMembers(
    const zipengine::MemberList& list,
    const std::function<std::vector<std::string>(const zipengine::MemberNode&)>& pathOf);
// Every selected member in a group of its own.
std::vector<MemberGroup> SingleMemberGroups(const zipengine::MemberList& list);

// Where the decoding of a group hands each member's report, in order.
using ReportSink = std::function<void(const MemberReport& report)>;

// One job's own state: what decodes its groups on its thread.
class MemberJob {
 public:
  virtual ~MemberJob() = default;
  // Decodes the group's members (a list of their own, in order), handing
  // each member's report to report.
  virtual void Decode(const zipengine::MemberList& group, const ReportSink& report) = 0;
};

// How a run with jobs reaches the run's own code.
struct JobHooks {
  // On the run's thread, before the jobs start: job number job's state, or
  // nullptr when it cannot be made; the run's own, 0, always can.
  std::function<std::unique_ptr<MemberJob>(unsigned job)> MakeJob;
  // On the run's thread, in member order: a member's report.
  std::function<void(const zipengine::MemberNode& member, const MemberReport& report)> Deliver;
};

// Decodes the groups in up to jobs threads and delivers every member's
// report in member order. A job that cannot be made or started leaves its
// share to the others; with none started, the run's own job (0) decodes
// every group on the run's thread.
void RunJobs(const zipengine::MemberList& list, const std::vector<MemberGroup>& groups,
             unsigned jobs, const JobHooks& hooks);

}  // namespace corvzip
