// The threads of a run's jobs and the reports they hand to the run's thread:
// each report comes with its place in the run's order (a member's, an
// archive's), and the run's thread shows them in that order. It takes them
// a few at a time, not waking for each: when a report comes to an empty
// inbox it gathers more for up to GatherTime (or until Batch wait), so
// that many small reports cost the jobs few wake-ups and none waits long.
#pragma once

#include <chrono>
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
    if (Reports.size() == 1 || Reports.size() == Batch) Arrived.notify_one();
  }

  // On the run's thread: hands the reports to take(place, report) as they
  // come, until every job has ended.
  template <typename Take>
  void TakeAll(Take take) {
    std::vector<std::pair<size_t, Report>> arrived;
    for (;;) {
      {
        std::unique_lock<std::mutex> hold(Lock);
        Arrived.wait(hold, [&] { return !Reports.empty() || Running == 0; });
        Arrived.wait_for(hold, GatherTime, [&] { return Reports.size() >= Batch || Running == 0; });
        arrived.swap(Reports);
        if (arrived.empty() && Running == 0) return;
      }
      for (auto& [place, report] : arrived) take(place, std::move(report));
      arrived.clear();
    }
  }

 private:
  static constexpr size_t Batch = 64;
  static constexpr std::chrono::milliseconds GatherTime{2};

  std::mutex Lock;
  std::condition_variable Arrived;
  std::vector<std::pair<size_t, Report>> Reports;
  unsigned Running = 0;  // jobs not yet ended
  std::vector<std::thread> Threads;
};

}  // namespace corvzip
