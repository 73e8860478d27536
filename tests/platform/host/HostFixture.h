#pragma once
#include <gtest/gtest.h>

#include "platform/host/HostCore.h"

// A host with the real QuorviPlug.dll from the test's own folder loaded.
class HostFixture : public ::testing::Test {
protected:
  void SetUp() override;
  TPlugObject* Create(QPInt Tag = 0);
  // Only the calls of one kind, in order.
  std::vector<THostCall> CallsOf(THostCall::TKind Kind) const;
  // The ControllerOut calls of one instance as (index, value).
  std::vector<std::pair<QPInt, QPInt>> Outputs(QPInt Tag) const;

  TVelmoraHost Host;
};
