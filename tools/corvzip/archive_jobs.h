// Archives read by several threads at once, in a call of many archives.
//
// Each job, on a thread of its own, takes the next archive from a counter
// the jobs share and runs it with its standard output and error caught,
// into streams of its own; the run's thread hands each archive's report on
// in archive order, so the lines, the totals and the exit code are those of
// a call that takes the archives one at a time. When no thread can be
// started, the run's thread runs them all.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace corvzip {

struct ArchiveReport {
  int Exit = 0;
  std::vector<uint64_t> Counts{};    // what the run counted, as the caller reads them
  std::vector<std::string> Texts{};  // and the words it keeps for later
  std::vector<std::pair<bool, std::string>>
      Output{};  // to standard error (true) or output, in order
};

struct ArchiveJobHooks {
  // Runs an archive, on a job's thread or the run's, writing what it would
  // write to standard output and error to out and err, which catch it into
  // the report's Output.
  std::function<ArchiveReport(size_t archive, std::ostream& out, std::ostream& err)> Run;
  // On the run's thread, in archive order.
  std::function<void(size_t archive, const ArchiveReport& report)> Deliver;
};

void RunArchiveJobs(size_t archives, unsigned jobs, const ArchiveJobHooks& hooks);

// Writes a report's output where it was meant to go, standard output
// flushed before each piece of standard error.
void ReplayOutput(const ArchiveReport& report);

}  // namespace corvzip
