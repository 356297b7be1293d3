// DOS text files: lines end at CR (CR LF counting once, a lone LF being an
// ordinary character), a Ctrl-Z ends the text, and writes are held in a
// buffer until it fills or the file closes.
#include <unistd.h>

#include <cerrno>

#include "platform/dos.h"
#include "platform/dos_internal.h"

namespace platform {

using dosinternal::ResultPending;
using dosinternal::SetResult;
using dosinternal::TakeFault;

namespace {

constexpr char CarriageReturn = 13;
constexpr char LineFeed = 10;
constexpr char EndOfTextMark = 26;  // Ctrl-Z
constexpr size_t TextBufferSize = 4096;
constexpr int32_t AppendSearchLength = 128;

bool IsOpen(const DosText& text) {
  return text.File.Handle >= 0;
}

void ForgetContents(DosText& text) {
  text.Output = false;
  text.Buffer.clear();
  text.BufferPos = 0;
  text.AtEnd = false;
  text.AppendCut = -1;
}

// The next character without taking it: -1 at the end of the text (the end
// of the file or a Ctrl-Z), -2 after a read failure, whose code is left.
int PeekChar(DosText& text) {
  if (text.AtEnd) return -1;
  if (text.BufferPos >= text.Buffer.size()) {
    text.Buffer.resize(TextBufferSize);
    text.BufferPos = 0;
    ssize_t n;
    do {
      n = read(text.File.Handle, text.Buffer.data(), TextBufferSize);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
      text.Buffer.clear();
      SetResult(dosinternal::DosCodeOfErrno(errno));
      return -2;
    }
    text.Buffer.resize(static_cast<size_t>(n));
    if (n == 0) {
      text.AtEnd = true;
      return -1;
    }
  }
  char c = text.Buffer[text.BufferPos];
  if (c == EndOfTextMark) {
    text.AtEnd = true;
    return -1;
  }
  return static_cast<unsigned char>(c);
}

// Writes the held bytes, first cutting the file where AppendText found a
// Ctrl-Z. The bytes are gone from the buffer whether or not they arrived.
uint16_t Flush(DosText& text) {
  if (text.Buffer.empty()) return DosOk;
  uint16_t code = DosOk;
  if (text.AppendCut >= 0) {
    if (ftruncate(text.File.Handle, text.AppendCut) != 0) code = dosinternal::DosCodeOfErrno(errno);
    text.AppendCut = -1;
  }
  if (code == DosOk) {
    size_t written = 0;
    code = dosinternal::WriteAll(text.File.Handle, text.Buffer.data(), text.Buffer.size(), written);
  }
  text.Buffer.clear();
  return code;
}

// Opens for reading or writing; the file is left closed when it fails.
void FinishOpen(DosText& text, uint16_t code, bool output) {
  ForgetContents(text);
  if (code != DosOk) return SetResult(code);
  text.Output = output;
}

// The common checks of a text read or write. False when the operation must
// not go on (any code is then left pending).
bool MayTransfer(DosText& text, bool output, DosOp op) {
  if (ResultPending()) return false;
  if (!IsOpen(text)) {
    SetResult(DosFileNotOpen);
    return false;
  }
  if (text.Output != output) {
    SetResult(output ? DosNotOpenForOutput : DosNotOpenForInput);
    return false;
  }
  if (uint16_t fault = TakeFault(op); fault != DosOk) {
    SetResult(fault);
    return false;
  }
  return true;
}

void Append(DosText& text, std::string_view chars) {
  if (!MayTransfer(text, true, DosOp::Write)) return;
  text.Buffer.append(chars);
  if (text.Buffer.size() >= TextBufferSize) SetResult(Flush(text));
}

// Closes an open text quietly before it is opened again or forgotten; the
// held bytes are still written.
void CloseBeforeReuse(DosText& text) {
  if (!IsOpen(text)) return;
  if (text.Output) SetResult(Flush(text));
  SetResult(dosinternal::ReleaseFile(text.File, false));
  ForgetContents(text);
}

}  // namespace

void AssignText(DosText& text, std::string_view path) {
  CloseBeforeReuse(text);
  ForgetContents(text);
  Assign(text.File, path);
}

void ResetText(DosText& text) {
  if (uint16_t fault = TakeFault(DosOp::Open); fault != DosOk) return SetResult(fault);
  CloseBeforeReuse(text);
  FinishOpen(text, dosinternal::OpenExisting(text.File.Name, OpenMode::Read, false, text.File),
             false);
}

void RewriteText(DosText& text) {
  if (uint16_t fault = TakeFault(DosOp::Create); fault != DosOk) return SetResult(fault);
  CloseBeforeReuse(text);
  FinishOpen(text, dosinternal::CreateHostFile(text.File.Name, false, text.File), true);
}

void AppendText(DosText& text) {
  if (uint16_t fault = TakeFault(DosOp::Open); fault != DosOk) return SetResult(fault);
  CloseBeforeReuse(text);
  uint16_t code = dosinternal::OpenExisting(text.File.Name, OpenMode::ReadWrite, false, text.File);
  FinishOpen(text, code, true);
  if (code != DosOk) return;

  // Find the first Ctrl-Z within the last 128 bytes; writing starts there.
  int32_t size = FileSize(text.File);
  int32_t start = size > AppendSearchLength ? size - AppendSearchLength : 0;
  char tail[AppendSearchLength];
  ssize_t got = pread(text.File.Handle, tail, static_cast<size_t>(size - start), start);
  int32_t position = size;
  if (got < 0) {
    code = dosinternal::DosCodeOfErrno(errno);
  } else {
    for (ssize_t i = 0; i < got; ++i) {
      if (tail[i] == EndOfTextMark) {
        position = start + static_cast<int32_t>(i);
        break;
      }
    }
    if (lseek(text.File.Handle, position, SEEK_SET) < 0) code = dosinternal::DosCodeOfErrno(errno);
  }
  if (code != DosOk) {
    dosinternal::ReleaseFile(text.File, true);
    ForgetContents(text);
    return SetResult(code);
  }
  if (position < size) text.AppendCut = position;
}

void ReadLine(DosText& text, std::string& line, size_t capacity) {
  line.clear();
  if (!MayTransfer(text, false, DosOp::Read)) return;
  for (;;) {
    int c = PeekChar(text);
    if (c < 0) return;  // end of the text, or a failure left pending
    ++text.BufferPos;
    if (c == CarriageReturn) {
      if (PeekChar(text) == LineFeed) ++text.BufferPos;
      return;
    }
    if (line.size() < capacity) line += static_cast<char>(c);
  }
}

void WriteText(DosText& text, std::string_view chars) {
  Append(text, chars);
}

void WriteLineEnd(DosText& text) {
  Append(text, "\r\n");
}

bool EndOfText(DosText& text) {
  if (ResultPending()) return true;
  if (!IsOpen(text)) {
    SetResult(DosFileNotOpen);
    return true;
  }
  if (text.Output) {
    SetResult(DosNotOpenForInput);
    return true;
  }
  return PeekChar(text) < 0;
}

void CloseText(DosText& text) {
  if (!IsOpen(text)) return SetResult(DosFileNotOpen);
  if (uint16_t fault = TakeFault(DosOp::Close); fault != DosOk) {
    dosinternal::ReleaseFile(text.File, true);
    ForgetContents(text);
    return SetResult(fault);
  }
  uint16_t flushed = text.Output ? Flush(text) : DosOk;
  uint16_t closed = dosinternal::ReleaseFile(text.File, false);
  ForgetContents(text);
  SetResult(flushed != DosOk ? flushed : closed);
}

}  // namespace platform
