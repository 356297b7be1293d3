// The services' object: its state made from the configuration, and its
// questions about drives and paths.
#include <csignal>
#include <memory>

#include "platform/dos.h"
#include "platform/dos_internal.h"

namespace platform {

namespace dosinternal {

DosState& StateOf(DosServices& dos) {
  return *dos.state_;
}

const DosState& StateOf(const DosServices& dos) {
  return *dos.state_;
}

}  // namespace dosinternal

DosServices::DosServices(const DosConfig& config) {
  Restart(config);
}

void DosServices::Restart(const DosConfig& config) {
  // A file-size limit then fails the write (a full disk, 101) instead of
  // ending the program.
  signal(SIGXFSZ, SIG_IGN);
  auto fresh = std::make_unique<dosinternal::DosState>();
  if (state_) {
    // The files still open stay the services': only the table lives on.
    fresh->Open.Handles.swap(state_->Open.Handles);
    fresh->Open.LastOpening = state_->Open.LastOpening;
  }
  state_ = std::move(fresh);
  state_->Open.Limit = config.OpenFileLimit;
  state_->Cache.UseWatches = config.WatchDirectories;
  dosinternal::InitDriveTable(state_->Drives, config);
}

DosServices::~DosServices() = default;

std::optional<std::string> DosServices::HostPathOf(std::string_view dosPath) {
  dosinternal::ResolvedPath resolved;
  if (dosinternal::ResolveDosPath(*state_, dosPath, resolved) != DosCode::Ok) return std::nullopt;
  return resolved.Host;
}

std::optional<std::string> DosServices::DosPathOf(std::string_view hostPath) const {
  return dosinternal::DosPathOfHost(state_->Drives, hostPath);
}

std::string DosServices::ProgramPath() const {
  return state_->Drives.ProgramDosPath;
}

std::string DosServices::CurrentDirectory(char drive) const {
  return dosinternal::CurrentDirectoryOf(state_->Drives, drive);
}

}  // namespace platform
