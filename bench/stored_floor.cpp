// The least that extracting a stored archive one member at a time costs on
// this host, for bench.py's floor part: for each member, its bytes read from
// the archive 256 KiB at a time and written to a file made unnamed in the
// output directory and linked under the member's name once whole (the way
// corvzip names a kept file, so that no partial file is ever seen under
// it). Nothing else: no CRC, no date, no name checks, no directories, no
// messages. Local headers are followed from the start of the archive up to
// its central directory; the bench's archive holds stored members only, with
// their sizes in their headers, and anything else is refused.
//
//     stored_floor ARCHIVE DIR
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr uint32_t LocalSignature = 0x04034b50;
constexpr uint32_t CentralSignature = 0x02014b50;
constexpr uint16_t DataDescriptorFlag = 8;
constexpr size_t LocalHeaderSize = 30;
constexpr size_t BlockSize = size_t{256} * 1024;

uint32_t Word(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8;
}

uint32_t Long(const uint8_t* p) {
  return Word(p) | Word(p + 2) << 16;
}

// False at a failure or at the end of the file (errno EIO then).
bool ReadAll(int fd, uint8_t* bytes, size_t count, off_t at) {
  while (count > 0) {
    const ssize_t n = pread(fd, bytes, count, at);
    if (n == 0) errno = EIO;
    if (n <= 0) return false;
    bytes += n;
    count -= size_t(n);
    at += n;
  }
  return true;
}

bool WriteAll(int fd, const uint8_t* bytes, size_t count) {
  while (count > 0) {
    const ssize_t n = write(fd, bytes, count);
    if (n <= 0) return false;
    bytes += n;
    count -= size_t(n);
  }
  return true;
}

int Fail(const char* what) {
  std::perror(what);
  return 1;
}

int Refuse(const char* why) {
  std::fprintf(stderr, "stored_floor: %s\n", why);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: stored_floor ARCHIVE DIR\n");
    return 2;
  }
  const int archive = open(argv[1], O_RDONLY | O_CLOEXEC);
  const int dir = open(argv[2], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (archive < 0 || dir < 0) return Fail("open");
  std::vector<uint8_t> block(BlockSize);
  uint8_t header[LocalHeaderSize];
  off_t at = 0;
  unsigned members = 0;
  for (;;) {
    if (!ReadAll(archive, header, 4, at)) return Fail("read");
    if (Long(header) == CentralSignature) break;
    if (Long(header) != LocalSignature) return Refuse("no local header where one must stand");
    if (!ReadAll(archive, header, sizeof header, at)) return Fail("read");
    if (Word(header + 8) != 0 || (Word(header + 6) & DataDescriptorFlag) != 0)
      return Refuse("a member that is not stored with its sizes in its header");
    const uint32_t size = Long(header + 18);
    const size_t nameLength = Word(header + 26);
    const size_t extraLength = Word(header + 28);
    std::string name(nameLength, '\0');
    if (!ReadAll(archive, reinterpret_cast<uint8_t*>(name.data()), nameLength,
                 at + off_t{LocalHeaderSize}))
      return Fail("read");
    off_t data = at + off_t(LocalHeaderSize + nameLength + extraLength);
    const int file = openat(dir, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (file < 0) return Fail("openat");
    for (uint32_t left = size; left > 0;) {
      const size_t n = left < BlockSize ? left : BlockSize;
      if (!ReadAll(archive, block.data(), n, data) || !WriteAll(file, block.data(), n))
        return Fail("copy");
      data += off_t(n);
      left -= uint32_t(n);
    }
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", file);
    if (linkat(AT_FDCWD, path, dir, name.c_str(), AT_SYMLINK_FOLLOW) != 0) return Fail("linkat");
    if (close(file) != 0) return Fail("close");
    at = data;
    ++members;
  }
  return members > 0 ? 0 : Refuse("no member");
}
