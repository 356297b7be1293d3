/*
 * Resets an engine and stores the client's decoders, output and password for later extractions to
 * read.
 */
#include "zipengine/engine.h"

#include "zipengine/archive.h"

namespace zipengine {

Engine::~Engine() {
  CloseArchive(*this);
}

void InitEngine(Engine& engine) {
  // Must precede the reset of Archive below, which would forget an open file.
  CloseArchive(engine);
  engine.Status = 0;
  engine.Options = 0;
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
}

void RegisterDecoder(Engine& engine, uint16_t method, DecoderProc decoder) {
  // One entry per method: registering again replaces the decoder, and null withdraws it.
  for (RegisteredDecoder& known : engine.Decoders) {
    if (known.Method == method) {
      known.Decode = decoder;
      return;
    }
  }
  engine.Decoders.push_back({method, decoder});
}

// A non-null proc overrides DiscardOutput.
void SetOutput(Engine& engine, OutputProc proc, void* context) {
  engine.Output = {proc, context};
}

// With nullopt, encrypted members are refused with StatusEncrypted.
void SetPassword(Engine& engine, std::optional<std::string> password) {
  engine.Password = std::move(password);
}

}  // namespace zipengine
