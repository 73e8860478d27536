/*
 * Checks the binary contract between host and plugin: the calls made during creation, the raw
 * layout of an instance, the information record, and the answers to known and unknown requests.
 * The tests create an instance, clear the host's call record where creation would disturb the
 * count, make their calls, and read the answers, the record or the bytes. The last test makes its
 * own hosts, because it loads and unloads the library several times in one process.
 */
#include <cstring>

#include "HostFixture.h"

namespace {

using Boundary = HostFixture;

TEST_F(Boundary, GreetingOrderDuringCreation) {
  TPlugObject* p = Create(77);
  std::vector<QPInt> opcodes;
  for (const THostCall& c : CallsOf(THostCall::Dispatch)) {
    EXPECT_EQ(c.Tag, 77);
    opcodes.push_back(c.A);
  }
  // Comparing the whole list catches a missing, an extra and a reordered call. As an ASSERT it
  // also proves the list is not empty before back() is used.
  ASSERT_EQ(opcodes, (std::vector<QPInt>{13, 46, 71, 29, 23}));
  EXPECT_EQ(CallsOf(THostCall::Dispatch).back().C, 4478854);
  Host.DestroyInstance(p);
}

TEST_F(Boundary, RawPrefixBytes) {
  // A main window other than 0 is answered so that the zeros expected below cannot simply be that
  // answer stored.
  Host.SetAnswer(hoMainWindow, 0x1234);
  TPlugObject* p = Create(5);
  const uint8_t* raw = reinterpret_cast<const uint8_t*>(p);
  // Copying four bytes avoids alignment and aliasing trouble. The comparisons with addresses below
  // hold where a pointer is 32 bits wide.
  auto word = [&](int off) {
    uint32_t w;
    std::memcpy(&w, raw + off, 4);
    return w;
  };
  EXPECT_EQ(word(4), 5u);
  EXPECT_EQ(word(8), reinterpret_cast<uintptr_t>(p->Info));
  EXPECT_NE(word(8), 0u);
  EXPECT_EQ(word(12), 0u) << "no editor window before opcode 0";
  // Bytes 16 to 147 must be zero up to the host's object pointer, which stands at 148.
  for (int off = 16; off < 148; ++off) EXPECT_EQ(raw[off], 0) << "byte " << off;
  EXPECT_EQ(word(148), reinterpret_cast<uintptr_t>(Host.Object()));
  EXPECT_NE(word(0), 0u) << "operation table";
  Host.DestroyInstance(p);
}

TEST_F(Boundary, InformationRecordAndSharing) {
  TPlugObject* a = Create();
  TPlugObject* b = Create();
  const TQuorviPlugInfo* info = a->Info;
  EXPECT_EQ(info, b->Info) << "one record for all instances";
  EXPECT_EQ(info->Version, 1);
  EXPECT_STREQ(info->FullName, "Quorvi Keybridge");
  EXPECT_STREQ(info->BriefName, "Kbridge");
  EXPECT_EQ(info->Flags, 0x600460);
  EXPECT_EQ(info->ParamCount, 2);
  EXPECT_EQ(info->Reserved20, 0);
  EXPECT_EQ(info->ControllerCount, 2);
  EXPECT_EQ(info->Reserved28, 0);
  for (QPInt w : info->Reserved) EXPECT_EQ(w, 0);
  Host.DestroyInstance(a);
  Host.DestroyInstance(b);
}

TEST_F(Boundary, QueryNameBySection) {
  TPlugObject* p = Create();
  struct Case { QPInt section, index; const char* name; };
  const Case cases[] = {
      {0, 0, "^b^aSmoothing envelope attack time"},
      {0, 1, "^b^aSmoothing envelope release time"},
      {7, 0, "Note"},
      {7, 1, "Velocity"},
  };
  for (const Case& c : cases) EXPECT_EQ(TVelmoraHost::QueryName(p, c.section, c.index), c.name);
  // Other sections and indices outside 0..1 leave the buffer as it was.
  for (auto [section, index] : {std::pair{3, 0}, std::pair{1, 0}, std::pair{0, 2}, std::pair{7, -1}}) {
    char buffer[48];
    // With the buffer filled beforehand, even a lone terminating zero written by the plugin would
    // show.
    std::memset(buffer, 'x', sizeof buffer);
    p->Ops->QueryName(p, section, index, 0, buffer);
    for (char ch : buffer) ASSERT_EQ(ch, 'x') << "section " << section << " index " << index;
  }
  Host.DestroyInstance(p);
}

TEST_F(Boundary, DispatcherAnswers) {
  TPlugObject* p = Create();
  Host.ClearCalls();
  struct Case { QPInt opcode, index, value, answer; };
  const Case cases[] = {
      {33, 0, 0, 3880753}, {33, 1, 0, 0}, {999, 0, 0, 0}, {-1, 5, 5, 0}, {23, 10, 1, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(TVelmoraHost::Dispatch(p, c.opcode, c.index, c.value), c.answer) << "opcode " << c.opcode;
  // None of these requests, known or unknown, may lead to a call back into the host.
  EXPECT_TRUE(Host.Calls().empty());
  Host.DestroyInstance(p);
}

TEST_F(Boundary, ParamOpAboveLastParameterReturnsValueAndChangesNothing) {
  TPlugObject* p = Create();
  Host.ClearCalls();
  // Index 2 is the first one past the two parameters. The flags vary between setting, getting and
  // showing a hint, and the two gets after the loop prove that neither stored value moved from 32.
  for (QPInt flags : {0x01, 0x02, 0x04, 0x10, 0x20, 0x37})
    EXPECT_EQ(TVelmoraHost::ParamOp(p, 2, 12345, flags), 12345);
  EXPECT_EQ(TVelmoraHost::ParamOp(p, 0, 0, ParamGet), 32);
  EXPECT_EQ(TVelmoraHost::ParamOp(p, 1, 0, ParamGet), 32);
  EXPECT_TRUE(Host.Calls().empty());
  Host.DestroyInstance(p);
}

TEST_F(Boundary, AbsentEntriesAnswerZeroAndKeepTheStack) {
  TPlugObject* p = Create();
  const TPlugAbsent absent[] = {p->Ops->RenderEffect, p->Ops->RenderGenerator, p->Ops->RenderVoice,
                                p->Ops->Absent16[0],  p->Ops->Absent16[1],     p->Ops->Absent16[2],
                                p->Ops->Absent16[3],  p->Ops->Absent16[4]};
  for (TPlugAbsent f : absent) {
    ASSERT_NE(f, nullptr);
    // volatile makes the compiler store guard and read it again after the call, so that an entry
    // which disturbs the caller's stack can show.
    volatile int guard = 0x5A5A;
    EXPECT_EQ(f(p, 1, 2), 0);
    EXPECT_EQ(guard, 0x5A5A);
  }
  p->Ops->IdleHook(p);
  EXPECT_EQ(p->Ops->VoiceEvent(p, 0, 1, 2, 3), 0);
  Host.DestroyInstance(p);
}

TEST_F(Boundary, HintReachesHostAsUtf8) {
  TPlugObject* p = Create(9);
  Host.ClearCalls();
  EXPECT_EQ(TVelmoraHost::ParamOp(p, 0, 256, ParamSet | ParamHint), 256);
  auto hints = CallsOf(THostCall::ShowHintText);
  ASSERT_EQ(hints.size(), 1u);
  EXPECT_EQ(hints[0].Tag, 9);
  EXPECT_EQ(hints[0].Text, "1000ms");
  Host.DestroyInstance(p);
}

TEST_F(Boundary, TwoHundredInstancesLeaveMemoryFlat) {
  // Warm up allocator pools and one-time start-up first.
  for (int i = 0; i < 50; ++i) Host.DestroyInstance(Create());
  // The host's own call record would otherwise grow with each creation and be measured as the
  // plugin's memory.
  Host.SetRecording(false);
  const uint64_t before = ProcessPrivateBytes();
  // If the measurement answered 0 both times, the last check would pass without having measured
  // anything.
  ASSERT_GT(before, 0u);
  for (int round = 0; round < 5; ++round) {
    std::vector<TPlugObject*> live;
    for (int i = 0; i < 200; ++i) live.push_back(Create());
    for (TPlugObject* p : live) Host.DestroyInstance(p);
  }
  const uint64_t after = ProcessPrivateBytes();
  // The rounds create 5 x 200 = 1000 instances, so the margin of 262144 bytes is used up by a
  // steady loss of about 262 bytes per instance.
  EXPECT_LT(after, before + 256 * 1024) << "grew by " << (after - before) << " bytes";
}

}  // namespace

namespace {

TEST(Library, UnloadsAndLoadsAgain) {
  for (int round = 0; round < 3; ++round) {
    TVelmoraHost host;
    ASSERT_TRUE(host.LoadPlugin(ExecutableFolder() + L"QuorviPlug.dll")) << host.Library().Error();
    // The instances run code from the DLL, so each must be destroyed before Unload. Later rounds
    // show that the library can start afresh after its shut-down.
    std::vector<TPlugObject*> live;
    for (int i = 0; i < 3; ++i) live.push_back(host.CreateInstance());
    for (TPlugObject* p : live) {
      ASSERT_NE(p, nullptr);
      TVelmoraHost::Tick(p);
      host.DestroyInstance(p);
    }
    host.Library().Unload();  // unit shut-down runs here
    EXPECT_EQ(GetModuleHandleW(L"QuorviPlug.dll"), nullptr) << "round " << round;
    // The libraries it loaded go with it: nothing of the plugin stays in the host.
    EXPECT_EQ(GetModuleHandleW(L"ZavezOvovUdeva.dll"), nullptr) << "round " << round;
    EXPECT_EQ(GetModuleHandleW(L"dir_izer2.dll"), nullptr) << "round " << round;
  }
}

}  // namespace
