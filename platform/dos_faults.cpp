// Fault injection: tests arm "the nth operation of this kind fails with this
// code" to prove that a program survives every failure of the file services.
#include <vector>

#include "platform/dos.h"
#include "platform/dos_faults.h"
#include "platform/dos_internal.h"

namespace platform {
namespace {

struct ArmedFault {
  DosOp Op = DosOp::Open;
  int Remaining = 1;  // operations of the kind until it strikes, this one included
  uint16_t Code = DosOk;
};

struct FaultState {
  std::vector<ArmedFault> Armed;
};
FaultState State;

}  // namespace

void InjectFault(DosOp op, int nth, uint16_t code) {
  if (nth < 1 || code == DosOk) return;
  State.Armed.push_back({op, nth, code});
}

void ClearFaults() {
  State.Armed.clear();
}

int PendingFaultCount() {
  return static_cast<int>(State.Armed.size());
}

void HideFromDirectoryCache(const std::string& hostPath) {
  dosinternal::NoteNameGone(hostPath);
}

namespace dosinternal {

uint16_t TakeFault(DosOp op) {
  uint16_t struck = DosOk;
  for (auto it = State.Armed.begin(); it != State.Armed.end();) {
    if (it->Op == op && --it->Remaining == 0) {
      if (struck == DosOk) struck = it->Code;
      it = State.Armed.erase(it);
    } else {
      ++it;
    }
  }
  return struck;
}

void ResetFaults() {
  State.Armed.clear();
}

}  // namespace dosinternal
}  // namespace platform
