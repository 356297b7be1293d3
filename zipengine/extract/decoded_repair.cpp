#include "extract/decoded_repair.h"

#include <algorithm>

#include "extract/output_profile.h"
#include "extract/trial_decode.h"
#include "zipengine/archive_status.h"

namespace zipengine {

namespace {

// How one set of edits decodes.
struct Attempt {
  bool Repaired = false;  // the output is the member's
  uint64_t Failure = 0;   // where the decoder first went wrong, in the data as stored
  bool Placed = false;    // it told a place: a fault, or a stream that ended short
  bool Faulted = false;   // it met a fault
};

// The places tried at one depth of the search before it goes deeper, and
// how many of the best of them it goes deeper with.
constexpr size_t PlacesPerStep = 256;
constexpr size_t BranchesPerStep = 2;

struct Search {
  Engine& Zip;
  const CentralHeader& Header;
  const std::vector<uint8_t>& Data;
  const EditPlaces& Places;
  RepairBudget& Budget;
};

// A place of the edited bytes as a place of the data as stored.
uint64_t StoredPlace(const std::vector<ByteEdit>& edits, uint64_t editedPlace) {
  int64_t shift = 0;
  for (const ByteEdit& edit : edits) {
    if (int64_t(edit.Position) + shift >= int64_t(editedPlace)) break;
    shift += edit.Inserted >= 0 ? 1 : -1;
  }
  return uint64_t(std::max<int64_t>(0, int64_t(editedPlace) - shift));
}

// Decodes the data with the edits; with a profile, the output is measured
// into it.
bool Decode(Search& s, const std::vector<ByteEdit>& edits, Attempt& attempt,
            OutputProfile* profile = nullptr) {
  const std::vector<uint8_t> edited = ApplyEdits(s.Data, edits);
  if (!s.Budget.Take(1, edited.size())) return false;
  const TrialOutcome outcome =
      profile != nullptr
          ? TrialProfileMemory(s.Zip, s.Header, edited.data(), edited.size(), *profile)
          : TrialDecodeMemory(s.Zip, s.Header, edited.data(), edited.size());
  // A stream that ends more than a byte or two before its data did not end
  // where it should: it went wrong before.
  const bool consumed = outcome.Taken + 2 >= edited.size();
  attempt.Repaired = outcome.Status == StatusOk && outcome.Produced == s.Header.UncompressedSize &&
                     outcome.Crc32 == s.Header.Crc32 && consumed;
  const bool placed = outcome.Status != StatusOk || !consumed;
  attempt.Failure = StoredPlace(edits, placed ? outcome.Taken : edited.size());
  attempt.Placed = placed;
  attempt.Faulted = outcome.Status != StatusOk;
  return true;
}

// One edit, where the decoder told no place: the places are tried in the
// order the output's profile ranks them, each of them once.
bool BySuspicion(Search& s, const OutputProfile& profile, std::vector<ByteEdit>& edits) {
  for (const size_t index : SuspectOrder(profile, s.Places.Places)) {
    const std::vector<ByteEdit> next{{s.Places.Places[index], s.Places.Inserted}};
    Attempt attempt;
    if (!Decode(s, next, attempt)) return false;
    if (attempt.Repaired) {
      edits = next;
      return true;
    }
  }
  return false;
}

std::vector<ByteEdit> With(std::vector<ByteEdit> edits, const ByteEdit& edit) {
  edits.insert(std::upper_bound(
                   edits.begin(), edits.end(), edit,
                   [](const ByteEdit& a, const ByteEdit& b) { return a.Position < b.Position; }),
               edit);
  return edits;
}

// Finds count more edits after place index from, the data going wrong at
// failure with the edits so far.
bool Deeper(Search& s, std::vector<ByteEdit>& edits, size_t from, uint32_t count,
            uint64_t failure) {
  const std::vector<uint64_t>& places = s.Places.Places;
  // The places before the failure (a byte or so after it too: a decoder
  // may take a few more before it sees the fault), nearest first.
  const auto end = std::upper_bound(places.begin() + long(from), places.end(), failure + 2);
  struct Tried {
    size_t Index;
    uint64_t Failure;
  };
  std::vector<Tried> tried;
  for (auto at = end; at != places.begin() + long(from);) {
    --at;
    const size_t index = size_t(at - places.begin());
    const std::vector<ByteEdit> next = With(edits, {*at, s.Places.Inserted});
    Attempt attempt;
    if (!Decode(s, next, attempt)) return false;
    if (count == 1 && attempt.Repaired) {
      edits = next;
      return true;
    }
    // An edit that lets the decoder run past where it went wrong: the
    // next damage lies further on, and the search goes on from there first.
    if (count > 1 && attempt.Failure > failure) {
      std::vector<ByteEdit> deeper = next;
      if (Deeper(s, deeper, index + 1, count - 1, attempt.Failure)) {
        edits = deeper;
        return true;
      }
      if (s.Budget.Spent) return false;
      continue;
    }
    if (count > 1 && attempt.Failure > *at) tried.push_back({index, attempt.Failure});
    if (count > 1 && tried.size() >= PlacesPerStep) break;
  }
  if (count == 1) return false;
  // Deeper from the edits that let the decoder run furthest.
  std::sort(tried.begin(), tried.end(),
            [](const Tried& a, const Tried& b) { return a.Failure > b.Failure; });
  for (size_t branch = 0; branch < std::min(BranchesPerStep, tried.size()); ++branch) {
    std::vector<ByteEdit> next = With(edits, {places[tried[branch].Index], s.Places.Inserted});
    if (Deeper(s, next, tried[branch].Index + 1, count - 1, tried[branch].Failure)) {
      edits = next;
      return true;
    }
    if (s.Budget.Spent) return false;
  }
  return false;
}

}  // namespace

bool SearchDecodedRepair(Engine& engine, const CentralHeader& header,
                         const std::vector<uint8_t>& data, const EditPlaces& places, uint32_t count,
                         RepairBudget& budget, std::vector<ByteEdit>& edits) {
  if (count > places.Places.size()) return false;
  Search s{engine, header, data, places, budget};
  Attempt first;
  OutputProfile profile;
  if (!Decode(s, {}, first, &profile)) return false;
  if (count == 0 || first.Repaired) {
    edits.clear();
    return first.Repaired;
  }
  // A reduced stream decodes whatever its bits, and stops at its size: short
  // of a fault, it stops before its data end wherever the damage lies.
  const bool reduced = header.Method >= 2 && header.Method <= 5;
  if (count == 1 && (!first.Placed || (reduced && !first.Faulted)))
    return BySuspicion(s, profile, edits);
  std::vector<ByteEdit> found;
  if (!Deeper(s, found, 0, count, first.Failure)) return false;
  edits = found;
  return true;
}

}  // namespace zipengine
