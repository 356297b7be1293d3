#include "progress.h"

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>

namespace corvzip {
namespace {

double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::string Megabytes(uint64_t bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f MB", double(bytes) / 1e6);
  return text;
}

std::string Duration(double seconds) {
  const auto total = static_cast<unsigned long long>(std::llround(seconds));
  char text[32];
  if (total >= 3600)
    std::snprintf(text, sizeof text, "%llu:%02llu:%02llu", total / 3600, total / 60 % 60,
                  total % 60);
  else
    std::snprintf(text, sizeof text, "%llu:%02llu", total / 60, total % 60);
  return text;
}

void Write(const std::string& text) {
  const ssize_t ignored = write(2, text.data(), text.size());
  (void)ignored;  // a progress line that cannot be shown is only lost
}

}  // namespace

std::string ProgressLine(const ProgressCounts& c) {
  const unsigned percent = c.BytesTotal == 0 ? 100u : unsigned(c.BytesDone * 100 / c.BytesTotal);
  char head[16];
  std::snprintf(head, sizeof head, "%4u%% ", percent > 100 ? 100u : percent);
  std::string line = head + Megabytes(c.BytesDone) + " of " + Megabytes(c.BytesTotal) + ", " +
                     std::to_string(c.MembersDone) + " of " + std::to_string(c.MembersTotal) +
                     " members";
  if (c.Seconds > 0 && c.BytesDone > 0) {
    const double rate = double(c.BytesDone) / c.Seconds;
    char text[32];
    std::snprintf(text, sizeof text, ", %.1f MB/s", rate / 1e6);
    line += text;
    if (c.BytesTotal > c.BytesDone)
      line += ", " + Duration(double(c.BytesTotal - c.BytesDone) / rate) + " left";
  }
  return line;
}

void StartProgress(ProgressMeter& meter, bool quiet) {
  meter = ProgressMeter{};
  meter.Enabled = !quiet && isatty(2);
  meter.StartTime = Now();
}

void ShowProgress(ProgressMeter& meter, ProgressCounts counts) {
  if (!meter.Enabled) return;
  const double now = Now();
  counts.Seconds = now - meter.StartTime;
  if (meter.LastShown >= 0 && now - meter.LastShown < 0.2) return;
  meter.LastShown = now;
  std::string line = ProgressLine(counts);
  const size_t width = line.size();
  if (width < meter.LastWidth) line.append(meter.LastWidth - width, ' ');
  meter.LastWidth = width;
  Write("\r" + line);
}

void ClearProgress(ProgressMeter& meter) {
  if (!meter.Enabled || meter.LastWidth == 0) return;
  Write("\r" + std::string(meter.LastWidth, ' ') + "\r");
  meter.LastWidth = 0;
  meter.LastShown = -1;
}

}  // namespace corvzip
