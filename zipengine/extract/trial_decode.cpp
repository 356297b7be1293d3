#include "extract/trial_decode.h"

#include "extract/decode_method.h"
#include "io/decoder_io.h"
#include "zipengine/alloc_block.h"
#include "zipengine/archive_status.h"
#include "zipengine/callbacks.h"
#include "zipengine/engine.h"

namespace zipengine {

namespace {

// Puts back what a trial changed in the engine, however it ends, and gives
// the member's buffers back.
struct TrialGuard {
  Engine& Owner;
  MemberState& Member;
  zipengine::Status Saved;
  uint64_t Position;
  CallbackSlot<ProgressProc> Progress;
  TrialGuard(Engine& engine, MemberState& member)
      : Owner(engine),
        Member(member),
        Saved(ArchiveStatus(engine)),
        Position(0),
        Progress(engine.Callbacks.OnProgress) {
    // A position that cannot be read leaves the archive at 0 afterwards:
    // every caller moves it before it reads.
    if (engine.Archive.Open &&
        engine.Dos.FilePosWide(engine.Archive.File, Position) != platform::DosCode::Ok)
      Position = 0;
    engine.Callbacks.OnProgress = {};
  }
  TrialGuard(const TrialGuard&) = delete;
  TrialGuard& operator=(const TrialGuard&) = delete;
  ~TrialGuard() {
    FreeBlock(Member.Window, OutWindowSize);
    FreeBlock(Member.InBuffer, InBufferSize);
    // Every reader of the archive moves it before it reads: a move back that
    // fails costs nothing.
    if (Owner.Archive.Open) [[maybe_unused]]
      const platform::DosCode moved = Owner.Dos.SeekWide(Owner.Archive.File, Position);
    Owner.Callbacks.OnProgress = Progress;
    SetArchiveStatus(Owner, Saved);
  }
};

TrialOutcome Run(Engine& engine, MemberState& m, uint64_t given) {
  TrialOutcome outcome;
  if (!MethodDecodable(engine, m.Header.Method)) {
    outcome.Status = StatusUnknownMethod;
    return outcome;
  }
  if (!AllocBlock(m.Window, OutWindowSize) || !AllocBlock(m.InBuffer, InBufferSize)) {
    outcome.Status = StatusNoMemory;
    return outcome;
  }
  DecodeByMethod(m, m.Header.Method);
  if (m.OutPos > 0 && ArchiveStatus(engine) == StatusOk) FlushOutput(m);
  outcome.Status = ArchiveStatus(engine);
  outcome.Produced = m.OutCount;
  outcome.Crc32 = ~m.RunningCrc;
  outcome.Taken = InputTaken(m);
  outcome.EndedEarly = !m.EndOfInput && outcome.Taken < given;
  return outcome;
}

MemberState TrialMember(Engine& engine, const CentralHeader& header, uint64_t available) {
  MemberState m;
  m.Owner = &engine;
  m.Header = header;
  m.Header.CompressedSize = available;
  m.InLeft = available;
  m.Output = MemberOutput::Discard;
  return m;
}

// The output of a profiled trial goes to its profile, with where the
// decoder stood in its input then; the engine's own output is put back after.
struct ProfiledOutput {
  Engine& Owner;
  CallbackSlot<OutputProc> Saved;
  OutputProfile& Profile;
  const MemberState* Member = nullptr;
  ProfiledOutput(Engine& engine, OutputProfile& profile)
      : Owner(engine), Saved(engine.Output), Profile(profile) {
    engine.Output = {Take, this};
  }
  ProfiledOutput(const ProfiledOutput&) = delete;
  ProfiledOutput& operator=(const ProfiledOutput&) = delete;
  ~ProfiledOutput() { Owner.Output = Saved; }
  static Status Take(void* context, const uint8_t* bytes, uint32_t count) {
    auto& self = *static_cast<ProfiledOutput*>(context);
    FeedProfile(self.Profile, bytes, count, InputTaken(*self.Member));
    return StatusOk;
  }
};

}  // namespace

bool StreamEndsItself(uint16_t method, uint16_t flags, bool knownSize) {
  switch (method) {
    case 8:   // deflate
    case 9:   // deflate64
    case 12:  // bzip2
    case 93:  // Zstandard
    case 95:  // xz
      return true;
    case 14:  // LZMA: its end marker, or the size
      return knownSize || (flags & 2) != 0;
    case 2:  // reduced and imploded: at the size
    case 3:
    case 4:
    case 5:
    case 6:
      return knownSize;
    default:
      return false;
  }
}

TrialOutcome TrialDecodeArchive(Engine& engine, const CentralHeader& header, uint64_t dataStart,
                                uint64_t available, const std::vector<ByteEdit>* edits) {
  MemberState m = TrialMember(engine, header, available);
  TrialGuard guard(engine, m);
  SetArchiveStatus(engine, StatusOk);
  const Status moved = StatusOf(engine.Dos.SeekWide(engine.Archive.File, dataStart));
  if (moved != StatusOk) return TrialOutcome{.Status = moved};
  if (edits != nullptr && !edits->empty()) {
    m.Edits = edits;
    m.EndAtSize = true;
  }
  return Run(engine, m, available);
}

TrialOutcome TrialDecodeMemory(Engine& engine, const CentralHeader& header, const uint8_t* data,
                               uint64_t size) {
  MemberState m = TrialMember(engine, header, size);
  TrialGuard guard(engine, m);
  SetArchiveStatus(engine, StatusOk);
  m.Input = MemberInput::Memory;
  m.MemoryData = data;
  return Run(engine, m, size);
}

TrialOutcome TrialProfileMemory(Engine& engine, const CentralHeader& header, const uint8_t* data,
                                uint64_t size, OutputProfile& profile) {
  ProfiledOutput output(engine, profile);
  MemberState m = TrialMember(engine, header, size);
  output.Member = &m;
  TrialGuard guard(engine, m);
  SetArchiveStatus(engine, StatusOk);
  m.Input = MemberInput::Memory;
  m.MemoryData = data;
  m.Output = MemberOutput::Client;
  const TrialOutcome outcome = Run(engine, m, size);
  FinishProfile(profile);
  return outcome;
}

}  // namespace zipengine
