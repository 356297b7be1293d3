// The engine's option word: none at start-up. A set of option bits as a
// type of its own, so that a plain number (or a status) cannot pass for one.
#pragma once

#include <cstdint>

namespace zipengine {

struct Engine;

enum class Options : uint16_t {};

constexpr Options operator|(Options a, Options b) {
  return Options{uint16_t(uint16_t(a) | uint16_t(b))};
}
constexpr Options operator&(Options a, Options b) {
  return Options{uint16_t(uint16_t(a) & uint16_t(b))};
}
constexpr Options operator~(Options a) {
  return Options{uint16_t(~uint16_t(a))};
}
// The option word's bits as a number.
constexpr uint16_t OptionBits(Options options) {
  return uint16_t(options);
}

// The option of bit n of the word.
constexpr Options OptionBit(int n) {
  return Options{uint16_t(1u << n)};
}

inline constexpr Options NoOptions{0};

// Keep the directory part of member names and create missing directories.
inline constexpr Options KeepPaths = OptionBit(0);
// Read the archive comment into memory before OnComment is called.
inline constexpr Options LoadArchiveComment = OptionBit(1);
// Read each member's file comment into its MemberNode.
inline constexpr Options LoadMemberComments = OptionBit(2);

// Options beyond the installer's, for clients that read archives of any
// origin (corvzip):
// Each node keeps its whole stored name (MemberNode::FullName).
inline constexpr Options FullNames = OptionBit(3);
// The central directory is read by the size and offset its end record gives,
// so any number of members is read; bytes in front of the ZIP data (a
// self-extracting program) are found and the offsets adjusted.
inline constexpr Options DirectoryBySize = OptionBit(4);
// Each member's local header signature is checked, and a member whose data
// overlap another's (or the central directory) is refused.
inline constexpr Options CheckLocalHeaders = OptionBit(5);
// Members are judged by their method and flags, whatever version they say
// they need.
inline constexpr Options AnyVersionNeeded = OptionBit(6);
// A member whose output is not of the length the directory gives fails as a
// CRC mismatch does (the installer takes the CRC-32 alone).
inline constexpr Options CheckSizes = OptionBit(7);
// The uncompressed size is an unsigned count, so reduced and imploded members
// of 2 GiB and more decode whole; without it the decoders take the size as a
// signed count, which such a member makes negative, and stop at once.
inline constexpr Options WholeSizes = OptionBit(8);
// Stored members are copied in blocks of StoredBlockSize through a buffer of
// the engine's own, straight from the archive file to the output, instead of
// 4 KiB at a time through the input buffer (a client without the installer's
// progress steps; output and statuses are the same).
inline constexpr Options LargeStoredBlocks = OptionBit(9);
inline constexpr uint32_t StoredBlockSize = 256 * 1024;
// Each node keeps its central record's extra field block (MemberNode::Extra),
// for what later tools put there: times, Unicode names, ...
inline constexpr Options KeepExtraFields = OptionBit(10);
// ZIP64 records are read: the ZIP64 end record and its locator for the
// central directory's size and offset, and each central header's ZIP64
// extra field for its saturated sizes and offset, so that members and
// archives past 4 GiB are read.
inline constexpr Options Zip64Records = OptionBit(11);
// The end record's disk numbers are read: an archive in parts (split or
// spanned) opened by its last part alone gives StatusSplitArchive, and one
// opened by all its parts (OpenHostArchiveSet) reads each record at its disk
// and offset.
inline constexpr Options DiskSets = OptionBit(12);
// A stream that breaks its method's rules where the installer's decoders
// take it as it comes fails as damaged (StatusDamagedData): a shrink code
// that names a free entry other than the one being defined (or a first code
// that is no literal), an implode tree whose bit lengths are no complete
// prefix code, so that some bits would match no code. Data that break the
// rules in a way no decoder can follow (a code the tables cannot hold, a tree
// description that does not cover its tree) are damaged under any options.
// Copies that reach before the member's first byte stay zeros: PKZIP's own
// reduced and imploded streams make them.
inline constexpr Options StrictStreams = OptionBit(13);

// A member whose data turn out damaged (its CRC-32 or size does not match,
// its stream is not valid, the archive ends inside it) keeps the bytes
// decoded so far: they are all written out and its output file is not
// deleted; its status still says what failed. Not part of AnyOriginOptions:
// a client asks for it.
inline constexpr Options KeepDamaged = OptionBit(14);

// Everything above that a reader of archives of any origin switches on.
inline constexpr Options AnyOriginOptions =
    FullNames | DirectoryBySize | CheckLocalHeaders | AnyVersionNeeded | CheckSizes | WholeSizes |
    LargeStoredBlocks | KeepExtraFields | Zip64Records | DiskSets | StrictStreams;

Options ExtractOptions(const Engine& engine);
void SetExtractOptions(Engine& engine, Options options);
// True when every bit of mask is set in the engine's ExtractOptions.
bool OptionSet(const Engine& engine, Options mask);

}  // namespace zipengine
