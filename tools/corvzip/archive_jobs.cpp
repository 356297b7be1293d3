#include "archive_jobs.h"

#include <atomic>
#include <iostream>
#include <map>
#include <streambuf>

#include "job_threads.h"

namespace corvzip {
namespace {

// A stream's bytes caught into the report's output, next to the other
// stream's, in the order they were written.
class CaughtStream : public std::streambuf {
 public:
  CaughtStream(std::vector<std::pair<bool, std::string>>& to, bool error) : To(to), Error(error) {}

 protected:
  int_type overflow(int_type c) override {
    if (c != traits_type::eof()) {
      const char byte = char(c);
      xsputn(&byte, 1);
    }
    return traits_type::not_eof(c);
  }
  std::streamsize xsputn(const char* bytes, std::streamsize count) override {
    if (To.empty() || To.back().first != Error) To.emplace_back(Error, std::string());
    To.back().second.append(bytes, size_t(count));
    return count;
  }

 private:
  std::vector<std::pair<bool, std::string>>& To;
  bool Error;
};

ArchiveReport RunCaught(const ArchiveJobHooks& hooks, size_t archive) {
  std::vector<std::pair<bool, std::string>> output;
  CaughtStream outBuffer(output, false);
  CaughtStream errBuffer(output, true);
  std::ostream out(&outBuffer);
  std::ostream err(&errBuffer);
  ArchiveReport report = hooks.Run(archive, out, err);
  report.Output = std::move(output);
  return report;
}

// The reports, handed on in archive order as they come.
class ArchiveOrder {
 public:
  ArchiveOrder(size_t archives, const ArchiveJobHooks& hooks) : Count(archives), Hooks(hooks) {}
  void Put(size_t archive, ArchiveReport report) {
    if (archive < Next || archive >= Count) return;
    Waiting.emplace(archive, std::move(report));
    for (auto it = Waiting.begin(); it != Waiting.end() && it->first == Next;
         it = Waiting.erase(it), ++Next)
      Hooks.Deliver(it->first, it->second);
  }

 private:
  size_t Count;
  const ArchiveJobHooks& Hooks;
  std::map<size_t, ArchiveReport> Waiting;
  size_t Next = 0;
};

}  // namespace

void ReplayOutput(const ArchiveReport& report) {
  for (const auto& [error, text] : report.Output) {
    if (error) {
      std::cout.flush();
      std::cerr << text;
    } else {
      std::cout << text;
    }
  }
}

void RunArchiveJobs(size_t archives, unsigned jobs, const ArchiveJobHooks& hooks) {
  ArchiveOrder order(archives, hooks);
  std::atomic<size_t> next = 0;
  JobThreads<ArchiveReport> threads;
  const auto job = [&] {
    for (size_t archive; (archive = next.fetch_add(1)) < archives;)
      threads.Put(archive, RunCaught(hooks, archive));
  };
  for (unsigned j = 0; j < jobs && j < archives; ++j)
    if (!threads.Start(job)) break;
  threads.TakeAll(
      [&](size_t archive, ArchiveReport report) { order.Put(archive, std::move(report)); });
  // With no job started, every archive is run here.
  if (threads.Started() > 0) return;
  for (size_t archive = 0; archive < archives; ++archive)
    order.Put(archive, RunCaught(hooks, archive));
}

}  // namespace corvzip
