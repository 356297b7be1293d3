#include "existing_archive.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "messages.h"
#include "platform/dos.h"
#include "zipengine/alloc_block.h"
#include "zipengine/archive.h"
#include "zipengine/archive_status.h"
#include "zipengine/byte_streams.h"
#include "zipengine/callbacks.h"
#include "zipengine/options.h"
#include "zipengine/short_string.h"

namespace corvzip {

namespace {

using namespace zipengine;

constexpr uint32_t DataDescriptorSignature = 0x08074B50;
constexpr uint16_t DataDescriptorFlag = 1u << 3;
constexpr uint32_t Zip64Mark = 0xFFFFFFFF;
constexpr size_t CopyBlock = size_t{256} * 1024;

uint16_t Word(const uint8_t* p) {
  return uint16_t(p[0] | p[1] << 8);
}
uint32_t Long(const uint8_t* p) {
  return uint32_t(Word(p)) | uint32_t(Word(p + 2)) << 16;
}

// Reads exactly count bytes at offset.
bool ReadAt(int fd, uint64_t offset, void* buffer, size_t count) {
  auto* bytes = static_cast<uint8_t*>(buffer);
  while (count > 0) {
    const ssize_t n = pread(fd, bytes, count, off_t(offset));
    if (n <= 0) return false;
    bytes += n;
    offset += uint64_t(n);
    count -= size_t(n);
  }
  return true;
}

void KeepComment(void* context, std::string_view, const uint8_t* comment, uint16_t length) {
  auto& archive = *static_cast<ExistingArchive*>(context);
  if (comment != nullptr) archive.Comment.assign(reinterpret_cast<const char*>(comment), length);
}

std::string Block(const uint8_t* bytes, uint16_t length) {
  return bytes == nullptr ? std::string()
                          : std::string(reinterpret_cast<const char*>(bytes), length);
}

}  // namespace

ExistingArchive::ExistingArchive() {
  InitMemberList(Members);
}

ExistingArchive::~ExistingArchive() {
  FreeMemberList(Members);
  if (Fd >= 0) close(Fd);
}

bool OpenExistingArchive(ExistingArchive& a, const std::string& path, std::string& error) {
  a.Fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (a.Fd < 0) {
    error = std::string("cannot be read: ") + std::strerror(errno);
    return false;
  }
  InstallAllocPolicy();
  SetExtractOptions(a.Zip, AnyOriginOptions | LoadMemberComments | LoadArchiveComment);
  SetOnComment(a.Zip, KeepComment, &a);
  OpenHostArchive(a.Zip, path);
  if (ArchiveStatus(a.Zip) != StatusOk) {
    error = ArchiveFailureText(ArchiveStatus(a.Zip));
    return false;
  }
  MaskList everything;
  InitMaskList(everything);
  ReadMemberList(a.Zip, a.Members, everything);
  const Status status = ArchiveStatus(a.Zip);
  CloseArchive(a.Zip);
  if (status != StatusOk && !(status == StatusNoMatch && a.Members.Count == 0)) {
    error = ArchiveFailureText(status);
    return false;
  }
  a.PrefixBytes = a.Zip.Archive.PrefixBytes;
  return true;
}

std::string StoredNameOf(const MemberNode& member) {
  if (member.FullName != nullptr) return Block(member.FullName, member.Header.NameLength);
  return std::string(member.Name.View());
}

bool CopyMember(ExistingArchive& from, const MemberNode& member, ArchiveWriter& to,
                std::string& error) {
  const CentralHeader& h = member.Header;
  if (h.CompressedSize == Zip64Mark || h.UncompressedSize == Zip64Mark ||
      h.LocalHeaderOffset == Zip64Mark) {
    error = "a ZIP64 member, which corvzip create does not write";
    return false;
  }
  uint8_t fixed[LocalHeaderSize];
  if (!ReadAt(from.Fd, h.LocalHeaderOffset, fixed, sizeof fixed) ||
      Long(fixed) != LocalHeaderSignature) {
    error = "its local header cannot be read";
    return false;
  }
  const size_t variable = size_t(Word(fixed + 26)) + Word(fixed + 28);
  std::string local(LocalHeaderSize + variable, '\0');
  std::memcpy(local.data(), fixed, sizeof fixed);
  const uint64_t dataStart = uint64_t(h.LocalHeaderOffset) + local.size();
  uint64_t dataLength = h.CompressedSize;
  if (!ReadAt(from.Fd, h.LocalHeaderOffset + LocalHeaderSize, local.data() + LocalHeaderSize,
              variable)) {
    error = "its local header cannot be read";
    return false;
  }
  if ((h.Flags & DataDescriptorFlag) != 0) {
    // The descriptor after the data: CRC-32 and sizes, with or without
    // a signature in front.
    uint8_t first[4];
    if (!ReadAt(from.Fd, dataStart + dataLength, first, sizeof first)) {
      error = "its data descriptor cannot be read";
      return false;
    }
    dataLength += Long(first) == DataDescriptorSignature ? 16 : 12;
  }
  if (BeginCopiedMember(to, h, StoredNameOf(member), Block(member.Extra, h.ExtraLength),
                        Block(member.Comment, h.CommentLength), local,
                        dataLength) != WriteResult::Ok) {
    error = "cannot be copied into the new archive";
    return false;
  }
  const ByteSink sink = ArchiveDataSink(to);
  std::vector<uint8_t> buffer(size_t(std::min<uint64_t>(dataLength, CopyBlock)));
  for (uint64_t done = 0; done < dataLength;) {
    const size_t count = size_t(std::min<uint64_t>(dataLength - done, buffer.size()));
    if (!ReadAt(from.Fd, dataStart + done, buffer.data(), count)) {
      error = "its data cannot be read";
      return false;
    }
    if (sink.Write(sink.Context, buffer.data(), uint32_t(count)) != 0) {
      error = "cannot be copied into the new archive";
      return false;
    }
    done += count;
  }
  if (EndMember(to) != WriteResult::Ok) {
    error = "cannot be copied into the new archive";
    return false;
  }
  return true;
}

}  // namespace corvzip
