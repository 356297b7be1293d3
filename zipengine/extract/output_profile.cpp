#include "extract/output_profile.h"

#include <algorithm>

namespace zipengine {

namespace {

// The byte strings whose novelty is counted: four bytes, hashed into a
// table of bits (a string seen before may share a bit with another; the
// count only ranks blocks).
constexpr unsigned GramBytes = 4;
constexpr unsigned SeenBitsLog = 20;
constexpr uint32_t SeenBits = uint32_t{1} << SeenBitsLog;

void EndBlock(OutputProfile& profile) {
  profile.Novelty.push_back(profile.NewGrams);
  profile.FirstBytes.push_back(profile.NewBytes);
  profile.NewGrams = 0;
  profile.NewBytes = 0;
  profile.InBlock = 0;
}

// Blocks before a block its novelty is weighed against: enough that the
// median stands for what the data are like there.
constexpr size_t RiseBlocks = 8;
// Keeps a rise from a handful of new strings after none from counting much.
constexpr double RiseFloor = 64;

// The least rise that marks a place: the rises of undamaged data stay
// well below it, those of output out of step well above.
constexpr double MarkedRise = 0.15;

// How sharply novelty rises in each block against the median of the blocks
// before it, -1 to 1: output decoded out of step brings a burst of strings
// never seen. Before the first block nothing was seen, so a damage at the
// very start ranks high.
std::vector<double> Rises(const std::vector<uint32_t>& novelty) {
  std::vector<double> rises(novelty.size(), 0);
  std::vector<uint32_t> before;
  for (size_t i = 0; i < novelty.size(); ++i) {
    const size_t from = i >= RiseBlocks ? i - RiseBlocks : 0;
    before.assign(novelty.begin() + long(from), novelty.begin() + long(i));
    double median = 0;
    if (!before.empty()) {
      std::nth_element(before.begin(), before.begin() + long(before.size() / 2), before.end());
      median = before[before.size() / 2];
    }
    const double v = novelty[i];
    rises[i] = (v - median) / (v + median + RiseFloor);
  }
  return rises;
}

// Where the output stood when the decoder reached input place, between the
// marks around it (the output of a piece is taken as evenly spread over its
// input).
uint64_t OutputAt(const std::vector<OutputProfile::Mark>& marks, uint64_t place) {
  const auto next =
      std::upper_bound(marks.begin(), marks.end(), place,
                       [](uint64_t p, const OutputProfile::Mark& m) { return p < m.Input; });
  if (next == marks.end()) return marks.empty() ? 0 : marks.back().Output;
  const OutputProfile::Mark before =
      next == marks.begin() ? OutputProfile::Mark{0, 0} : *(next - 1);
  const uint64_t span = next->Input - before.Input;
  return before.Output + (place - before.Input) * (next->Output - before.Output) / span;
}

}  // namespace

void FeedProfile(OutputProfile& profile, const uint8_t* bytes, uint32_t count,
                 uint64_t inputTaken) {
  if (profile.Seen.empty()) profile.Seen.assign(SeenBits / 64, 0);
  for (uint32_t i = 0; i < count; ++i) {
    if (!profile.ByteSeen[bytes[i]]) {
      profile.ByteSeen[bytes[i]] = true;
      ++profile.NewBytes;
    }
    profile.Recent = profile.Recent << 8 | bytes[i];
    if (++profile.Taken >= GramBytes) {
      const uint32_t gram = uint32_t(profile.Recent) * 2654435761u >> (32 - SeenBitsLog);
      uint64_t& word = profile.Seen[gram / 64];
      const uint64_t bit = uint64_t{1} << (gram % 64);
      if ((word & bit) == 0) {
        word |= bit;
        ++profile.NewGrams;
      }
    }
    if (++profile.InBlock == ProfileBlockSize) EndBlock(profile);
  }
  profile.Produced += count;
  // A decoder may hand out what it decoded from its input in several
  // pieces: the mark is where the last of them ends.
  if (count == 0) return;
  if (!profile.Marks.empty() && profile.Marks.back().Input == inputTaken)
    profile.Marks.back().Output = profile.Produced;
  else
    profile.Marks.push_back({profile.Produced, inputTaken});
}

void FinishProfile(OutputProfile& profile) {
  if (profile.InBlock > 0) EndBlock(profile);
}

std::vector<size_t> SuspectOrder(const OutputProfile& profile,
                                 const std::vector<uint64_t>& places) {
  std::vector<double> rises = Rises(profile.Novelty);
  // A byte value never seen before, after the first block, is a mark of its
  // own: text decoded out of step brings in bytes text never holds.
  for (size_t i = 1; i < rises.size(); ++i)
    rises[i] = std::max(rises[i], double(profile.FirstBytes[i]) / (profile.FirstBytes[i] + 2));
  const auto riseAt = [&](uint64_t block) { return block < rises.size() ? rises[block] : -1.0; };
  // A damage at a place spoils the output from where the decoder was then
  // on, but output out of step may look right for a while: the burst shows
  // in one of the few blocks after the one that holds that position (in that
  // block itself it counts half: the places after a burst's start are not
  // where it began). The first block counts whole: nothing comes before it.
  std::vector<double> scores(places.size());
  for (size_t i = 0; i < places.size(); ++i) {
    const uint64_t block = OutputAt(profile.Marks, places[i]) / ProfileBlockSize;
    const double own = block == 0 ? riseAt(0) : riseAt(block) / 2;
    scores[i] = std::max({own, riseAt(block + 1), riseAt(block + 2), riseAt(block + 3)});
  }
  // The places the output marks, sharpest first; then the rest as the search
  // takes them where nothing marks a place: from the end back.
  std::vector<size_t> order(places.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = order.size() - 1 - i;
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    const bool markedA = scores[a] >= MarkedRise;
    const bool markedB = scores[b] >= MarkedRise;
    if (markedA != markedB) return markedA;
    return markedA && scores[a] > scores[b];
  });
  return order;
}

}  // namespace zipengine
