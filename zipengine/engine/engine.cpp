#include "zipengine/engine.h"

#include "zipengine/archive.h"
#include "zipengine/archive_status.h"
#include "zipengine/callbacks.h"
#include "zipengine/options.h"

namespace zipengine {

Engine::~Engine() {
  CloseArchive(*this);
}

void InitEngine(Engine& engine) {
  CloseArchive(engine);
  engine.StatusWord = StatusOk;
  engine.OptionWord = NoOptions;
  engine.Callbacks = CallbackSlots{};
  engine.OutputPrefix.clear();
  engine.DiscardOutput = false;
  engine.Archive = OpenArchiveState{};
  engine.List = nullptr;
  engine.Current = nullptr;
  engine.Decoders.clear();
  engine.Output = CallbackSlot<OutputProc>{};
  engine.Password.reset();
  engine.Spans.clear();
  engine.Overlapped = nullptr;
  engine.PpmdMemoryLimitMiB = DefaultPpmdMemoryLimitMiB;
  engine.MemberThreads = 1;
}

Status ArchiveStatus(const Engine& engine) {
  return engine.StatusWord;
}
void SetArchiveStatus(Engine& engine, Status status) {
  engine.StatusWord = status;
}

Options ExtractOptions(const Engine& engine) {
  return engine.OptionWord;
}
void SetExtractOptions(Engine& engine, Options options) {
  engine.OptionWord = options;
}
bool OptionSet(const Engine& engine, Options mask) {
  return (engine.OptionWord & mask) == mask;
}

void SetOnConfirm(Engine& engine, ConfirmProc proc, void* context) {
  engine.Callbacks.OnConfirm = {proc, context};
}
void SetOnComment(Engine& engine, CommentProc proc, void* context) {
  engine.Callbacks.OnComment = {proc, context};
}
void SetOnShowName(Engine& engine, ShowNameProc proc, void* context) {
  engine.Callbacks.OnShowName = {proc, context};
}
void SetOnExtracted(Engine& engine, ExtractedProc proc, void* context) {
  engine.Callbacks.OnExtracted = {proc, context};
}
void SetOnProgress(Engine& engine, ProgressProc proc, void* context) {
  engine.Callbacks.OnProgress = {proc, context};
}
void ClearCallbacks(Engine& engine) {
  engine.Callbacks = CallbackSlots{};
}

void RegisterDecoder(Engine& engine, uint16_t method, DecoderProc decoder) {
  for (RegisteredDecoder& known : engine.Decoders) {
    if (known.Method == method) {
      known.Decode = decoder;
      return;
    }
  }
  engine.Decoders.push_back({method, decoder});
}

void SetOutput(Engine& engine, OutputProc proc, void* context) {
  engine.Output = {proc, context};
}

void SetPassword(Engine& engine, std::optional<std::string> password) {
  engine.Password = std::move(password);
}

void SetMemberThreads(Engine& engine, unsigned threads) {
  engine.MemberThreads = threads == 0 ? 1 : threads;
}

}  // namespace zipengine
