#include "methods/bzip2/block_decoders.h"

#include <bzlib.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "io/library_stream.h"
#include "methods/bzip2/block_scan.h"
#include "methods/bzip2/block_streams.h"
#include "methods/bzip2/bzip2_stream.h"

namespace zipengine {

namespace {

// The output of a block a thread keeps. A block of level 9 holds 900,000
// bytes before its runs of four or more are spelled out, which most blocks
// fit in; the rest of a longer one (long runs) is decoded in order, from the
// state the thread left.
constexpr size_t BlockOutputRoom = size_t{2} << 20;
// A block whose next signature is further than this is left to the plain
// decode. libbz2 writes none longer than about 2.3 MB (900,000 symbols of at
// most 20 bits, and its tables).
constexpr uint64_t LongestBlockBits = uint64_t{4} << 23;
// Input the plain decode keeps at hand.
constexpr size_t PlainInputAhead = size_t{64} << 10;
// bzip2 counts its buffers in unsigned ints; a call takes at most this.
constexpr size_t MaxCall = size_t{1} << 30;

enum class JobState : uint8_t { Free, Queued, Decoded, Paused, Failed };

// A block on its way through a thread: its stream and what it decoded to.
struct BlockJob {
  std::vector<uint8_t> Stream;
  std::unique_ptr<uint8_t[]> Output;  // BlockOutputRoom bytes, made at first use
  size_t Made = 0;                    // bytes of Output decoded
  bz_stream Z{};
  bool Open = false;  // Z is initialised (left so when Paused)
  JobState State = JobState::Free;
};

// Decodes the job's stream into its output, on a thread of the pool.
JobState DecodeJob(BlockJob& job) {
  job.Made = 0;
  if (!job.Output) job.Output.reset(new (std::nothrow) uint8_t[BlockOutputRoom]);
  if (!job.Output) return JobState::Failed;
  job.Z = bz_stream{};
  if (BZ2_bzDecompressInit(&job.Z, 0, 0) != BZ_OK) return JobState::Failed;
  job.Open = true;
  job.Z.next_in = reinterpret_cast<char*>(job.Stream.data());
  job.Z.avail_in = unsigned(job.Stream.size());
  job.Z.next_out = reinterpret_cast<char*>(job.Output.get());
  job.Z.avail_out = unsigned(BlockOutputRoom);
  const int rc = BZ2_bzDecompress(&job.Z);
  job.Made = BlockOutputRoom - job.Z.avail_out;
  if (rc == BZ_OK && job.Z.avail_out == 0) return JobState::Paused;
  BZ2_bzDecompressEnd(&job.Z);
  job.Open = false;
  return rc == BZ_STREAM_END ? JobState::Decoded : JobState::Failed;
}

// The threads and the jobs they share; the jobs' states under Lock.
struct BlockPool {
  std::mutex Lock;
  std::condition_variable Work;  // a job was queued, or Stop
  std::condition_variable Done;  // a job was decoded
  std::deque<size_t> Queue;      // jobs to decode, in order
  std::vector<BlockJob> Jobs;
  std::atomic<bool> Stop = false;
  std::vector<std::thread> Threads;
  unsigned Wanted = 0;  // the most threads to start

  BlockPool() = default;
  BlockPool(const BlockPool&) = delete;
  BlockPool& operator=(const BlockPool&) = delete;
  ~BlockPool() {
    {
      const std::lock_guard<std::mutex> hold(Lock);
      Stop = true;
    }
    Work.notify_all();
    for (std::thread& thread : Threads) thread.join();
    for (BlockJob& job : Jobs)
      if (job.Open) BZ2_bzDecompressEnd(&job.Z);
  }
};

void RunWorker(BlockPool& pool) {
  std::unique_lock<std::mutex> lock(pool.Lock);
  for (;;) {
    pool.Work.wait(lock, [&] { return pool.Stop || !pool.Queue.empty(); });
    if (pool.Stop) return;
    const size_t index = pool.Queue.front();
    pool.Queue.pop_front();
    lock.unlock();
    const JobState outcome = DecodeJob(pool.Jobs[index]);
    lock.lock();
    pool.Jobs[index].State = outcome;
    pool.Done.notify_all();
  }
}

// Threads start as blocks wait for them, one per block in flight up to the
// count wanted, and none for a member of one block (the caller's thread
// decodes it, as it does any block no thread has taken when its output is
// due): a small member costs no thread. Where the system gives no more, the
// threads there are do.
void StartWorkers(BlockPool& pool, size_t inFlight) {
  if (inFlight < 2) return;
  while (pool.Threads.size() < std::min<size_t>(pool.Wanted, inFlight)) {
    try {
      pool.Threads.emplace_back(RunWorker, std::ref(pool));
    } catch (const std::system_error&) {
      pool.Wanted = unsigned(pool.Threads.size());
    }
  }
}

// What the member's streams hold, in order, as far as they are parsed.
enum class ItemKind : uint8_t {
  Block,      // a block, decoded by a job
  StreamEnd,  // the end of a stream, with its check
  Finish,     // the end of the streams: the member's other bytes are not the stream's
  Resume,     // the plain decode takes over from here
};

struct Item {
  ItemKind Kind = ItemKind::Block;
  uint64_t Bit = 0;            // where it starts in the member's input
  uint64_t End = 0;            // Block: where its bits end
  uint8_t Level = '9';         // Block, Resume: its stream's level
  bool AtStreamStart = false;  // Resume: at a stream's first byte, its header not read
  uint32_t Crc = 0;            // Block: its CRC; StreamEnd: the stream's check
  size_t Job = 0;              // Block
  size_t Emitted = 0;          // Block: output bytes given so far
};

enum class Parsed : uint8_t { NeedInput, Blocked, Stopped };

struct BlockDecoder {
  BlockPool Pool;
  std::vector<size_t> FreeJobs;
  std::deque<Item> Items;

  // The member's input from byte InBase on.
  std::vector<uint8_t> In;
  uint64_t InBase = 0;
  bool InputDone = false;  // In holds the last of it
  uint64_t ScannedTo = 0;  // signatures starting before this bit are in Found
  std::vector<SignaturePlace> Found;
  size_t FoundNext = 0;  // the first of Found not yet used

  // Where the parse stands.
  bool Parsing = true;
  bool InHeader = true;      // at a stream's header, else among its blocks
  uint64_t StreamStart = 0;  // its first byte
  uint8_t Level = 0;
  uint64_t NextBit = 0;  // where its next block or end begins
  unsigned StreamsParsed = 0;

  // Where the output stands.
  uint32_t Combined = 0;  // the check of the current stream's blocks given
  // The input the plain decode would have taken by now: through the block
  // being given (libbz2 reads a block whole before its output), or the
  // stream's end.
  uint64_t TakenTo = 0;
  unsigned StreamsGiven = 0;

  // After a resume: the plain decode over PlainIn (the head, then the
  // input from the resumed place on), its first Skip bytes not given.
  bool Plain = false;
  Bzip2State PlainState;
  std::vector<uint8_t> PlainIn;
  size_t PlainPos = 0;
  uint64_t Skip = 0;

  uint64_t InEnd() const { return InBase + In.size(); }
  const uint8_t* At(uint64_t byte) const { return In.data() + (byte - InBase); }
  uint64_t BitsHeld() const { return InEnd() * 8; }

  void Take(StreamBuffers& b);
  Parsed Parse();
  void Stop(Item item) {
    Items.push_back(item);
    Parsing = false;
  }
  void Forget();
  StreamStep StartPlain(const Item& item);
  StreamStep PlainStep(StreamBuffers& b);
  StreamStep PlainRun(StreamBuffers& b, uint8_t* out, size_t room, size_t& made);
};

// Moves the step's input into In and looks for the signatures it holds.
void BlockDecoder::Take(StreamBuffers& b) {
  In.insert(In.end(), b.In, b.In + b.InLeft);
  b.In += b.InLeft;
  b.InLeft = 0;
  if (!b.MoreInput) InputDone = true;
  const uint64_t base = InBase * 8;
  const size_t before = Found.size();
  const uint64_t first = ScannedTo > base ? ScannedTo - base : 0;
  FindSignatures(In.data(), In.size(), first, uint64_t(In.size()) * 8, Found);
  for (size_t k = before; k < Found.size(); ++k) Found[k].Bit += base;
  if (In.size() * 8 >= SignatureBits)
    ScannedTo = std::max(ScannedTo, base + In.size() * 8 - SignatureBits + 1);
}

// Drops the input and signatures nothing will look at again: those before
// the first item's place, or the parse's.
void BlockDecoder::Forget() {
  uint64_t keep = InHeader ? StreamStart : NextBit / 8;
  for (const Item& item : Items)
    if (item.Kind != ItemKind::StreamEnd) {
      keep = std::min(keep, item.Bit / 8);
      break;
    }
  const uint64_t unused = std::min(keep, InEnd()) - InBase;
  if (unused >= (size_t{1} << 20) && unused >= In.size() / 2) {
    In.erase(In.begin(), In.begin() + ptrdiff_t(unused));
    InBase += unused;
  }
  if (FoundNext >= 4096 && FoundNext >= Found.size() / 2) {
    Found.erase(Found.begin(), Found.begin() + ptrdiff_t(FoundNext));
    FoundNext = 0;
  }
}

// Parses as far as the input goes, handing each block found whole to a job.
Parsed BlockDecoder::Parse() {
  while (Parsing) {
    if (InHeader) {
      const uint64_t held = InEnd() - StreamStart;
      if (StreamsParsed > 0) {
        // After a stream, a further one goes on; anything else is not the
        // stream's.
        if (held < 3 && !InputDone) return Parsed::NeedInput;
        if (held < 3 || std::memcmp(At(StreamStart), "BZh", 3) != 0) {
          Stop({.Kind = ItemKind::Finish, .Bit = StreamStart * 8});
          break;
        }
      }
      if (held < 4 && !InputDone) return Parsed::NeedInput;
      const uint8_t level = held < 4 ? 0 : *At(StreamStart + 3);
      if (held < 4 || std::memcmp(At(StreamStart), "BZh", 3) != 0 || level < '1' || level > '9') {
        Stop({.Kind = ItemKind::Resume, .Bit = StreamStart * 8, .AtStreamStart = true});
        break;
      }
      Level = level;
      NextBit = (StreamStart + 4) * 8;
      InHeader = false;
    }
    while (FoundNext < Found.size() && Found[FoundNext].Bit < NextBit) ++FoundNext;
    const Item resume{.Kind = ItemKind::Resume, .Bit = NextBit, .Level = Level};
    if (FoundNext == Found.size() || Found[FoundNext].Bit != NextBit) {
      // Only the first block of a stream can be missing: the others begin
      // where a signature ended the block before.
      if (FoundNext < Found.size() || ScannedTo > NextBit || InputDone) {
        Stop(resume);
        break;
      }
      return Parsed::NeedInput;
    }
    if (Found[FoundNext].End) {
      if (NextBit + SignatureBits + 32 > BitsHeld()) {
        if (!InputDone) return Parsed::NeedInput;
        Stop(resume);
        break;
      }
      const uint32_t check = uint32_t(BitsAt(In.data(), In.size(), NextBit - InBase * 8 + 48, 32));
      Items.push_back({.Kind = ItemKind::StreamEnd, .Bit = NextBit, .Crc = check});
      StreamStart = (NextBit + SignatureBits + 32 + 7) / 8;
      ++StreamsParsed;
      ++FoundNext;
      InHeader = true;
      continue;
    }
    // A block ends where the next signature begins.
    if (FoundNext + 1 == Found.size()) {
      if (ScannedTo - NextBit > LongestBlockBits || InputDone) {
        Stop(resume);
        break;
      }
      return Parsed::NeedInput;
    }
    const uint64_t end = Found[FoundNext + 1].Bit;
    if (end - NextBit > LongestBlockBits) {
      Stop(resume);
      break;
    }
    if (FreeJobs.empty()) return Parsed::Blocked;
    const size_t index = FreeJobs.back();
    BlockJob& job = Pool.Jobs[index];
    const uint64_t base = InBase * 8;
    if (!BlockAsStream(In.data(), In.size(), NextBit - base, end - base, Level, job.Stream)) {
      Stop(resume);
      break;
    }
    FreeJobs.pop_back();
    Items.push_back({.Kind = ItemKind::Block,
                     .Bit = NextBit,
                     .End = end,
                     .Level = Level,
                     .Crc = uint32_t(BitsAt(In.data(), In.size(), NextBit - base + 48, 32)),
                     .Job = index});
    {
      const std::lock_guard<std::mutex> hold(Pool.Lock);
      job.State = JobState::Queued;
      Pool.Queue.push_back(index);
    }
    Pool.Work.notify_one();
    StartWorkers(Pool, Pool.Jobs.size() - FreeJobs.size());
    NextBit = end;
    ++FoundNext;
  }
  return Parsed::Stopped;
}

// Hands the rest of the member, from item's place on, to the plain decode.
StreamStep BlockDecoder::StartPlain(const Item& item) {
  Plain = true;
  // Blocks decoded ahead are not wanted.
  {
    const std::lock_guard<std::mutex> hold(Pool.Lock);
    Pool.Queue.clear();
  }
  PlainIn.clear();
  uint64_t from = item.Bit / 8;
  Skip = item.Emitted;
  if (!item.AtStreamStart) {
    ResumeHead head;
    if (!MakeResumeHead(item.Level, Combined, unsigned(item.Bit % 8), head))
      return StreamStep::NoMemory;
    PlainIn = std::move(head.Bytes);
    if (head.SharedBits > 0) {
      PlainIn.back() = uint8_t(PlainIn.back() | (*At(from) & (0xFFu >> head.SharedBits)));
      ++from;
    }
    Skip += head.Output;
  }
  PlainIn.insert(PlainIn.end(), In.begin() + ptrdiff_t(from - InBase), In.end());
  In.clear();
  In.shrink_to_fit();
  PlainState.Streams = StreamsGiven;
  return StreamStep::Going;
}

// One call of the plain decode into out, with input taken from b as needed.
StreamStep BlockDecoder::PlainRun(StreamBuffers& b, uint8_t* out, size_t room, size_t& made) {
  for (;;) {
    bool took = false;
    if (PlainIn.size() - PlainPos < PlainInputAhead && b.InLeft > 0) {
      if (PlainPos >= PlainInputAhead) {
        PlainIn.erase(PlainIn.begin(), PlainIn.begin() + ptrdiff_t(PlainPos));
        PlainPos = 0;
      }
      PlainIn.insert(PlainIn.end(), b.In, b.In + b.InLeft);
      b.In += b.InLeft;
      b.InLeft = 0;
      took = true;
    }
    StreamBuffers inner;
    inner.In = PlainIn.data() + PlainPos;
    inner.InLeft = PlainIn.size() - PlainPos;
    inner.MoreInput = b.InLeft > 0 || b.MoreInput;
    inner.Out = out;
    inner.OutRoom = room;
    const StreamStep step = Bzip2Step(&PlainState, inner);
    const size_t used = PlainIn.size() - PlainPos - inner.InLeft;
    PlainPos += used;
    made = room - inner.OutRoom;
    b.Unused = PlainIn.size() - PlainPos + inner.Unused;
    // libbz2 takes a block's input before it gives its output: a call that
    // only took input goes on, and one that had none to take ends the step.
    if (step != StreamStep::Going || made > 0 || took || used == 0) return step;
  }
}

StreamStep BlockDecoder::PlainStep(StreamBuffers& b) {
  uint8_t scratch[4096];
  while (Skip > 0) {
    size_t made = 0;
    const StreamStep step =
        PlainRun(b, scratch, size_t(std::min<uint64_t>(Skip, sizeof scratch)), made);
    Skip -= made;
    if (step != StreamStep::Going) return step;
    if (made == 0) return StreamStep::Going;
  }
  size_t made = 0;
  const StreamStep step = PlainRun(b, b.Out, std::min(b.OutRoom, MaxCall), made);
  b.Out += made;
  b.OutRoom -= made;
  return step;
}

// The output of the items in order, as far as their jobs are done.
enum class Given : uint8_t { Output, Waiting, Ended, Damaged, NoMemory, Plain };

Given GiveOutput(BlockDecoder& d, StreamBuffers& b) {
  while (!d.Items.empty() && b.OutRoom > 0) {
    Item& item = d.Items.front();
    switch (item.Kind) {
      case ItemKind::StreamEnd:
        d.TakenTo = (item.Bit + SignatureBits + 32 + 7) / 8;
        if (item.Crc != d.Combined) {
          // libbz2 stops there too, having read the check.
          b.Unused =
              size_t(d.InEnd() - std::min(d.InEnd(), (item.Bit + SignatureBits + 32 + 7) / 8));
          return Given::Damaged;
        }
        d.Combined = 0;
        ++d.StreamsGiven;
        d.Items.pop_front();
        continue;
      case ItemKind::Finish:
        b.Unused = d.InEnd() - item.Bit / 8;
        return Given::Ended;
      case ItemKind::Resume: {
        const Item resume = item;
        d.Items.clear();
        const StreamStep started = d.StartPlain(resume);
        return started == StreamStep::NoMemory ? Given::NoMemory : Given::Plain;
      }
      case ItemKind::Block:
        break;
    }
    BlockJob& job = d.Pool.Jobs[item.Job];
    JobState state;
    {
      const std::lock_guard<std::mutex> hold(d.Pool.Lock);
      state = job.State;
    }
    if (state == JobState::Queued) return Given::Waiting;
    d.TakenTo = (item.End + 7) / 8;
    bool whole = state == JobState::Decoded;
    if (state == JobState::Decoded || state == JobState::Paused) {
      const size_t ready = std::min(item.Emitted, job.Made);
      const size_t count = std::min(job.Made - ready, b.OutRoom);
      std::memcpy(b.Out, job.Output.get() + ready, count);
      b.Out += count;
      b.OutRoom -= count;
      item.Emitted += count;
      if (b.OutRoom == 0 && item.Emitted < job.Made) return Given::Output;
      if (state == JobState::Paused && b.OutRoom > 0) {
        // The rest of a long block, from where its job stopped.
        bz_stream& z = job.Z;
        const unsigned given = unsigned(std::min(b.OutRoom, MaxCall));
        z.next_out = reinterpret_cast<char*>(b.Out);
        z.avail_out = given;
        const int rc = BZ2_bzDecompress(&z);
        const size_t made = given - z.avail_out;
        b.Out += made;
        b.OutRoom -= made;
        item.Emitted += made;
        if (rc == BZ_OK && made > 0) return Given::Output;
        BZ2_bzDecompressEnd(&z);
        job.Open = false;
        if (rc != BZ_STREAM_END) state = JobState::Failed;
        whole = rc == BZ_STREAM_END;
      }
    }
    if (state == JobState::Failed) {
      // Found as a block, it does not decode as one: the plain decode
      // goes on from it, past what was given of it.
      item.Kind = ItemKind::Resume;
      item.AtStreamStart = false;
      continue;
    }
    if (!whole) return Given::Output;
    d.Combined = NextCombinedCrc(d.Combined, item.Crc);
    job.State = JobState::Free;
    d.FreeJobs.push_back(item.Job);
    d.Items.pop_front();
  }
  return Given::Output;
}

StreamStep BlockStep(void* context, StreamBuffers& b) {
  BlockDecoder& d = *static_cast<BlockDecoder*>(context);
  if (d.Plain) return d.PlainStep(b);
  if (b.InLeft == 0 && !b.MoreInput) d.InputDone = true;
  const size_t room = b.OutRoom;
  for (;;) {
    bool took = false;
    if (d.Parse() == Parsed::NeedInput && b.InLeft > 0) {
      d.Take(b);
      took = true;
      d.Parse();
    }
    d.Forget();
    switch (GiveOutput(d, b)) {
      case Given::Ended:
        return StreamStep::Ended;
      case Given::Damaged:
        return StreamStep::Damaged;
      case Given::NoMemory:
        return StreamStep::NoMemory;
      case Given::Plain:
        return b.OutRoom < room ? StreamStep::Going : d.PlainStep(b);
      case Given::Output:
      case Given::Waiting:
        break;
    }
    // Where the step ends before the streams do, the input after the block
    // being given is not taken yet.
    b.Unused = size_t(d.InEnd() - std::clamp(d.TakenTo, d.InBase, d.InEnd()));
    if (b.OutRoom < room || took) return StreamStep::Going;
    if (d.Items.empty() || d.Items.front().Kind != ItemKind::Block) return StreamStep::Going;
    // Nothing to give until the first block's job is done: decoded here
    // when no thread has taken it, else waited for.
    const size_t first = d.Items.front().Job;
    BlockJob& job = d.Pool.Jobs[first];
    std::unique_lock<std::mutex> lock(d.Pool.Lock);
    if (const auto queued = std::find(d.Pool.Queue.begin(), d.Pool.Queue.end(), first);
        queued != d.Pool.Queue.end()) {
      d.Pool.Queue.erase(queued);
      lock.unlock();
      const JobState outcome = DecodeJob(job);
      lock.lock();
      job.State = outcome;
      continue;
    }
    d.Pool.Done.wait(lock, [&] { return job.State != JobState::Queued; });
  }
}

}  // namespace

void DecodeBzip2Blocks(MemberState& member, unsigned threads) {
  BlockDecoder decoder;
  decoder.Pool.Wanted = threads;
  decoder.Pool.Jobs.resize(size_t{2} * threads);
  for (size_t k = decoder.Pool.Jobs.size(); k-- > 0;) decoder.FreeJobs.push_back(k);
  DecodeLibraryStream(member, BlockStep, &decoder);
}

}  // namespace zipengine
