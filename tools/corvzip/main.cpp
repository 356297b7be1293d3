// corvzip: lists, tests and extracts legacy ZIP archives through the
// extraction engine. Host paths come in; the archive's directory becomes
// drive A: and the output directory drive C: (also the current directory),
// so the engine works on DOS paths exactly as the installer does.
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "platform/dos.h"
#include "tools/corvzip/arguments.h"
#include "tools/corvzip/listing.h"
#include "zipengine/alloc_block.h"
#include "zipengine/archive.h"
#include "zipengine/archive_status.h"
#include "zipengine/callbacks.h"
#include "zipengine/engine.h"
#include "zipengine/extract.h"
#include "zipengine/options.h"
#include "zipengine/status_text.h"

namespace corvzip {
namespace {

namespace fs = std::filesystem;
using namespace zipengine;

constexpr int ExitOk = 0;
constexpr int ExitMemberFailed = 1;
constexpr int ExitUnreadable = 2;

// What the run has seen of the members; the callbacks' context.
struct RunState {
  const Engine* Zip = nullptr;  // its Current is the node at hand
  Command Action = Command::Test;
  fs::path Archive;  // host path of the archive being read
  unsigned Succeeded = 0;
  unsigned Failed = 0;
};

// The member's stored name, as the report shows it.
std::string StoredName(const RunState& run, std::string_view outputName) {
  const MemberNode* node = run.Zip->Current;
  return node != nullptr ? std::string(node->Name.View()) : std::string(outputName);
}

// A member of the archive's own name, extracted beside it, would truncate
// the archive while it is read: that member is refused.
bool CheckMember(void* context, const CentralHeader&, std::string_view outputName) {
  RunState& run = *static_cast<RunState*>(context);
  if (run.Action == Command::Extract) {
    const std::optional<std::string> host = platform::HostPathOf(outputName);
    std::error_code ec;
    if (host && fs::equivalent(*host, run.Archive, ec)) {
      ++run.Failed;
      std::cout.flush();
      std::cerr << "corvzip: " << StoredName(run, outputName)
                << ": would overwrite the archive itself\n";
      return false;
    }
  }
  return true;
}

bool ReportMember(void* context, const CentralHeader&, std::string_view outputName,
                  uint16_t status) {
  RunState& run = *static_cast<RunState*>(context);
  const std::string name = StoredName(run, outputName);
  if (status == 0) {
    ++run.Succeeded;
    std::cout << (run.Action == Command::Test ? "  OK         " : "  extracted  ") << name << '\n';
  } else {
    ++run.Failed;
    std::cout.flush();
    std::cerr << "corvzip: " << name << ": " << StatusText(status) << '\n';
  }
  return true;  // go on with the next member whatever happened
}

int Fail(const std::string& what, const std::string& message) {
  std::cout.flush();
  std::cerr << "corvzip: " << what << ": " << message << '\n';
  return ExitUnreadable;
}

int RunCommand(const Arguments& args) {
  std::error_code ec;
  const fs::path archive = fs::absolute(args.Archive, ec);
  if (ec || !fs::is_regular_file(archive, ec)) return Fail(args.Archive, StatusText(2));
  const std::string archiveName = archive.filename().string();
  if (archiveName.size() > platform::DosPathLimit - 3)
    return Fail(args.Archive, "name too long for a DOS path");

  fs::path outputDir = archive.parent_path();
  if (args.Action == Command::Extract) {
    outputDir = fs::absolute(args.OutputDir.empty() ? fs::path(".") : fs::path(args.OutputDir), ec);
    if (!ec) fs::create_directories(outputDir, ec);
    if (ec) return Fail(args.OutputDir, "cannot make the directory: " + ec.message());
  }

  platform::DosConfig config;
  config.Drives = {{'A', archive.parent_path().string()}, {'C', outputDir.string()}};
  config.WorkingHostDir = outputDir.string();
  config.KeepNewNameCase = true;  // members are written as the archive spells them
  platform::InitDos(config);
  InstallAllocPolicy();
  Engine zip;

  OpenArchive(zip, "A:\\" + archiveName);
  if (ArchiveStatus(zip) != 0) return Fail(args.Archive, StatusText(ArchiveStatus(zip)));

  MaskList masks;
  InitMaskList(masks);
  for (const std::string& mask : args.Masks) {
    if (!AddMask(masks, mask)) {
      FreeMaskList(masks);
      return Fail(args.Archive, StatusText(StatusNoMemory));
    }
  }
  MemberList list;
  InitMemberList(list);
  ReadMemberList(zip, list, masks);
  const uint16_t readStatus = ArchiveStatus(zip);
  FreeMaskList(masks);

  int exitCode = ExitOk;
  if (readStatus == StatusNoMatch && !args.Masks.empty()) {
    std::cerr << "corvzip: " << args.Archive << ": " << StatusText(readStatus) << '\n';
    exitCode = ExitMemberFailed;
  } else if (readStatus != 0 && readStatus != StatusNoMatch) {
    exitCode = Fail(args.Archive, StatusText(readStatus));
  } else if (args.Action == Command::List) {
    uint64_t uncompressed = 0;
    uint64_t compressed = 0;
    std::cout << ListingHeader();
    for (const MemberNode* node = list.Head; node != nullptr; node = node->Next) {
      std::cout << ListingLine(node->Header, node->Name.View());
      uncompressed += node->Header.UncompressedSize;
      compressed += node->Header.CompressedSize;
    }
    std::cout << ListingTotal(uncompressed, compressed, list.Count);
  } else {
    RunState run;
    run.Zip = &zip;
    run.Action = args.Action;
    run.Archive = archive;
    SetExtractOptions(zip, args.KeepPaths ? KeepPaths : 0);
    SetDiscardOutput(zip, args.Action == Command::Test);
    SetOnConfirm(zip, CheckMember, &run);
    SetOnExtracted(zip, ReportMember, &run);
    ExtractMemberList(zip, list);
    const unsigned members = run.Succeeded + run.Failed;
    std::cout << members << (members == 1 ? " member: " : " members: ") << run.Succeeded
              << (args.Action == Command::Test ? " OK, " : " extracted, ") << run.Failed
              << " failed\n";
    if (run.Failed > 0) exitCode = ExitMemberFailed;
  }
  FreeMemberList(list);
  CloseArchive(zip);
  return exitCode;
}

}  // namespace
}  // namespace corvzip

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 1 && args[0] == "--version") {
    std::cout << "corvzip " CORVANE_VERSION "\n";
    return corvzip::ExitOk;
  }
  corvzip::Arguments parsed;
  std::string error;
  if (!corvzip::ParseArguments(args, parsed, error)) {
    std::cerr << "corvzip: " << error << "\nTry 'corvzip --help'.\n";
    return corvzip::ExitUnreadable;
  }
  if (parsed.Action == corvzip::Command::Help) {
    std::cout << corvzip::UsageText;
    return corvzip::ExitOk;
  }
  return corvzip::RunCommand(parsed);
}
