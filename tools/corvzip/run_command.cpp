// The archive is read through the engine by its host path, with the options
// only corvzip sets: whole names, the central
// directory by its size and offset, local headers and overlaps checked,
// members judged by method, deflate through the registered decoder, and the
// members' data handed back here, where corvzip writes host files itself.
#include "run_command.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <system_error>

#include "archive_input.h"
#include "archive_jobs.h"
#include "archive_words.h"
#include "comments.h"
#include "host_modes.h"
#include "jobs.h"
#include "json_listing.h"
#include "link_targets.h"
#include "listing.h"
#include "member_details.h"
#include "member_masks.h"
#include "member_names.h"
#include "member_times.h"
#include "messages.h"
#include "name_source.h"
#include "output_files.h"
#include "password.h"
#include "platform/dos.h"
#include "progress.h"
#include "salvage_summary.h"
#include "split_parts.h"
#include "zipengine/alloc_block.h"
#include "zipengine/archive.h"
#include "zipengine/archive_status.h"
#include "zipengine/callbacks.h"
#include "zipengine/client_decoders.h"
#include "zipengine/engine.h"
#include "zipengine/extract.h"
#include "zipengine/options.h"
#include "zipengine/salvage.h"

namespace corvzip {
namespace {

namespace fs = std::filesystem;
using namespace zipengine;

constexpr uint16_t StrongEncryptionFlag = 0x40;

std::string DecodedName(const MemberNode& node) {
  return DecodedName(NameOf(node));
}

// The host name of the member's file under the run's options: the name as
// read, or under --raw-names the record's own bytes.
HostName HostNameOf(const Arguments& args, const MemberNode& node) {
  const MemberName name = NameOf(node);
  return MakeHostName(
      args.RawNames ? name.Stored : name.Bytes, name.Utf8(),
      {.KeepPaths = args.KeepPaths, .RawNames = args.RawNames, .Directory = node.Directory});
}

// A symbolic link read from the archive, made once every other member is
// written (link_targets.h).
struct PendingLink {
  HostName Name;
  std::string Target;
  std::string Shown;
  std::string Decoded;
  const MemberNode* Node = nullptr;
};

// What the run has seen of the members; the callbacks' context.
// Where one archive's run writes: the process's standard output and error,
// or a job's catch of them (archive_jobs.h).
struct Streams {
  std::ostream* Out = &std::cout;
  std::ostream* Err = &std::cerr;
  std::ostream& Output() const { return *Out; }
  // Standard output is flushed first, so that the two keep their order.
  std::ostream& Errors() const {
    Out->flush();
    return *Err;
  }
};

struct RunState {
  explicit RunState(OutputTree& tree) : Tree(tree) {}
  Streams IO;
  const Arguments* Args = nullptr;
  Engine* Zip = nullptr;  // its Current is the node at hand
  bool Extracting = false;
  bool ToStdout = false;             // extract --stdout: the members' bytes go to standard output
  bool OutputClosed = false;         // standard output was closed under --stdout: the run ends
  std::string Prefix = "corvzip: ";  // of a member's messages; names the archive among several
  OutputTree& Tree;                  // the call's: the archives of one call share it
  OutputFile File;
  bool FileOpen = false;
  bool ReadingLink = false;  // the member at hand is a link: its data are the target
  std::string LinkTarget;    // up to one byte more than LinkTargetMax
  std::vector<PendingLink> Links;
  std::string Shown;      // the member's name as shown
  std::string Decoded;    // the member's name as read, for the JSON records
  uint64_t BytesOut = 0;  // of the member at hand
  std::string WriteError;
  ProgressMeter Meter;
  ProgressCounts Counts;
  MemberReport Report;                   // of the member at hand
  const ReportSink* ReportTo = nullptr;  // in a run with jobs: where the report goes
  unsigned Succeeded = 0;
  unsigned Skipped = 0;
  unsigned Failed = 0;
  SalvageTally Tally;  // under --salvage
  // The archive's host files as it was opened (every part of a split one,
  // as a set), and whether for salvage: a job opens it again the same way.
  std::vector<std::string> ArchivePaths;
  bool ArchiveSet = false;
  bool Salvaging = false;
};

// A JSON record without its newline, which the lines get as they go out.
std::string TrimmedLine(std::string line) {
  if (!line.empty() && line.back() == '\n') line.pop_back();
  return line;
}

void PrintLine(RunState& run, bool toError, const std::string& line) {
  ClearProgress(run.Meter);
  (toError ? run.IO.Errors() : run.IO.Output()) << line << '\n';
}

// A member's lines go out at once, or into its report in a run with jobs.
void ShowLine(RunState& run, bool toError, const std::string& line) {
  if (run.ReportTo != nullptr)
    run.Report.Lines.emplace_back(toError, line);
  else
    PrintLine(run, toError, line);
}

void Say(RunState& run, const std::string& line) {
  ShowLine(run, false, line);
}

// A member's result for people, verb and name unless --quiet, or under
// --json its record.
void MemberResult(RunState& run, const char* verb, const std::string& more = "") {
  if (run.ToStdout) return;  // standard output holds the members' bytes alone
  if (run.Args->Json)
    Say(run,
        TrimmedLine(JsonResultLine({.Archive = run.Args->Archive,
                                    .Name = run.Decoded,
                                    .Skipped = run.Report.Outcome == MemberOutcome::Skipped})));
  else if (!run.Args->Quiet)
    Say(run, std::string("  ") + verb + run.Shown + more);
}

void SkipMember(RunState& run) {
  run.Report.Outcome = MemberOutcome::Skipped;
  MemberResult(run, "skipped    ");
}

// A member's failure, on standard error, and under --json its record too:
// code and status say it to scripts (messages.h).
void FailMember(RunState& run, const std::string& message, const std::string& code,
                Status status = StatusOk) {
  run.Report.Outcome = MemberOutcome::Failed;
  ShowLine(run, true, run.Prefix + run.Shown + ": " + message);
  if (run.Args->Json)
    Say(run, TrimmedLine(JsonResultLine({.Archive = run.Args->Archive,
                                         .Name = run.Decoded,
                                         .Ok = false,
                                         .Error = message,
                                         .Code = code,
                                         .Status = StatusNumber(status)})));
}

// A member's outcome counted and its progress shown.
void CountMember(RunState& run, const MemberNode& node, MemberOutcome outcome) {
  switch (outcome) {
    case MemberOutcome::Succeeded:
      ++run.Succeeded;
      break;
    case MemberOutcome::Skipped:
      ++run.Skipped;
      break;
    case MemberOutcome::Failed:
      ++run.Failed;
      break;
  }
  if (run.Args->Salvage) {
    ++run.Tally.Found;
    if (outcome == MemberOutcome::Succeeded) {
      ++run.Tally.Recovered;
      if (SalvageRepaired(node)) ++run.Tally.Repaired;
    }
    if (outcome == MemberOutcome::Failed) ++run.Tally.Lost;
  }
  run.Counts.BytesDone += node.Header.UncompressedSize;
  ++run.Counts.MembersDone;
  ShowProgress(run.Meter, run.Counts);
}

void MemberDone(RunState& run, const MemberNode& node) {
  if (run.ReportTo != nullptr)
    (*run.ReportTo)(run.Report);
  else
    CountMember(run, node, run.Report.Outcome);
  run.Report = MemberReport{};
}

// Before each member: its host name is made and checked, and its file
// opened; a member that cannot be written is reported here and passed over.
bool StartMember(void* context, const CentralHeader& header, std::string_view) {
  RunState& run = *static_cast<RunState*>(context);
  const MemberNode& node = *run.Zip->Current;
  run.Decoded = DecodedName(node);
  run.Shown = Escaped(run.Decoded);
  run.BytesOut = 0;
  run.WriteError.clear();
  if (!run.Extracting) return true;

  const Arguments& args = *run.Args;
  const HostName name = HostNameOf(args, node);
  std::string error;
  if (!name.Error.empty()) {
    FailMember(run, name.Error, BadNameCode);
  } else if (name.Directory) {
    if (name.Components.empty() ||
        MakeOutputDirectory(run.Tree, name, DirectoryPermissions(HostModeOf(header)), error)) {
      MemberResult(run, "extracted  ");
    } else {
      FailMember(run, error, NotWrittenCode);
    }
  } else if (HostModeOf(header).SymbolicLink) {
    run.ReadingLink = true;
    run.LinkTarget.clear();
    return true;
  } else {
    switch (OpenOutputFile(run.Tree, name, run.File, error)) {
      case OpenOutcome::Opened:
        run.FileOpen = true;
        return true;
      case OpenOutcome::Skipped:
        SkipMember(run);
        break;
      case OpenOutcome::Failed:
        FailMember(run, error, NotWrittenCode);
        break;
    }
  }
  MemberDone(run, node);
  return false;
}

// Under --stdout: the bytes to standard output, whole.
bool WriteStdout(RunState& run, const uint8_t* bytes, uint32_t count) {
  while (count > 0) {
    const ssize_t done = write(STDOUT_FILENO, bytes, count);
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) {
      run.OutputClosed = errno == EPIPE;
      run.WriteError = run.OutputClosed
                           ? "standard output was closed (broken pipe); nothing "
                             "more is written"
                           : "cannot write to standard output: " + std::string(strerror(errno));
      return false;
    }
    bytes += done;
    count -= uint32_t(done);
  }
  return true;
}

Status TakeOutput(void* context, const uint8_t* bytes, uint32_t count) {
  RunState& run = *static_cast<RunState*>(context);
  run.BytesOut += count;
  if (run.ToStdout && run.WriteError.empty() && !WriteStdout(run, bytes, count))
    return StatusOf(platform::DosCode::DiskFull);
  if (run.ReadingLink) {
    const size_t room = LinkTargetMax + 1 - run.LinkTarget.size();
    run.LinkTarget.append(reinterpret_cast<const char*>(bytes), count < room ? count : room);
  }
  if (run.FileOpen && !WriteOutputFile(run.Tree, run.File, bytes, count, run.WriteError))
    return StatusOf(platform::DosCode::DiskFull);
  if (run.ReportTo != nullptr) return StatusOk;  // the parent of the jobs shows the progress
  ProgressCounts now = run.Counts;
  now.BytesDone += run.BytesOut;
  ShowProgress(run.Meter, now);
  return StatusOk;
}

bool EndMember(void* context, const CentralHeader& header, std::string_view, Status status) {
  RunState& run = *static_cast<RunState*>(context);
  const Arguments& args = *run.Args;
  const MemberNode& node = *run.Zip->Current;
  std::string error;
  // Under --keep-damaged a member whose data failed keeps what they gave.
  const bool kept = args.KeepDamaged && DamagedDataStatus(status) && run.WriteError.empty();
  if (run.FileOpen) {
    run.FileOpen = false;
    const FileStamp stamp{.Modified = HostTime(ModifiedTime(node)),
                          .Permissions = HostModeOf(header).Permissions};
    if (!CloseOutputFile(run.Tree, run.File, status == StatusOk || kept, stamp, run.Shown, error) &&
        (status == StatusOk || kept))
      run.WriteError = error;
  }
  if (run.ReadingLink) {
    run.ReadingLink = false;
    if (status == StatusOk && run.WriteError.empty()) {
      // Its line and count come when it is made, after the other members.
      run.Links.push_back({HostNameOf(args, *run.Zip->Current), std::move(run.LinkTarget),
                           run.Shown, run.Decoded, run.Zip->Current});
      run.Report = MemberReport{};
      return true;
    }
  }
  if (status == StatusOk && run.WriteError.empty()) {
    MemberResult(run, run.Extracting ? "extracted  " : "OK         ", RepairNote(node));
  } else {
    std::string message = run.WriteError;
    if (message.empty() && status == StatusOverlap) {
      const MemberNode* other = run.Zip->Overlapped;
      message = other != nullptr ? "its data overlap those of another member, " +
                                       Escaped(DecodedName(*other)) + " (a zip bomb?); refused"
                                 : "its data run into the central directory; refused";
    }
    if (message.empty())
      message = MemberFailureText({.Status = status,
                                   .BytesOut = run.BytesOut,
                                   .PasswordGiven = run.Zip->Password.has_value(),
                                   .Extracting = run.Extracting,
                                   .Kept = kept && run.WriteError.empty()},
                                  header);
    if (args.Verbose) message += EngineStatusNote(status);
    // An encrypted member a password was tried on: that password is wrong.
    const bool wrongPassword = status == StatusEncrypted && run.Zip->Password.has_value() &&
                               (header.Flags & StrongEncryptionFlag) == 0;
    if (run.WriteError.empty())
      FailMember(run, message, FailureCode(wrongPassword ? StatusBadPassword : status), status);
    else
      FailMember(run, message, NotWrittenCode);
  }
  MemberDone(run, node);
  return !run.OutputClosed;  // go on with the next member whatever happened to this one
}

// A run ended by a signal leaves no temporary file behind, in any job.
void EndBySignal(int signal) {
  RemovePendingOutput();
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

// How many jobs decode the members: one for small runs without --jobs, one
// for an archive whose members' bytes overlap, and one for an output
// directory that takes names whatever their case, where names that only its
// file system joins could meet in different jobs (see jobs.h).
unsigned JobsFor(const Arguments& args, Engine& zip, const MemberList& list,
                 const ProgressCounts& counts, const OutputTree* tree) {
  constexpr uint64_t SmallRunBytes = uint64_t{4} << 20;
  constexpr uint32_t SmallRunMembers = 256;
  if (args.Jobs == 1 || counts.MembersTotal < 2) return 1;
  if (args.Jobs == 0 && counts.BytesTotal < SmallRunBytes && counts.MembersTotal < SmallRunMembers)
    return 1;
  if (!MemberSpansDisjoint(zip, list)) return 1;
  if (tree != nullptr && NamesFoldCase(*tree)) return 1;
  return args.Jobs != 0 ? args.Jobs : DefaultJobs();
}

// The links the members read make, in member order, each checked against
// the tree as the links before it left it.
void MakePendingLinks(RunState& run) {
  for (PendingLink& link : run.Links) {
    run.Shown = link.Shown;
    run.Decoded = link.Decoded;
    std::string error;
    switch (MakeOutputLink(run.Tree, link.Name, link.Target, link.Shown, error)) {
      case OpenOutcome::Opened:
        MemberResult(run, "linked     ", " -> " + Escaped(link.Target));
        break;
      case OpenOutcome::Skipped:
        SkipMember(run);
        break;
      case OpenOutcome::Failed:
        FailMember(run, error, NotWrittenCode);
        break;
    }
    MemberDone(run, *link.Node);
  }
  run.Links.clear();
}

bool EndMember(void* context, const CentralHeader& header, std::string_view, Status status);
bool StartMember(void* context, const CentralHeader& header, std::string_view);
Status TakeOutput(void* context, const uint8_t* bytes, uint32_t count);

// The run's own engine and output state as a job: its members' reports go
// where the run of jobs gathers them.
class RunsOwnJob : public MemberJob {
 public:
  explicit RunsOwnJob(RunState& run) : Run(run) {}
  void Decode(const MemberList& group, const ReportSink& report) override {
    Run.ReportTo = &report;
    ExtractMemberList(*Run.Zip, group);
    Run.ReportTo = nullptr;
  }

 private:
  RunState& Run;
};

// A job of its own: DOS services, an engine with the archive opened again
// and set up as the run's, and a copy of the output tree, for one thread.
class OwnEngineJob : public MemberJob {
 public:
  OwnEngineJob(const RunState& run, unsigned job) : Zip(Dos), Tree(run.Tree), Run(Tree) {
    Tree.Writer = job;
    Tree.TempCounter = job << 20;  // its temporary names apart from the other jobs'
    Run.Args = run.Args;
    Run.Extracting = run.Extracting;
    Run.Prefix = run.Prefix;
    Run.Zip = &Zip;
    const Engine& parent = *run.Zip;
    if (run.ArchiveSet)
      OpenHostArchiveSet(Zip, run.ArchivePaths);
    else if (run.Salvaging)
      OpenHostArchiveForSalvage(Zip, run.ArchivePaths.front());
    else
      OpenHostArchive(Zip, run.ArchivePaths.front());
    Opened = ArchiveStatus(Zip) == StatusOk;
    // What reading the member list found, and how the run decodes.
    Zip.Archive.EndRecordPos = parent.Archive.EndRecordPos;
    Zip.Archive.PrefixBytes = parent.Archive.PrefixBytes;
    Zip.Archive.DirectoryStart = parent.Archive.DirectoryStart;
    Zip.Archive.DiskCount = parent.Archive.DiskCount;
    Zip.OptionWord = parent.OptionWord;
    Zip.OutputPrefix = parent.OutputPrefix;
    Zip.DiscardOutput = parent.DiscardOutput;
    Zip.Decoders = parent.Decoders;
    Zip.PpmdMemoryLimitMiB = parent.PpmdMemoryLimitMiB;
    SetPassword(Zip, parent.Password);
    SetOutput(Zip, TakeOutput, &Run);
    SetOnConfirm(Zip, StartMember, &Run);
    SetOnExtracted(Zip, EndMember, &Run);
  }
  bool Ready() const { return Opened; }
  void Decode(const MemberList& group, const ReportSink& report) override {
    Run.ReportTo = &report;
    ExtractMemberList(Zip, group);
    Run.ReportTo = nullptr;
  }

 private:
  platform::DosServices Dos{platform::DosConfig{}};
  Engine Zip;
  OutputTree Tree;
  RunState Run;
  bool Opened = false;
};

void RunWithJobs(RunState& run, MemberList& list, unsigned jobs) {
  const auto pathOf = [&](const MemberNode& node) {
    HostName name = HostNameOf(*run.Args, node);
    return name.Error.empty() ? std::move(name.Components) : std::vector<std::string>{};
  };
  const std::vector<MemberGroup> groups =
      run.Extracting ? GroupMembers(list, pathOf) : SingleMemberGroups(list);
  JobHooks hooks;
  hooks.MakeJob = [&](unsigned job) -> std::unique_ptr<MemberJob> {
    if (job == 0) return std::make_unique<RunsOwnJob>(run);
    auto own = std::make_unique<OwnEngineJob>(run, job);
    if (!own->Ready()) return nullptr;
    return own;
  };
  hooks.Deliver = [&](const MemberNode& node, const MemberReport& report) {
    for (const auto& [toError, line] : report.Lines) PrintLine(run, toError, line);
    CountMember(run, node, report.Outcome);
  };
  RunJobs(list, groups, jobs, hooks);
}

int Fail(const std::string& what, const std::string& message, const Streams& io = {}) {
  io.Errors() << "corvzip: " << what << ": " << message << '\n';
  return ExitUnreadable;
}

// The archive cannot be read (or, for exit 1, gives nothing to do): said on
// standard error, and under --json in its record.
int FailArchive(const Streams& io, const Arguments& args, const std::string& message,
                const std::string& code, Status status = StatusOk, int exitCode = ExitUnreadable) {
  if (args.Json)
    io.Output() << JsonResultLine({.Archive = args.Archive,
                                   .Name = {},
                                   .Ok = false,
                                   .Error = message,
                                   .Code = code,
                                   .Status = StatusNumber(status)});
  Fail(args.Archive, message, io);
  return exitCode;
}

// What the archive holds beyond its members that its reader should know.
std::vector<std::string> ArchiveWarnings(const Engine& zip, const ArchiveComment& comment) {
  std::vector<std::string> warnings;
  if (zip.Archive.PrefixBytes > 0)
    warnings.push_back(std::to_string(zip.Archive.PrefixBytes) +
                       " bytes in front of the ZIP data (a self-extracting program?); offsets "
                       "adjusted");
  if (comment.CutShort())
    warnings.push_back("the archive comment is cut short (the end record gives " +
                       std::to_string(comment.Length) + " bytes, " +
                       std::to_string(comment.Stored.size()) + " are there)");
  return warnings;
}

// list -v: what the member's line leaves out (member_details.h).
void PrintMemberDetails(std::ostream& out, const CentralHeader& h, ExtraBytes extra) {
  std::string flags;
  for (const std::string& word : FlagWords(h, extra)) flags += (flags.empty() ? "" : ", ") + word;
  out << MemberDetailIndent << "saved " << SavedText(h) << "; made by "
      << VersionText(h.VersionMadeBy) << " on " << HostSystemName(h.VersionMadeBy) << "; needs "
      << VersionText(h.VersionNeeded) << '\n'
      << MemberDetailIndent << "flags: " << (flags.empty() ? "none" : flags)
      << "; attributes: " << AttributeText(h) << '\n';
}

// Whether a member's name passes the masks (any, when none are given) and
// none of the -x masks.
bool Wanted(const Arguments& args, const std::string& name) {
  return MatchMemberMasks(name, args.Masks) &&
         (args.Excludes.empty() || !MatchMemberMasks(name, args.Excludes));
}

bool NeedsPassword(const CentralHeader& h) {
  return (h.Flags & 1) && !(h.Flags & StrongEncryptionFlag);
}

// The lines that show a comment below a heading, each led by indent.
void PrintComment(std::ostream& out, std::string_view stored, bool utf8,
                  const std::string& indent) {
  for (const std::string& line : CommentLines(stored, utf8)) out << indent << line << '\n';
}

void WarnCutComment(const Streams& io, const Arguments& args, const ArchiveComment& comment) {
  if (!comment.CutShort()) return;
  io.Errors() << "corvzip: " << args.Archive
              << ": warning: the archive comment is cut short (the end record gives "
              << comment.Length << " bytes, " << comment.Stored.size() << " are there)\n";
}

void List(std::ostream& out, const Arguments& args, const Engine& zip, const MemberList& list,
          const ArchiveComment& comment) {
  uint64_t uncompressed = 0;
  uint64_t compressed = 0;
  uint32_t members = 0;
  const bool commentUtf8 = ArchiveCommentIsUtf8(comment.Stored, list);
  if (args.Json) {
    JsonArchive record{.Archive = args.Archive};
    for (const MemberNode* node = list.Head; node != nullptr; node = node->Next) {
      if (!node->Selected) continue;
      ++record.Members;
      record.Size += node->Header.UncompressedSize;
      record.CompressedSize += node->Header.CompressedSize;
    }
    const std::string text = DecodeName(comment.Stored, commentUtf8);
    record.Comment = text;
    record.PrefixBytes = zip.Archive.PrefixBytes;
    record.Warnings = ArchiveWarnings(zip, comment);
    out << JsonArchiveLine(record);
  } else {
    out << ListingHeader();
  }
  for (const MemberNode* node = list.Head; node != nullptr; node = node->Next) {
    if (!node->Selected) continue;
    const MemberName read = NameOf(*node);
    const std::string name = DecodedName(read);
    const MemberTime modified = ModifiedTime(*node);
    const ExtraBytes extra(node->Extra, node->Extra != nullptr ? node->Header.ExtraLength : 0u);
    const std::string_view memberComment = StoredComment(*node);
    const bool memberUtf8 = MemberCommentIsUtf8(node->Header);
    if (args.Json) {
      out << JsonMemberLine(node->Header, {.Archive = args.Archive,
                                           .StoredName = read.Stored,
                                           .Name = name,
                                           .Utf8Name = read.Utf8(),
                                           .Modified = modified,
                                           .Extra = extra,
                                           .Directory = node->Directory,
                                           .Comment = DecodeName(memberComment, memberUtf8)});
    } else {
      out << ListingLine(node->Header, modified, Escaped(name), extra);
      if (args.Verbose) {
        PrintMemberDetails(out, node->Header, extra);
        PrintComment(out, memberComment, memberUtf8, MemberDetailIndent);
      }
    }
    uncompressed += node->Header.UncompressedSize;
    compressed += node->Header.CompressedSize;
    ++members;
  }
  if (args.Json) return;
  out << ListingTotal(uncompressed, compressed, members);
  if (comment.Stored.empty()) return;
  out << "Comment:\n";
  PrintComment(out, comment.Stored, commentUtf8, "  ");
}

// corvzip comment: the comment alone, as stored to a pipe or a file, decoded
// and escaped to a terminal.
int ShowComment(const Streams& io, const Arguments& args, Engine& zip, const MemberList& list,
                bool several) {
  ArchiveComment comment;
  if (!ReadArchiveComment(zip, comment))
    return Fail(args.Archive, "cannot read the end record", io);
  if (isatty(STDOUT_FILENO) || several)
    PrintComment(io.Output(), comment.Stored, ArchiveCommentIsUtf8(comment.Stored, list), "");
  else
    io.Output().write(comment.Stored.data(), std::streamsize(comment.Stored.size()));
  io.Output().flush();
  WarnCutComment(io, args, comment);
  return comment.CutShort() ? ExitMemberFailed : ExitOk;
}

// What the archives of one call share: the output tree (so that no archive's
// member replaces a file another's wrote, nor any archive of the call), the
// password asked for once, and what the run over them counts.
struct CallState {
  bool Several = false;  // more than one archive: each is named
  OutputTree Tree;
  std::optional<std::string> Password;  // asked on the terminal once, for every archive
  bool Asked = false;
  // In a job of a call whose jobs take the archives (archive_jobs.h): no
  // progress line, the members one at a time, and an archive that would
  // ask for the password is left to the parent.
  bool InJob = false;
  Streams IO;  // where its archives' runs write
};

// An archive a job left to the parent, which may ask for its password.
constexpr int ExitNeedsTerminal = -1;

// What one archive gave.
struct ArchiveOutcome {
  bool Ran = false;  // its members were listed, tested or extracted
  unsigned Selected = 0;
  unsigned Succeeded = 0;
  unsigned Skipped = 0;
  unsigned Failed = 0;
  std::vector<std::string> SalvageLines;  // under --salvage: what it found and lost
};

// The threads one member may decode on when the members go one at a time in
// this process: the jobs the run was given, but one in a job of a call over
// several archives, where the other jobs have the other processors.
unsigned MemberThreadsFor(const Arguments& args, const CallState& call) {
  if (call.InJob) return 1;
  return args.Jobs != 0 ? args.Jobs : DefaultJobs();
}

// One archive's list, comment, test or extraction; its exit code.
int RunArchive(const Arguments& args, CallState& call, ArchiveOutcome& outcome) {
  const Streams& io = call.IO;
  std::error_code ec;
  ArchiveInput input;  // standard input or a pipe: read in place, or from a copy
  std::string inputError;
  if (!input.Open(args.Archive, inputError)) return FailArchive(io, args, inputError, NotAFileCode);
  const fs::path archive = fs::absolute(input.Path(), ec);
  struct stat st {};
  if (ec || stat(archive.c_str(), &st) != 0) {
    const int error = ec ? ec.value() : errno;
    if (error == ENOENT || error == ENOTDIR)
      return FailArchive(io, args, "no such file", NoSuchFileCode);
    return FailArchive(io, args, "cannot open the archive: " + std::string(strerror(error)),
                       NotAFileCode);
  }
  if (S_ISDIR(st.st_mode))
    return FailArchive(io, args, "is a directory, not an archive", NotAFileCode);
  if (!S_ISREG(st.st_mode)) return FailArchive(io, args, "is not a regular file", NotAFileCode);

  RunState run(call.Tree);
  run.IO = io;
  run.Args = &args;
  run.ToStdout = args.ToStdout;
  run.Extracting = args.Action == Command::Extract && !args.ToStdout;
  if (call.Several) run.Prefix += args.Archive + ": ";

  // The archive is opened by its host path, whatever its length; no DOS
  // drive is needed, since corvzip writes the members' files itself.
  platform::DosServices dos{platform::DosConfig{}};
  InstallAllocPolicy();
  Engine zip{dos};
  const bool memberComments = args.Action == Command::List && (args.Verbose || args.Json);
  SetExtractOptions(zip, AnyOriginOptions | (memberComments ? LoadMemberComments : NoOptions) |
                             (args.KeepDamaged ? KeepDamaged : NoOptions));
  RegisterClientDecoders(zip);
  zip.PpmdMemoryLimitMiB = args.PpmdMemoryMiB;
  run.Zip = &zip;

  // A file with a ZIP's records in it whose directory cannot be read is most
  // often a download cut short or a damaged disk: the salvage reads it.
  const auto salvageHint = [&](Status status) -> std::string {
    const bool damaged = status == StatusBadDirectory ||
                         status == StatusOf(platform::DosCode::ReadPastEnd) ||
                         (status == StatusNotZip && LooksLikeZip(archive.string()));
    return damaged && !args.Salvage ? "; --salvage finds its members by their local headers" : "";
  };
  const auto archiveFailure = [&](Status status) {
    return FailArchive(io, args,
                       ArchiveFailureText(status) + salvageHint(status) +
                           (args.Verbose ? EngineStatusNote(status) : ""),
                       FailureCode(status), status);
  };
  run.ArchivePaths = {archive.string()};
  run.Salvaging = args.Salvage;
  if (args.Salvage)
    OpenHostArchiveForSalvage(zip, archive.string());
  else
    OpenHostArchive(zip, archive.string());
  if (ArchiveStatus(zip) != StatusOk) return archiveFailure(ArchiveStatus(zip));

  MaskList everything;
  InitMaskList(everything);
  SalvageReport salvage;  // outlives the list, whose nodes point into it
  MemberList list;
  InitMemberList(list);
  struct ListGuard {
    MemberList& List;
    ~ListGuard() { FreeMemberList(List); }
  } guard{list};
  if (args.Salvage) {
    SalvageMemberList(zip, list, everything, salvage);
    if (ArchiveStatus(zip) == StatusNoMatch && salvage.Lost.empty())
      return FailArchive(io, args, "no member found: not a ZIP archive, or nothing of one is left",
                         FailureCode(StatusNotZip), StatusNotZip);
  } else {
    ReadMemberList(zip, list, everything);
  }
  // The comment is the end record's, which the last part of a split set
  // holds, and a damaged directory leaves readable.
  if (args.Action == Command::Comment) return ShowComment(io, args, zip, list, call.Several);
  if (!args.Salvage && ArchiveStatus(zip) == StatusSplitArchive && zip.Archive.DiskStarts.empty()) {
    // The last part of a split or spanned set: read again with every part.
    const ArchiveParts parts = FindArchiveParts(args.Archive, zip.Archive.DiskCount);
    if (!parts.Missing.empty()) return FailArchive(io, args, parts.Missing, MissingPartCode);
    for (const std::string& part : parts.Paths) {
      struct stat partStat {};
      if (stat(part.c_str(), &partStat) == 0)
        run.Tree.Archive.insert({partStat.st_dev, partStat.st_ino});
    }
    FreeMemberList(list);
    OpenHostArchiveSet(zip, parts.Paths);
    run.ArchivePaths = parts.Paths;
    run.ArchiveSet = true;
    if (ArchiveStatus(zip) != StatusOk) return archiveFailure(ArchiveStatus(zip));
    ReadMemberList(zip, list, everything);
  }
  const Status readStatus = ArchiveStatus(zip);
  if (readStatus != StatusOk && !(readStatus == StatusNoMatch && list.Count == 0))
    return archiveFailure(readStatus);
  for (const std::string& warning : ArchiveWarnings(zip, ArchiveComment{}))
    *io.Err << "corvzip: " << args.Archive << ": warning: " << warning << '\n';

  // corvzip's own selection: masks on the decoded names, DIR/C.TXT and C.TXT
  // alike (the engine's masks are DOS 8.3 masks of the last part).
  uint32_t selected = 0;
  bool encrypted = false;
  bool links = false;
  for (MemberNode* node = list.Head; node != nullptr; node = node->Next) {
    node->Selected = Wanted(args, DecodedName(*node));
    if (!node->Selected) continue;
    ++selected;
    run.Counts.BytesTotal += node->Header.UncompressedSize;
    encrypted = encrypted || NeedsPassword(node->Header);
    links = links || HostModeOf(node->Header).SymbolicLink;
  }
  run.Counts.MembersTotal = selected;
  outcome.Selected = selected;
  // Under --salvage, the central records whose members were not found.
  std::vector<const LostRecord*> lost;
  for (const LostRecord& record : salvage.Lost)
    if (Wanted(args, DecodeName(record.Name, record.Flags & Utf8NameFlag))) lost.push_back(&record);
  outcome.Selected += unsigned(lost.size());
  // Among several archives, one without a member the masks select is no
  // failure: the call fails when none has one.
  if (selected == 0 && lost.empty() && (!args.Masks.empty() || !args.Excludes.empty()) &&
      !call.Several)
    return FailArchive(
        io, args,
        args.Masks.empty() ? "every member is left out by -x" : "no member matches the masks",
        "no_match", StatusOk, ExitMemberFailed);
  if (args.Action == Command::List) {
    ArchiveComment comment;
    if (!ReadArchiveComment(zip, comment))
      return FailArchive(io, args, "cannot read the end record", FailureCode(StatusOk));
    List(io.Output(), args, zip, list, comment);
    WarnCutComment(io, args, comment);
    outcome.Ran = true;
    return ExitOk;
  }

  if (!call.Password) call.Password = args.Password;
  if (encrypted && !call.Password && !call.Asked && isatty(STDIN_FILENO)) {
    if (call.InJob) return ExitNeedsTerminal;
    call.Password = PromptPassword("Password: ");
    call.Asked = true;
  }
  SetPassword(zip, call.Password);
  SetOutput(zip, TakeOutput, &run);
  SetOnConfirm(zip, StartMember, &run);
  SetOnExtracted(zip, EndMember, &run);
  std::signal(SIGINT, EndBySignal);
  std::signal(SIGTERM, EndBySignal);
  std::signal(SIGHUP, EndBySignal);
  StartProgress(run.Meter, args.Quiet || call.InJob);
  // Links are made after every other member, by the run itself.
  if (const unsigned jobs =
          (run.Extracting && links) || call.InJob || run.ToStdout
              ? 1
              : JobsFor(args, zip, list, run.Counts, run.Extracting ? &run.Tree : nullptr);
      jobs > 1) {
    RunWithJobs(run, list, jobs);
  } else {
    SetMemberThreads(zip, MemberThreadsFor(args, call));
    ExtractMemberList(zip, list);
  }
  MakePendingLinks(run);
  ClearProgress(run.Meter);

  // The central records whose members were not found fail as lost members.
  for (const LostRecord* record : lost) {
    const std::string name = DecodeName(record->Name, record->Flags & Utf8NameFlag);
    const std::string message =
        "lost: the central directory names it, but no local header of it is left";
    io.Errors() << run.Prefix << Escaped(name) << ": " << message << '\n';
    if (args.Json)
      io.Output() << JsonResultLine({.Archive = args.Archive,
                                     .Name = name,
                                     .Ok = false,
                                     .Error = message,
                                     .Code = "no_local_header"});
  }
  run.Tally.DirectoryOnly = uint32_t(lost.size());
  run.Tally.Lost += uint32_t(lost.size());
  run.Failed += unsigned(lost.size());
  outcome.Ran = true;
  outcome.Succeeded = run.Succeeded;
  outcome.Skipped = run.Skipped;
  outcome.Failed = run.Failed;
  // What salvage found, after the archive's lines (after the summary when
  // the call has one archive).
  if (args.Salvage && !args.Json) outcome.SalvageLines = SalvageSummary(run.Tally, salvage);
  if (call.Several)
    for (const std::string& line : outcome.SalvageLines)
      (args.ToStdout ? *io.Err : *io.Out) << line << '\n';
  return run.Failed > 0 ? ExitMemberFailed : ExitOk;
}

// How many jobs take the archives of a call: one for a single archive, for
// extract (whose archives share one output tree) and comment, and for a
// small call without --jobs; else --jobs, or one per processor.
unsigned ArchiveJobsFor(const Arguments& args, const std::vector<std::string>& archives) {
  constexpr uint64_t SmallCallBytes = uint64_t{4} << 20;
  if (archives.size() < 2 || args.Jobs == 1) return 1;
  if (args.Action == Command::Extract || args.Action == Command::Comment) return 1;
  if (args.Jobs != 0) return args.Jobs;
  uint64_t bytes = 0;
  for (const std::string& archive : archives) {
    struct stat st {};
    if (stat(archive.c_str(), &st) == 0 && S_ISREG(st.st_mode)) bytes += uint64_t(st.st_size);
    if (bytes >= SmallCallBytes) return DefaultJobs();
  }
  return 1;
}

// The line after the members, or under --json the summary record.
void PrintSummary(const Arguments& args, size_t archives, size_t unreadable,
                  const ArchiveOutcome& total) {
  const unsigned members = total.Succeeded + total.Skipped + total.Failed;
  if (args.Json) {
    if (args.Action == Command::Test || args.Action == Command::Extract)
      std::cout << JsonSummaryLine({.Archives = archives,
                                    .Unreadable = unreadable,
                                    .Members = members,
                                    .Ok = total.Succeeded,
                                    .Skipped = total.Skipped,
                                    .Failed = total.Failed});
    return;
  }
  if (archives > 1) {
    if (args.Action == Command::Comment) {
      std::cout << archives << " archives";
      if (unreadable > 0) std::cout << "; " << unreadable << " cannot be read";
      std::cout << '\n';
      return;
    }
    std::cout << archives << " archives, ";
    if (args.Action == Command::List) {
      std::cout << total.Selected << (total.Selected == 1 ? " member" : " members");
      if (unreadable > 0) std::cout << "; " << unreadable << " cannot be read";
      std::cout << '\n';
      return;
    }
  } else if (args.Action == Command::List || args.Action == Command::Comment) {
    return;
  }
  std::cout << members << (members == 1 ? " member: " : " members: ") << total.Succeeded
            << (args.Action == Command::Extract ? " extracted, " : " OK, ");
  if (total.Skipped > 0) std::cout << total.Skipped << " skipped, ";
  std::cout << total.Failed << " failed";
  if (unreadable > 0) std::cout << "; " << unreadable << " cannot be read";
  std::cout << '\n';
}

}  // namespace

int RunCommand(const Arguments& args) {
  const ArchivesAndMasks words = SplitArchivesAndMasks(args.Archive, args.Masks);
  if (args.Action == Command::Comment && !words.Masks.empty())
    return Fail(words.Masks.front(), "no archive: comment takes archives alone, no masks");
  CallState call;
  call.Several = words.Archives.size() > 1;
  struct TreeGuard {
    OutputTree& Tree;
    ~TreeGuard() { CloseOutputTree(Tree); }
  } guard{call.Tree};
  if (args.ToStdout) std::signal(SIGPIPE, SIG_IGN);  // a closed pipe is said, not died of
  if (args.Action == Command::Extract && !args.ToStdout) {
    std::string error;
    const std::string outputDir = args.OutputDir.empty() ? "." : args.OutputDir;
    if (!OpenOutputTree(call.Tree, outputDir, error)) return Fail(outputDir, error);
    call.Tree.Policy = {.Overwrite = args.Overwrite, .SkipExisting = args.SkipExisting};
    // No archive of the call is written over, not even one read later.
    for (const std::string& archive : words.Archives) {
      struct stat st {};
      if (stat(archive.c_str(), &st) == 0) call.Tree.Archive.insert({st.st_dev, st.st_ino});
    }
  }

  int exitCode = ExitOk;
  size_t unreadable = 0;
  bool ran = false;
  ArchiveOutcome total;
  Arguments each = args;  // the archives' words are split off once
  each.Masks = words.Masks;
  // Each archive with words of its own: jobs run several at once.
  const auto runIn = [&](CallState& state, size_t i, ArchiveOutcome& outcome) {
    Arguments mine = each;
    mine.Archive = words.Archives[i];
    if (state.Several && !args.Json && !args.ToStdout &&
        !(args.Quiet && args.Action != Command::List))
      state.IO.Output() << "Archive: " << mine.Archive << '\n';
    return RunArchive(mine, state, outcome);
  };
  const auto runOne = [&](size_t i, ArchiveOutcome& outcome) { return runIn(call, i, outcome); };
  const auto count = [&](int code, ArchiveOutcome& outcome) {
    exitCode = std::max(exitCode, code);
    if (code == ExitUnreadable) ++unreadable;
    ran = ran || outcome.Ran;
    total.Selected += outcome.Selected;
    total.Succeeded += outcome.Succeeded;
    total.Skipped += outcome.Skipped;
    total.Failed += outcome.Failed;
    if (!call.Several) total.SalvageLines = std::move(outcome.SalvageLines);
  };
  if (const unsigned jobs = ArchiveJobsFor(args, words.Archives); jobs > 1) {
    ArchiveJobHooks hooks;
    hooks.Run = [&](size_t i, std::ostream& out, std::ostream& err) {
      // A job's own state: no password asked, no output tree (no extract).
      CallState state;
      state.Several = call.Several;
      state.InJob = true;
      state.IO = {.Out = &out, .Err = &err};
      ArchiveOutcome outcome;
      const int code = runIn(state, i, outcome);
      return ArchiveReport{.Exit = code,
                           .Counts = {outcome.Ran, outcome.Selected, outcome.Succeeded,
                                      outcome.Skipped, outcome.Failed},
                           .Texts = std::move(outcome.SalvageLines)};
    };
    hooks.Deliver = [&](size_t i, const ArchiveReport& report) {
      ArchiveOutcome outcome;
      if (report.Exit == ExitNeedsTerminal) {
        // Its password may be asked for here, once for the call.
        count(runOne(i, outcome), outcome);
        return;
      }
      ReplayOutput(report);
      if (report.Counts.size() == 5) {
        outcome.Ran = report.Counts[0] != 0;
        outcome.Selected = unsigned(report.Counts[1]);
        outcome.Succeeded = unsigned(report.Counts[2]);
        outcome.Skipped = unsigned(report.Counts[3]);
        outcome.Failed = unsigned(report.Counts[4]);
      }
      outcome.SalvageLines = report.Texts;
      count(report.Exit, outcome);
    };
    RunArchiveJobs(words.Archives.size(), jobs, hooks);
  } else {
    for (size_t i = 0; i < words.Archives.size(); ++i) {
      ArchiveOutcome outcome;
      const int code = runOne(i, outcome);
      count(code, outcome);
    }
  }
  if (call.Several && total.Selected == 0 && (!words.Masks.empty() || !args.Excludes.empty()) &&
      unreadable < words.Archives.size()) {
    std::cout.flush();
    std::cerr << "corvzip: no member of the archives matches the masks\n";
    exitCode = std::max(exitCode, ExitMemberFailed);
  }
  // A single archive that cannot be read, or has nothing the masks select,
  // has said so; it has no counts.
  // Under --stdout, standard output holds the members' bytes alone.
  std::ostream& said = args.ToStdout ? std::cerr : std::cout;
  if ((call.Several || ran) && !args.ToStdout)
    PrintSummary(args, words.Archives.size(), unreadable, total);
  if (!call.Several)
    for (const std::string& line : total.SalvageLines) said << line << '\n';
  return exitCode;
}

}  // namespace corvzip
