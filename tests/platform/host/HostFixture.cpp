/*
 * Loads the real plugin into the fixture's host before each test and filters the host's call
 * record by kind or instance, keeping the calls in order.
 */
#include "HostFixture.h"

void HostFixture::SetUp() {
  ASSERT_TRUE(Host.LoadPlugin(ExecutableFolder() + L"QuorviPlug.dll")) << Host.Library().Error();
}

TPlugObject* HostFixture::Create(QPInt Tag) {
  TPlugObject* p = Host.CreateInstance(Tag);
  // ASSERT_NE would not compile here, since it needs a function returning void.
  EXPECT_NE(p, nullptr);
  return p;
}

std::vector<THostCall> HostFixture::CallsOf(THostCall::TKind Kind) const {
  std::vector<THostCall> out;
  for (const THostCall& c : Host.Calls())
    if (c.Kind == Kind) out.push_back(c);
  return out;
}

std::vector<std::pair<QPInt, QPInt>> HostFixture::Outputs(QPInt Tag) const {
  std::vector<std::pair<QPInt, QPInt>> out;
  for (const THostCall& c : Host.Calls())
    if (c.Kind == THostCall::ControllerOut && c.Tag == Tag) out.emplace_back(c.A, c.B);
  return out;
}
