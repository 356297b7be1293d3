#include "create.h"

#include <sys/stat.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <map>
#include <set>

#include "create_arguments.h"
#include "dos_names.h"
#include "existing_archive.h"
#include "input_files.h"
#include "jobs.h"
#include "made_member.h"
#include "member_makers.h"
#include "member_masks.h"
#include "member_names.h"
#include "new_archive.h"
#include "platform/ascii.h"
#include "zipengine/archive_writer.h"
#include "zipengine/byte_streams.h"

namespace corvzip {

namespace {

using namespace zipengine;

constexpr int ExitOk = 0;
constexpr int ExitFailed = 2;

// One member of the new archive, in its place: copied as it stands from the
// archive that was there, or made from a file.
struct PlannedMember {
  const MemberNode* Kept = nullptr;
  const InputFile* File = nullptr;
  bool Replaces = false;  // the file takes the place of a member of its name
};

std::string WriteFailure(const ArchiveWriter& w) {
  switch (w.Result) {
    case WriteResult::TooLarge:
      return "the archive would pass 4 GiB, the most a ZIP archive without extensions holds";
    case WriteResult::TooManyMembers:
      return "more than 65535 members";
    case WriteResult::NameTooLong:
      return "a name is too long";
    case WriteResult::SizeMismatch:
      return "a file changed while it was read";
    default:
      return "cannot write the archive (disk full?)";
  }
}

int Fail(const std::string& what, const std::string& message) {
  std::cout.flush();
  std::cerr << "corvzip: " << what << ": " << message << '\n';
  return ExitFailed;
}

uint16_t WriteToFile(void* context, const uint8_t* bytes, uint32_t count) {
  return std::fwrite(bytes, 1, count, static_cast<std::FILE*>(context)) == count ? 0 : 101;
}

void Warn(const std::string& what, const std::string& message) {
  std::cout.flush();
  std::cerr << "corvzip: " << what << ": warning: " << message << '\n';
}

// The files to add, each with its member name: DOS names unless
// --host-names, every name once. False with the path and message.
bool CollectAndName(const CreateArguments& a, const InputOptions& inputs,
                    std::vector<InputFile>& files, std::string& what, std::string& error) {
  std::vector<std::string> warnings;
  const bool collected = CollectInputs(a.Files, inputs, files, warnings, error);
  for (const std::string& warning : warnings) std::cerr << "corvzip: " << warning << '\n';
  if (!collected) {
    what = "create";
    return false;
  }
  std::set<std::string> names;
  std::vector<InputFile> kept;
  for (InputFile& f : files) {
    what = f.Host;
    // An excluded file is left out before its name is judged.
    std::string dos, reason;
    const bool dosName = a.DosNames && DosPathOf(f.Name, dos, reason);
    if (Excluded(f.Name, dosName ? dos : f.Name, a.Excludes)) {
      if (a.Verbose) std::cout << "  excluding  " << f.Host << '\n';
      continue;
    }
    if (a.DosNames) {
      if (!dosName) {
        error = reason + " (--host-names keeps names as they are)";
        return false;
      }
      f.Name = dos;
    } else if (f.Name.find('\\') != std::string::npos) {
      error = "its name holds a backslash, which DOS takes for a directory separator";
      return false;
    }
    if (!names.insert(f.Name).second) {
      error = "a second member named " + f.Name;
      return false;
    }
    kept.push_back(std::move(f));
  }
  files = std::move(kept);
  return true;
}

// A member name as --update compares it: under DOS names whatever the ASCII
// case, and '\' as '/' (as DOS archivers may have stored it).
std::string NameKey(std::string name, bool dos) {
  for (char& c : name) {
    if (c == '\\') c = '/';
    if (dos) c = platform::UpperAscii(c);
  }
  return name;
}

DosStamp LocalStampOf(time_t when) {
  std::tm local{};
  localtime_r(&when, &local);
  return DosStampOf(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                    local.tm_min, local.tm_sec);
}

// How much smaller the member is than its file, in whole percent (0 for an
// empty file, negative for one that grew).
long SavedPercent(const CentralHeader& h) {
  if (h.UncompressedSize == 0) return 0;
  const double saved =
      100.0 * (double(h.UncompressedSize) - double(h.CompressedSize)) / double(h.UncompressedSize);
  return std::lround(saved);
}

uint32_t Packed(uint16_t date, uint16_t time) {
  return uint32_t(date) << 16 | time;
}

// Whether the file is newer than the member, by their DOS dates and times.
bool FileIsNewer(const InputFile& file, const CentralHeader& member) {
  struct stat st {};
  if (stat(file.Host.c_str(), &st) != 0) return true;  // making it then says why not
  const DosStamp stamp = LocalStampOf(st.st_mtime);
  return Packed(stamp.Date, stamp.Time) > Packed(member.ModDate, member.ModTime);
}

std::string ShownName(const MemberNode& member) {
  return Escaped(DecodeName(StoredNameOf(member), (member.Header.Flags & Utf8NameFlag) != 0));
}

// The members of the new archive in order: under --update the archive's own,
// each replaced in its place by a newer file of its name, then the files of
// new names; under --delete the archive's own but those the names select.
bool Plan(const CreateArguments& a, const ExistingArchive& existing,
          const std::vector<InputFile>& files, std::vector<PlannedMember>& plan, std::string& what,
          std::string& error) {
  if (a.Delete) {
    std::vector<bool> used(a.Files.size());
    for (const MemberNode* m = existing.Members.Head; m != nullptr; m = m->Next) {
      const std::string name = DecodeName(StoredNameOf(*m), (m->Header.Flags & Utf8NameFlag) != 0);
      bool gone = false;
      for (size_t i = 0; i < a.Files.size(); ++i)
        if (MatchMemberMask(name, a.Files[i])) gone = used[i] = true;
      if (!gone)
        plan.push_back({m});
      else if (!a.Quiet)
        std::cout << "  deleting  " << Escaped(name) << '\n';
    }
    for (size_t i = 0; i < a.Files.size(); ++i)
      if (!used[i]) {
        what = a.Files[i];
        error = "no member matches it; the archive is kept as it was";
        return false;
      }
    return true;
  }
  std::map<std::string, size_t> byName;
  for (size_t i = 0; i < files.size(); ++i) byName.emplace(NameKey(files[i].Name, a.DosNames), i);
  std::vector<bool> placed(files.size());
  for (const MemberNode* m = existing.Members.Head; m != nullptr; m = m->Next) {
    const auto found = byName.find(NameKey(StoredNameOf(*m), a.DosNames));
    if (found == byName.end() || placed[found->second]) {
      plan.push_back({m});
      continue;
    }
    placed[found->second] = true;
    const InputFile& file = files[found->second];
    if (FileIsNewer(file, m->Header)) {
      plan.push_back({nullptr, &file, true});
    } else {
      plan.push_back({m});
      if (!a.Quiet)
        std::cout << "  keeping  " << ShownName(*m) << "  (" << file.Host << " is not newer)\n";
    }
  }
  for (size_t i = 0; i < files.size(); ++i)
    if (!placed[i]) plan.push_back({nullptr, &files[i]});
  return true;
}

}  // namespace

int RunCreate(const std::vector<std::string>& args) {
  CreateArguments a;
  std::string error;
  if (!ParseCreateArguments(args, a, error)) {
    std::cerr << "corvzip: " << error << "\nTry 'corvzip create --help'.\n";
    return ExitFailed;
  }
  if (a.Help) {
    std::cout << CreateUsageText;
    return ExitOk;
  }
  for (const std::string& list : a.NamesFrom)
    if (!ReadPathList(list, a.Files, error)) return Fail("create", error);
  if (a.Files.empty()) return Fail("create", a.Delete ? "no member names given" : "no files given");
  if (!a.Date) {
    // Reproducible archives: every member made gets the moment the build
    // names, in UTC, whatever the files' times and the time zone.
    if (const char* epoch = std::getenv("SOURCE_DATE_EPOCH"); epoch != nullptr) {
      DosStamp stamp;
      if (!ParseSourceDateEpoch(epoch, stamp))
        return Fail("SOURCE_DATE_EPOCH", "is not a number of seconds since 1970");
      a.Date = stamp;
    }
  }
  const bool changing = a.Update || a.Delete;
  const TargetState target = LookAtTarget(a.Archive);
  error = TargetRefusal(target, a.Overwrite || changing);
  if (!error.empty()) return Fail(a.Archive, error);
  ExistingArchive existing;
  if (a.Delete && target == TargetState::Absent) return Fail(a.Archive, "no such archive");
  if (changing && target == TargetState::RegularFile) {
    if (!OpenExistingArchive(existing, a.Archive, error)) return Fail(a.Archive, error);
    if (existing.PrefixBytes > 0)
      Warn(a.Archive, std::to_string(existing.PrefixBytes) +
                          " bytes in front of the ZIP data (a self-extracting program?) are "
                          "not kept");
  }

  InputOptions inputs;
  inputs.Recurse = a.Recurse;
  struct stat archive {};
  if (stat(a.Archive.c_str(), &archive) == 0) inputs.Archive = {archive.st_dev, archive.st_ino};
  std::vector<InputFile> files;
  std::string what;
  if (!a.Delete && !CollectAndName(a, inputs, files, what, error)) return Fail(what, error);
  std::vector<PlannedMember> plan;
  if (!Plan(a, existing, files, plan, what, error)) return Fail(what, error);

  // The archive is made beside its final name and put in place when whole.
  NewArchive out;
  if (!OpenNewArchive(out, a.Archive, target != TargetState::Absent, error))
    return Fail(a.Archive, error);
  auto abandon = [&](const std::string& who, const std::string& message) {
    AbandonNewArchive(out);
    return Fail(who, message);
  };
  ArchiveWriter writer;
  InitArchiveWriter(writer, ByteSink{WriteToFile, out.Out});
  MethodRequest request;
  request.Best = a.Choice == MethodChoice::Best;
  request.Options = {a.Method, a.Window, a.Literals};
  std::vector<const std::string*> hosts;
  hosts.reserve(plan.size());
  for (const PlannedMember& p : plan) hosts.push_back(p.File != nullptr ? &p.File->Host : nullptr);
  MemberMakers makers;
  StartMemberMakers(makers, std::move(hosts), request, a.Jobs != 0 ? a.Jobs : DefaultJobs());
  struct MakersGuard {
    MemberMakers& Makers;
    ~MakersGuard() { StopMemberMakers(Makers); }
  } guard{makers};

  uint64_t totalIn = 0;
  unsigned made = 0, kept = 0;
  for (size_t place = 0; place < plan.size(); ++place) {
    const PlannedMember& p = plan[place];
    if (p.Kept != nullptr) {
      if (!CopyMember(existing, *p.Kept, writer, error))
        return abandon(a.Archive + ": " + ShownName(*p.Kept),
                       writer.Result != WriteResult::Ok ? WriteFailure(writer) : error);
      if (a.Verbose) std::cout << "  keeping  " << ShownName(*p.Kept) << '\n';
      totalIn += p.Kept->Header.UncompressedSize;
      ++kept;
      continue;
    }
    const InputFile& f = *p.File;
    const MadeMember member = TakeMadeMember(makers, place);
    if (!member.Error.empty()) return abandon(f.Host, member.Error);
    // The file's local time, seconds made even, unless a date is given.
    const DosStamp stamp = a.Date ? *a.Date : LocalStampOf(member.ModTime);
    CentralHeader h;
    h.Method = member.Options.Method;
    h.Flags = member.Result.Flags;
    h.ModDate = stamp.Date;
    h.ModTime = stamp.Time;
    h.Crc32 = member.Result.Crc32;
    h.CompressedSize = uint32_t(member.Result.OutputSize);
    h.UncompressedSize = uint32_t(member.Result.InputSize);
    if (BeginMember(writer, h, f.Name) != WriteResult::Ok)
      return abandon(a.Archive, WriteFailure(writer));
    if (!WriteMemberData(f.Host, member, writer, error))
      return abandon(writer.Result != WriteResult::Ok ? a.Archive : f.Host,
                     writer.Result != WriteResult::Ok ? WriteFailure(writer) : error);
    if (EndMember(writer) != WriteResult::Ok) return abandon(a.Archive, WriteFailure(writer));
    totalIn += member.Result.InputSize;
    ++made;
    if (a.Quiet) continue;
    std::cout << (p.Replaces ? "  replacing  " : "  adding  ") << f.Name;
    if (a.Verbose) {
      std::cout << "  (" << MethodLabel(h.Method, h.Flags) << ", " << h.UncompressedSize << " -> "
                << h.CompressedSize << " bytes, " << SavedPercent(h) << "% saved)";
    }
    std::cout << '\n';
  }
  if (FinishArchive(writer, a.Comment ? *a.Comment : existing.Comment) != WriteResult::Ok)
    return abandon(a.Archive, WriteFailure(writer));
  if (!CommitNewArchive(out, error)) return Fail(a.Archive, error);
  if (a.Quiet) return ExitOk;
  const size_t members = plan.size();
  std::cout << members << (members == 1 ? " member" : " members");
  if (changing) std::cout << " (" << made << " new or replaced, " << kept << " kept)";
  std::cout << ", " << totalIn << " bytes -> " << writer.Position << " bytes\n";
  return ExitOk;
}

}  // namespace corvzip
