// DOS text files: lines end at CR (CR LF counting once, a lone LF being an
// ordinary character), a Ctrl-Z ends the text, and writes are held in a
// buffer until it fills or the file closes.
#include <unistd.h>

#include <cerrno>

#include "platform/dos.h"
#include "platform/dos_internal.h"

namespace platform {

using dosinternal::Ok;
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
// of the file or a Ctrl-Z), -2 after a read failure, whose code goes to
// failure.
int PeekChar(DosText& text, DosCode& failure) {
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
      failure = dosinternal::DosCodeOfErrno(errno);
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
DosCode Flush(DosText& text) {
  if (text.Buffer.empty()) return Ok;
  DosCode code = Ok;
  if (text.AppendCut >= 0) {
    if (ftruncate(text.File.Handle, text.AppendCut) != 0) code = dosinternal::DosCodeOfErrno(errno);
    text.AppendCut = -1;
  }
  if (code == Ok) {
    size_t written = 0;
    code = dosinternal::WriteAll(text.File.Handle, text.Buffer.data(), text.Buffer.size(), written);
  }
  text.Buffer.clear();
  return code;
}

// The common checks of a text read or write: 0 when it may go on.
DosCode MayTransfer(dosinternal::FaultSeam& faults, const DosText& text, bool output, DosOp op) {
  if (!IsOpen(text)) return DosCode::FileNotOpen;
  if (text.Output != output) return output ? DosCode::NotOpenForOutput : DosCode::NotOpenForInput;
  return TakeFault(faults, op);
}

DosCode Append(dosinternal::FaultSeam& faults, DosText& text, std::string_view chars) {
  if (const DosCode code = MayTransfer(faults, text, true, DosOp::Write); code != Ok) return code;
  text.Buffer.append(chars);
  if (text.Buffer.size() >= TextBufferSize) return Flush(text);
  return Ok;
}

// Closes an open text quietly before it is opened again or forgotten; the
// held bytes are still written. The code of the last failure, as DOS keeps.
DosCode CloseBeforeReuse(dosinternal::DosState& state, DosText& text) {
  if (!IsOpen(text)) return Ok;
  const DosCode flushed = text.Output ? Flush(text) : Ok;
  const DosCode released = dosinternal::ReleaseFile(state, text.File, false);
  ForgetContents(text);
  return released != Ok ? released : flushed;
}

// Opens for reading or writing; the file is left closed when it fails. The
// open's code, else that of closing what was open before.
DosCode FinishOpen(DosText& text, DosCode closed, DosCode opened, bool output) {
  ForgetContents(text);
  if (opened != Ok) return opened;
  text.Output = output;
  return closed;
}

}  // namespace

DosCode DosServices::AssignText(DosText& text, std::string_view path) {
  const DosCode closed = CloseBeforeReuse(*state_, text);
  ForgetContents(text);
  // Nothing is open any more: the record's file has nothing to close.
  const DosCode assigned = Assign(text.File, path);
  return closed != Ok ? closed : assigned;
}

DosCode DosServices::ResetText(DosText& text) {
  if (const DosCode fault = TakeFault(state_->Faults, DosOp::Open); fault != Ok) return fault;
  const DosCode closed = CloseBeforeReuse(*state_, text);
  const DosCode opened =
      dosinternal::OpenExisting(*state_, text.File.Name, OpenMode::Read, false, text.File);
  return FinishOpen(text, closed, opened, false);
}

DosCode DosServices::RewriteText(DosText& text) {
  if (const DosCode fault = TakeFault(state_->Faults, DosOp::Create); fault != Ok) return fault;
  const DosCode closed = CloseBeforeReuse(*state_, text);
  const DosCode opened = dosinternal::CreateHostFile(*state_, text.File.Name, false, text.File);
  return FinishOpen(text, closed, opened, true);
}

DosCode DosServices::AppendText(DosText& text) {
  if (const DosCode fault = TakeFault(state_->Faults, DosOp::Open); fault != Ok) return fault;
  const DosCode closed = CloseBeforeReuse(*state_, text);
  const DosCode opened =
      dosinternal::OpenExisting(*state_, text.File.Name, OpenMode::ReadWrite, false, text.File);
  const DosCode code = FinishOpen(text, closed, opened, true);
  if (opened != Ok) return code;

  // Find the first Ctrl-Z within the last 128 bytes; writing starts there.
  uint32_t fileSize = 0;
  DosCode found = FileSize(text.File, fileSize);
  const int32_t size = fileSize > INT32_MAX ? INT32_MAX : static_cast<int32_t>(fileSize);
  const int32_t start = size > AppendSearchLength ? size - AppendSearchLength : 0;
  char tail[AppendSearchLength];
  int32_t position = size;
  if (found == Ok) {
    const ssize_t got = pread(text.File.Handle, tail, static_cast<size_t>(size - start), start);
    if (got < 0) {
      found = dosinternal::DosCodeOfErrno(errno);
    } else {
      for (ssize_t i = 0; i < got; ++i) {
        if (tail[i] == EndOfTextMark) {
          position = start + static_cast<int32_t>(i);
          break;
        }
      }
      if (lseek(text.File.Handle, position, SEEK_SET) < 0)
        found = dosinternal::DosCodeOfErrno(errno);
    }
  }
  if (found != Ok) {
    // The search's failure is the code; the file, just opened, holds nothing
    // of ours to lose.
    [[maybe_unused]] const DosCode released = dosinternal::ReleaseFile(*state_, text.File, true);
    ForgetContents(text);
    return found;
  }
  if (position < size) text.AppendCut = position;
  return code;
}

DosCode DosServices::ReadLine(DosText& text, std::string& line, size_t capacity) {
  line.clear();
  if (const DosCode code = MayTransfer(state_->Faults, text, false, DosOp::Read); code != Ok)
    return code;
  DosCode failure = Ok;
  for (;;) {
    const int c = PeekChar(text, failure);
    if (c < 0) return failure;  // the end of the text, or a failure
    ++text.BufferPos;
    if (c == CarriageReturn) {
      if (PeekChar(text, failure) == LineFeed) ++text.BufferPos;
      return failure;
    }
    if (line.size() < capacity) line += static_cast<char>(c);
  }
}

DosCode DosServices::WriteText(DosText& text, std::string_view chars) {
  return Append(state_->Faults, text, chars);
}

DosCode DosServices::WriteLineEnd(DosText& text) {
  return Append(state_->Faults, text, "\r\n");
}

DosCode DosServices::EndOfText(DosText& text, bool& atEnd) {
  atEnd = true;
  if (!IsOpen(text)) return DosCode::FileNotOpen;
  if (text.Output) return DosCode::NotOpenForInput;
  DosCode failure = Ok;
  atEnd = PeekChar(text, failure) < 0;
  return failure;
}

DosCode DosServices::CloseText(DosText& text) {
  if (!IsOpen(text)) return DosCode::FileNotOpen;
  if (const DosCode fault = TakeFault(state_->Faults, DosOp::Close); fault != Ok) {
    // The fault's code stands for whatever the release would say.
    [[maybe_unused]] const DosCode released = dosinternal::ReleaseFile(*state_, text.File, true);
    ForgetContents(text);
    return fault;
  }
  const DosCode flushed = text.Output ? Flush(text) : Ok;
  const DosCode closed = dosinternal::ReleaseFile(*state_, text.File, false);
  ForgetContents(text);
  return flushed != Ok ? flushed : closed;
}

}  // namespace platform
