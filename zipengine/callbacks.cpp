#include "zipengine/callbacks.h"

#include "zipengine/engine.h"

namespace zipengine {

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

}  // namespace zipengine
