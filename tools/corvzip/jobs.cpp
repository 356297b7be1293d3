#include "jobs.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <numeric>
#include <optional>
#include <unordered_map>

#include "job_threads.h"
#include "platform/ascii.h"

namespace corvzip {
namespace {

using zipengine::MemberList;
using zipengine::MemberNode;

// --- Groups ----------------------------------------------------------------------------

struct Groups {
  std::vector<uint32_t> Parent;
  uint32_t Find(uint32_t i) {
    while (Parent[i] != i) i = Parent[i] = Parent[Parent[i]];
    return i;
  }
  void Join(uint32_t a, uint32_t b) {
    a = Find(a);
    b = Find(b);
    if (a != b) Parent[std::max(a, b)] = std::min(a, b);  // the earlier member leads
  }
};

std::vector<MemberNode*> SelectedMembers(const MemberList& list) {
  std::vector<MemberNode*> members;
  for (MemberNode* node = list.Head; node != nullptr; node = node->Next)
    if (node->Selected) members.push_back(node);
  return members;
}

// --- The run ---------------------------------------------------------------------------------

// The reports, delivered in member order as they become whole. A member is
// known by its index among all groups' members, group by group.
class MemberOrder {
 public:
  MemberOrder(const MemberList& list, const std::vector<MemberGroup>& groups, const JobHooks& hooks)
      : Hooks(hooks) {
    const std::vector<MemberNode*> selected = SelectedMembers(list);
    Nodes.assign(selected.begin(), selected.end());
    std::unordered_map<const MemberNode*, uint32_t> place;
    for (uint32_t i = 0; i < Nodes.size(); ++i) place.emplace(Nodes[i], i);
    Rank.reserve(Nodes.size());
    for (const MemberGroup& group : groups) {
      FirstIndex.push_back(uint32_t(Rank.size()));
      for (const MemberNode* node : group) Rank.push_back(place.at(node));
    }
    Reports.resize(Rank.size());
  }

  uint32_t MemberIndex(uint32_t group, size_t position) const {
    return FirstIndex[group] + uint32_t(position);
  }
  // A member's place in the order of the list.
  size_t PlaceOf(uint32_t member) const { return Rank[member]; }
  void Put(uint32_t member, MemberReport report) { PutAt(Rank[member], std::move(report)); }
  void PutAt(size_t place, MemberReport report) {
    Reports[place] = std::move(report);
    while (Next < Reports.size() && Reports[Next].has_value()) {
      Hooks.Deliver(*Nodes[Next], *Reports[Next]);
      Reports[Next].reset();
      ++Next;
    }
  }

 private:
  const JobHooks& Hooks;
  std::vector<uint32_t> FirstIndex;                  // of each group's first member
  std::vector<uint32_t> Rank;                        // each member's place in list order
  std::vector<const MemberNode*> Nodes;              // by place
  std::vector<std::optional<MemberReport>> Reports;  // by place, until delivered
  size_t Next = 0;                                   // the first place not delivered
};

// Decodes one group through a list of its own, linked through the nodes'
// Next pointers, which are given back afterwards (no other job touches the
// group's nodes); its members' reports go to report.
void DecodeGroupAlone(const MemberGroup& group, MemberJob& job, const ReportSink& report) {
  // The links are given back however the decoding ends.
  struct Relinked {
    const MemberGroup& Group;
    std::vector<MemberNode*> Next;
    ~Relinked() {
      for (size_t i = 0; i < Group.size(); ++i) Group[i]->Next = Next[i];
    }
  } relinked{group, {}};
  relinked.Next.reserve(group.size());
  for (MemberNode* node : group) relinked.Next.push_back(node->Next);
  MemberList sub;
  sub.Head = group.front();
  sub.Tail = group.back();
  sub.Count = uint32_t(group.size());
  for (size_t i = 0; i + 1 < group.size(); ++i) group[i]->Next = group[i + 1];
  group.back()->Next = nullptr;
  job.Decode(sub, report);
}

// On a job's thread: takes groups until none is left.
void RunJob(MemberJob& job, const std::vector<MemberGroup>& groups, const MemberOrder& order,
            std::atomic<uint32_t>& next, uint32_t chunk, JobThreads<MemberReport>& threads) {
  const uint32_t count = uint32_t(groups.size());
  for (;;) {
    const uint32_t first = next.fetch_add(chunk);
    if (first >= count) break;
    for (uint32_t g = first; g < std::min(count, first + chunk); ++g) {
      size_t position = 0;
      DecodeGroupAlone(groups[g], job, [&](const MemberReport& report) {
        threads.Put(order.PlaceOf(order.MemberIndex(g, position++)), report);
      });
    }
  }
}

}  // namespace

unsigned DefaultJobs() {
  cpu_set_t set;
  CPU_ZERO(&set);
  const int cpus = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
  return std::clamp(unsigned(cpus), 1u, DefaultJobsLimit);
}

std::vector<MemberGroup> GroupMembers(
    const MemberList& list,
    const std::function<std::vector<std::string>(const MemberNode&)>& pathOf) {
  const std::vector<MemberNode*> members = SelectedMembers(list);
  Groups groups{std::vector<uint32_t>(members.size())};
  std::iota(groups.Parent.begin(), groups.Parent.end(), 0u);
  // Every member's whole path, then every directory on the way to it.
  std::vector<std::vector<std::string>> paths(members.size());
  std::unordered_map<std::string, uint32_t> byPath;
  for (uint32_t i = 0; i < members.size(); ++i) {
    paths[i] = pathOf(*members[i]);
    if (paths[i].empty()) continue;
    std::string path;
    for (const std::string& part : paths[i]) path += platform::UpperAscii(part) + '/';
    const auto [at, fresh] = byPath.emplace(std::move(path), i);
    if (!fresh) groups.Join(i, at->second);
  }
  for (uint32_t i = 0; i < members.size(); ++i) {
    std::string prefix;
    for (size_t level = 0; level + 1 < paths[i].size(); ++level) {
      prefix += platform::UpperAscii(paths[i][level]) + '/';
      const auto at = byPath.find(prefix);
      if (at != byPath.end()) groups.Join(i, at->second);
    }
  }
  std::vector<MemberGroup> result;
  std::vector<int64_t> slot(members.size(), -1);
  for (uint32_t i = 0; i < members.size(); ++i) {
    const uint32_t lead = groups.Find(i);
    if (slot[lead] < 0) {
      slot[lead] = int64_t(result.size());
      result.emplace_back();
    }
    result[size_t(slot[lead])].push_back(members[i]);
  }
  return result;
}

std::vector<MemberGroup> SingleMemberGroups(const MemberList& list) {
  std::vector<MemberGroup> result;
  for (MemberNode* node : SelectedMembers(list)) result.push_back({node});
  return result;
}

void RunJobs(const MemberList& list, const std::vector<MemberGroup>& groups, unsigned jobs,
             const JobHooks& hooks) {
  if (groups.empty()) return;
  MemberOrder order(list, groups, hooks);
  jobs = std::clamp<unsigned>(jobs, 1, std::min<unsigned>(MaxJobs, unsigned(groups.size())));
  // Groups are handed out a few at a time, so that many small ones do not
  // make the jobs meet at the counter for each.
  const uint32_t chunk = std::clamp<uint32_t>(uint32_t(groups.size()) / (jobs * 32), 1, 64);
  std::atomic<uint32_t> next = 0;
  std::vector<std::unique_ptr<MemberJob>> states;
  JobThreads<MemberReport> threads;
  for (unsigned j = 1; j <= jobs; ++j) {
    std::unique_ptr<MemberJob> state = hooks.MakeJob(j);
    if (state == nullptr) continue;  // the others take its share
    states.push_back(std::move(state));
    const auto run = [&, job = states.back().get()] {
      RunJob(*job, groups, order, next, chunk, threads);
    };
    if (!threads.Start(run)) break;
  }
  // Every report in member order, as the jobs hand them over.
  threads.TakeAll(
      [&](size_t place, MemberReport report) { order.PutAt(place, std::move(report)); });

  // With no job started, the run's own takes every group here.
  if (threads.Started() > 0) return;
  const std::unique_ptr<MemberJob> own = hooks.MakeJob(0);
  for (uint32_t g = 0; g < groups.size(); ++g) {
    size_t position = 0;
    DecodeGroupAlone(groups[g], *own, [&](const MemberReport& report) {
      order.Put(order.MemberIndex(g, position++), report);
    });
  }
}

}  // namespace corvzip
