#pragma once
#include <cstdint>

// Keeps the handle the host answered to its path-manager opcode. The plugin
// uses nothing of it; it is held for the instance's life as the host expects.
class TPathManagerWrapper {
public:
  explicit TPathManagerWrapper(int32_t Handle) : FHandle(Handle) {}
  TPathManagerWrapper(const TPathManagerWrapper&) = delete;
  TPathManagerWrapper& operator=(const TPathManagerWrapper&) = delete;
  int32_t Handle() const { return FHandle; }

private:
  int32_t FHandle = 0;
};
