// Times raw-deflate decoding (ZIP method 8) with the three Debian libraries
// that offer it: zlib, libdeflate and Intel ISA-L (igzip). Built and run by
// bench/deflate_libraries.sh; see there for what is measured.
//
//   deflate_libraries FILE... [--runs N] [--level L]
//
// The files are read and concatenated into one corpus, compressed as raw
// deflate with zlib at the given level (Info-ZIP zip's default is 6), then
// each library decodes the whole stream N times; the median time counts.
// zlib and ISA-L decode as a stream, 64 KiB of input and 64 KiB of output at
// a time, as an extractor must for members larger than memory; libdeflate
// has no streaming interface and decodes the whole buffer at once. Each row
// also shows the time with the CRC-32 of the output (the library's own CRC
// where it has one) and checks that the output is the corpus.
#include <libdeflate.h>
#include <zlib.h>

#include <isa-l/igzip_lib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace {

constexpr size_t Chunk = 64 * 1024;

using Bytes = std::vector<uint8_t>;

Bytes ReadFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Bytes CompressRaw(const Bytes& data, int level) {
  z_stream z{};
  deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  Bytes out(deflateBound(&z, data.size()));
  z.next_in = const_cast<uint8_t*>(data.data());
  z.avail_in = uInt(data.size());
  z.next_out = out.data();
  z.avail_out = uInt(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// Each decoder hands its output, chunk by chunk, to sink, and returns false
// on a decoding error.
using Sink = std::function<void(const uint8_t*, size_t)>;

bool InflateZlib(const Bytes& in, const Sink& sink) {
  z_stream z{};
  if (inflateInit2(&z, -15) != Z_OK) return false;
  uint8_t out[Chunk];
  size_t pos = 0;
  int rc = Z_OK;
  while (rc != Z_STREAM_END) {
    if (z.avail_in == 0) {
      const size_t n = std::min(Chunk, in.size() - pos);
      if (n == 0) break;
      z.next_in = const_cast<uint8_t*>(in.data() + pos);
      z.avail_in = uInt(n);
      pos += n;
    }
    z.next_out = out;
    z.avail_out = Chunk;
    rc = inflate(&z, Z_NO_FLUSH);
    if (rc != Z_OK && rc != Z_STREAM_END) break;
    sink(out, Chunk - z.avail_out);
  }
  inflateEnd(&z);
  return rc == Z_STREAM_END;
}

bool InflateIsal(const Bytes& in, const Sink& sink, bool crc, uint32_t& crcOut) {
  static inflate_state state;  // large (about 40 KiB): not on the stack
  isal_inflate_init(&state);
  state.crc_flag = crc ? ISAL_GZIP_NO_HDR : ISAL_DEFLATE;
  uint8_t out[Chunk];
  size_t pos = 0;
  while (state.block_state != ISAL_BLOCK_FINISH) {
    if (state.avail_in == 0) {
      const size_t n = std::min(Chunk, in.size() - pos);
      state.next_in = const_cast<uint8_t*>(in.data() + pos);
      state.avail_in = uint32_t(n);
      pos += n;
    }
    state.next_out = out;
    state.avail_out = Chunk;
    const int rc = isal_inflate(&state);
    if (rc < 0) return false;
    sink(out, Chunk - state.avail_out);
    if (state.avail_out == Chunk && state.avail_in == 0 && pos == in.size() &&
        state.block_state != ISAL_BLOCK_FINISH)
      return false;  // the stream is cut short
  }
  crcOut = state.crc;
  return true;
}

bool InflateLibdeflate(const Bytes& in, Bytes& out) {
  static libdeflate_decompressor* d = libdeflate_alloc_decompressor();
  size_t actual = 0;
  return libdeflate_deflate_decompress(d, in.data(), in.size(), out.data(), out.size(), &actual) ==
             LIBDEFLATE_SUCCESS &&
         actual == out.size();
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

template <typename F>
double Seconds(F&& f) {
  const auto start = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 7;
  int level = 6;
  Bytes corpus;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
      runs = std::atoi(argv[++i]);
    } else if (std::strcmp(argv[i], "--level") == 0 && i + 1 < argc) {
      level = std::atoi(argv[++i]);
    } else {
      const Bytes file = ReadFile(argv[i]);
      corpus.insert(corpus.end(), file.begin(), file.end());
    }
  }
  if (corpus.empty()) {
    std::fprintf(stderr, "usage: deflate_libraries FILE... [--runs N] [--level L]\n");
    return 2;
  }
  const Bytes packed = CompressRaw(corpus, level);
  const uint32_t expectedCrc = uint32_t(crc32(0, corpus.data(), uInt(corpus.size())));
  std::printf("corpus %.1f MB, raw deflate level %d: %.1f MB (%.1f%%), %d runs\n",
              corpus.size() / 1e6, level, packed.size() / 1e6,
              100.0 * packed.size() / corpus.size(), runs);
  std::printf("%-11s %-26s %12s %16s  %s\n", "library", "interface", "inflate MB/s",
              "+ CRC-32 MB/s", "memory for one member");

  struct Row {
    const char* Name;
    const char* Interface;
    const char* Memory;
    std::function<bool(bool crc, uint32_t& crcOut)> Run;
  };
  Bytes whole(corpus.size());
  size_t checkPos = 0;
  bool same = true;
  const Sink compare = [&](const uint8_t* p, size_t n) {
    if (checkPos + n > corpus.size() || std::memcmp(p, corpus.data() + checkPos, n) != 0)
      same = false;
    checkPos += n;
  };
  const Row rows[] = {
      {"zlib", "stream, 64 KiB chunks", "about 44 KiB (32 KiB window)",
       [&](bool crc, uint32_t& crcOut) {
         uLong c = 0;
         const bool ok = InflateZlib(packed, [&](const uint8_t* p, size_t n) {
           if (crc) c = crc32(c, p, uInt(n));
         });
         crcOut = uint32_t(c);
         return ok;
       }},
      {"ISA-L", "stream, 64 KiB chunks", "about 86 KiB (state and window)",
       [&](bool crc, uint32_t& crcOut) {
         return InflateIsal(
             packed, [](const uint8_t*, size_t) {}, crc, crcOut);
       }},
      {"libdeflate", "whole buffer only", "the whole input and output",
       [&](bool crc, uint32_t& crcOut) {
         const bool ok = InflateLibdeflate(packed, whole);
         if (crc) crcOut = libdeflate_crc32(0, whole.data(), whole.size());
         return ok;
       }},
  };
  for (const Row& row : rows) {
    // One checked pass first: the output must be the corpus.
    uint32_t crc = 0;
    bool ok = false;
    if (std::strcmp(row.Name, "zlib") == 0) {
      checkPos = 0;
      same = true;
      ok = InflateZlib(packed, compare) && same && checkPos == corpus.size();
    } else if (std::strcmp(row.Name, "ISA-L") == 0) {
      checkPos = 0;
      same = true;
      ok = InflateIsal(packed, compare, false, crc) && same && checkPos == corpus.size();
    } else {
      ok = InflateLibdeflate(packed, whole) && whole == corpus;
    }
    crc = 0;
    ok = ok && row.Run(true, crc) && crc == expectedCrc;
    if (!ok) {
      std::printf("%-11s wrong output\n", row.Name);
      continue;
    }
    std::vector<double> plain;
    std::vector<double> withCrc;
    for (int r = 0; r < runs; ++r) {
      uint32_t ignored = 0;
      plain.push_back(Seconds([&] { row.Run(false, ignored); }));
      withCrc.push_back(Seconds([&] { row.Run(true, ignored); }));
    }
    std::printf("%-11s %-26s %12.0f %16.0f  %s\n", row.Name, row.Interface,
                corpus.size() / Median(plain) / 1e6, corpus.size() / Median(withCrc) / 1e6,
                row.Memory);
  }
  return 0;
}
