// The threads of a run's jobs and the reports they hand to the run's thread:
// each report comes with its place (a member's, an archive's), and the run
// takes them as they come, to show them in order. The run's thread works as
// one of the jobs and takes the reports between its own pieces of work, so
// that it does not wake for each report.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace corvzip {

template <typename Report>
class JobThreads {
 public:
  JobThreads() = default;
  JobThreads(const JobThreads&) = delete;
  JobThreads& operator=(const JobThreads&) = delete;
  ~JobThreads() {
    for (std::thread& thread : Threads) thread.join();
  }

  // Runs job on a thread of its own; false when the system gives none.
  template <typename Job>
  bool Start(Job job) {
    {
      const std::lock_guard<std::mutex> hold(Lock);
      ++Running;
    }
    try {
      Threads.emplace_back([this, job = std::move(job)]() mutable {
        job();
        const std::lock_guard<std::mutex> hold(Lock);
        --Running;
        Arrived.notify_one();
      });
      return true;
    } catch (const std::system_error&) {
      const std::lock_guard<std::mutex> hold(Lock);
      --Running;
      return false;
    }
  }
  size_t Started() const { return Threads.size(); }

  // From a job's thread: a report and its place.
  void Put(size_t place, Report report) {
    const std::lock_guard<std::mutex> hold(Lock);
    Reports.emplace_back(place, std::move(report));
    Arrived.notify_one();
  }

  // On the run's thread: hands the reports come so far to take(place,
  // report), without waiting for more.
  template <typename Take>
  void TakeReady(Take take) {
    std::vector<std::pair<size_t, Report>> arrived;
    {
      const std::lock_guard<std::mutex> hold(Lock);
      arrived.swap(Reports);
    }
    for (auto& [place, report] : arrived) take(place, std::move(report));
  }

  // On the run's thread: hands each report to take(place, report) as it
  // comes, until every job has ended.
  template <typename Take>
  void TakeAll(Take take) {
    std::vector<std::pair<size_t, Report>> arrived;
    for (;;) {
      {
        std::unique_lock<std::mutex> hold(Lock);
        Arrived.wait(hold, [&] { return !Reports.empty() || Running == 0; });
        arrived.swap(Reports);
        if (arrived.empty() && Running == 0) return;
      }
      for (auto& [place, report] : arrived) take(place, std::move(report));
      arrived.clear();
    }
  }

 private:
  std::mutex Lock;
  std::condition_variable Arrived;
  std::vector<std::pair<size_t, Report>> Reports;
  unsigned Running = 0;  // jobs not yet ended
  std::vector<std::thread> Threads;
};

}  // namespace corvzip
