// Heap blocks of a fixed size that is given again when the block is released.
// A request that cannot be met yields no block; it never ends the program.
#pragma once

#include <cstdint>

namespace zipengine {

// Obtains a block of size bytes; false (and block == nullptr) when none is
// available.
bool AllocBlock(void*& block, uint16_t size);
// Gives a block back and sets it to nullptr; does nothing for nullptr.
void FreeBlock(void*& block, uint16_t size);

// Typed forms, for the engine's own records and tables.
template <typename T>
bool AllocBlock(T*& block, uint16_t size) {
  void* raw = nullptr;
  const bool ok = AllocBlock(raw, size);
  block = static_cast<T*>(raw);
  return ok;
}
template <typename T>
void FreeBlock(T*& block, uint16_t size) {
  void* raw = block;
  FreeBlock(raw, size);
  block = nullptr;
}

// Installs the policy under which a failed request yields no block. Part of
// the engine's start-up; also resets the test hooks (alloc_hooks.h).
void InstallAllocPolicy();

}  // namespace zipengine
