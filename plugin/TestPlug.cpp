#include "plugin/TestPlug.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <new>

#include "toolkit/QuickTimers.h"
#include "util/Rounding.h"
#include "util/X87Precision.h"

const TQuorviPlugInfo QuorviPlugInfo = {
    1, "Quorvi Keybridge", "Kbridge", 0x600460, 2, 0, 2, 0, {},
};

namespace {

// ln(0.01): the share of a glide left after its smoothing time.
const double LnOnePercent = std::log(0.01);

// Level x 10 is capped here; the curve reaches 1 at this point.
const float VelocityCap = std::bit_cast<float>(0x41A468D2u);  // 20.551182

const char* const ParamNames[2] = {"^b^aSmoothing envelope attack time", "^b^aSmoothing envelope release time"};
const char* const OutputNames[2] = {"Note", "Velocity"};

}  // namespace

bool IsUnset(float Value) { return std::bit_cast<uint32_t>(Value) == 0xBF800000u; }

// --- Construction ---

TTestPlug::TTestPlug(THostObject* AHost, QPInt Tag) : TQuorviPlugBase(AHost, Tag) {
  PlugInfo = &QuorviPlugInfo;
  Outputs[0] = Outputs[1] = TOutput{UnsetValue, UnsetValue};
  SetKeyRange(48, 71);
  CurrentKey = 60;
  AutoMap(1);
  for (int32_t i = 0; i < 2; ++i) {
    int32_t v;
    if (FView && FView->ParamControlValue(i, v)) ParamValue[i] = v;
  }
  for (int32_t i = 0; i < PlugInfo->ParamCount; ++i) ParamOp(i, ParamOp(i, 0, ParamGet), ParamSet + ParamShow);
  HostDispatch(hoReady, 0, HostReadyValue);
}

TTestPlug::~TTestPlug() {
  // The host frees its voices first; whatever it left goes with the instance.
  for (int32_t i = 0; i < Voices.Count(); ++i) delete static_cast<TVoiceRecord*>(Voices[i]);
  Voices.SetCount(0);
}

// --- Key map ---

int32_t TTestPlug::WhiteKeyIndex(int32_t Key) {
  static const int32_t Table[12] = {0, 0, 1, 1, 2, 3, 3, 4, 4, 5, 5, 6};
  // Floor division keeps the numbering consecutive below key 0 as well.
  int32_t octave = Key >= 0 ? Key / 12 : -((11 - Key) / 12);
  return octave * 7 + Table[Key - octave * 12];
}

void TTestPlug::SetKeyRange(int32_t Low, int32_t High) {
  RangeLow = Low;
  RangeHigh = High;
}

void TTestPlug::SetCurrentKey(int32_t Key) {
  if (Key == CurrentKey) return;
  CurrentKey = Key;
  if (FView && Key >= 0 && Key < KeyCount) FView->ShowCurrentKey(Key, ControllerValue(KeyValues[Key]));
}

void TTestPlug::AutoMap(int32_t Mode) {
  const bool whiteOnly = (Mode & 1) != 0;
  const bool interpolate = Mode >= 2;
  double L = RangeLow, H = RangeHigh;
  if (whiteOnly) {
    L = WhiteKeyIndex(RangeLow);
    H = WhiteKeyIndex(RangeHigh);
  }
  // A range without extent (one key, or a white key and its black neighbour
  // with white keys only) stays flat at its start value instead of dividing by 0.
  double slope = H != L ? 1.0 / (H - L) : 0.0;
  double start = 0.0;
  auto keyValue = [&](int32_t k) { return k >= 0 && k < KeyCount ? double(KeyValues[k]) : 0.0; };
  if (interpolate) {
    start = keyValue(RangeLow);
    slope = (keyValue(RangeHigh) - start) * slope;
  }
  double last = 0.0;
  for (int32_t k = 0; k < KeyCount; ++k) {
    if (k >= RangeLow && k <= RangeHigh) {
      double x = whiteOnly ? WhiteKeyIndex(k) : k;
      last = (x - L) * slope + start;
      KeyValues[k] = static_cast<float>(last);
    }
    if (!interpolate) KeyValues[k] = static_cast<float>(last);
  }
  int32_t key = CurrentKey;
  CurrentKey = key - 1;
  SetCurrentKey(key);
}

// --- Voices ---

float TTestPlug::VelocityCurve(float Level) {
  float v = static_cast<float>(Level * 10.0f);
  // A negative or NaN level is a silent note; infinity is capped below.
  if (!(v >= 0.0f)) v = 0.0f;
  if (v > VelocityCap) v = VelocityCap;
  return static_cast<float>(std::log(double(v) + 1.0) / std::log(double(VelocityCap) + 1.0));
}

TVoiceRecord* TTestPlug::FindVoice(uintptr_t Handle) const {
  // Only handles this instance gave out are ever dereferenced.
  int32_t i = Voices.IndexOf(reinterpret_cast<void*>(Handle));
  return i >= 0 ? static_cast<TVoiceRecord*>(Voices[i]) : nullptr;
}

void TTestPlug::AimAtVoice(const TVoiceRecord* Voice) {
  Outputs[0].Target = Voice->KeyValue;
  Outputs[1].Target = Voice->VelocityValue;
}

uintptr_t QP_STDCALL TTestPlug::StartVoice(TVoiceParams* Params, QPInt VoiceTag) {
  return BoundaryCall<uintptr_t>(NoVoice, [&]() -> uintptr_t {
    double pitch = Params ? double(Params->Pitch) : NAN;
    bool playable = !std::isnan(pitch);
    int32_t note = 0;
    if (playable) {
      double n = pitch / 100.0;
      if (n > 1e6) n = 1e6;  // far above any key, and still an integer
      note = RoundHalfEven(n);
      if (note < 0) note = 0;
      playable = note >= RangeLow && note <= RangeHigh && note < KeyCount;
    }
    if (!playable) {
      HostVoiceEnded(VoiceTag, veRefused);
      return NoVoice;
    }
    auto* voice = new TVoiceRecord{VoiceTag, KeyValues[note], VelocityCurve(Params->Level)};
    AimAtVoice(voice);
    Voices.Add(voice);
    return reinterpret_cast<uintptr_t>(voice);
  });
}

void QP_STDCALL TTestPlug::ReleaseVoice(uintptr_t Handle) {
  BoundaryCall([&] {
    if (TVoiceRecord* voice = FindVoice(Handle)) HostVoiceEnded(voice->VoiceTag, veReleased);
  });
}

void QP_STDCALL TTestPlug::FreeVoice(uintptr_t Handle) {
  BoundaryCall([&] {
    TVoiceRecord* voice = FindVoice(Handle);
    if (!voice) return;
    Voices.Delete(Voices.IndexOf(voice));
    delete voice;
    if (Voices.Count() > 0)
      AimAtVoice(static_cast<TVoiceRecord*>(Voices[Voices.Count() - 1]));
    else if (AutoRelease)
      Outputs[0].Target = NoteOffValue;
  });
}

// --- Outputs ---

bool TTestPlug::StepOutput(int32_t Index) {
  TOutput& o = Outputs[Index];
  if (o.Current == o.Target || IsUnset(o.Target)) return false;
  if (IsUnset(o.Current)) {
    o.Current = o.Target;
  } else {
    const float k = o.Current < o.Target ? AttackCoef : ReleaseCoef;
    const long double target = o.Target;
    float next = static_cast<float>(target + (static_cast<long double>(o.Current) - target) * k);
    // Near the target the step can round back to where it was; then the
    // glide is over, and ends exactly on the target.
    if (next == o.Current) next = o.Target;
    o.Current = next;
  }
  return true;
}

void QP_STDCALL TTestPlug::Tick() {
  BoundaryCall([&] {
    // Both steps before either report: the two computations overlap, and the
    // host still hears output 0 before output 1.
    bool moved0, moved1;
    {
      // The host's own control word is back before it is called.
      const TExtendedPrecision extended;
      moved0 = StepOutput(0);
      moved1 = StepOutput(1);
    }
    if (moved0) HostControllerOut(0, ControllerValue(Outputs[0].Current));
    if (moved1) HostControllerOut(1, ControllerValue(Outputs[1].Current));
  });
}

void TTestPlug::ResetOutputs() {
  Outputs[0].Current = UnsetValue;
  Outputs[1].Current = UnsetValue;
  Outputs[0].Target = AutoRelease ? NoteOffValue : UnsetValue;
  Outputs[1].Target = UnsetValue;
}

// --- Parameters ---

double TTestPlug::SmoothingTime(int32_t V) {
  const float s = static_cast<float>(V * (1.0f / 256.0f));
  const float g = static_cast<float>(std::exp(std::log(11.0) * s) - 1.0);
  return 0.1 * g;
}

void TTestPlug::UpdateCoefficients() {
  const double tA = SmoothingTime(ParamValue[0]);
  const double tR = SmoothingTime(ParamValue[1]);
  const double ticksPerMinute = double(TickResolution) * double(Tempo);
  // Until the host has told both its tick resolution and its tempo, outputs jump.
  if (!(ticksPerMinute > 0.0) || !std::isfinite(ticksPerMinute)) {
    AttackCoef = ReleaseCoef = 0.0f;
    return;
  }
  const double d = LnOnePercent * 60.0 / ticksPerMinute;
  auto coefficient = [d](double t) { return t > 0.0 ? static_cast<float>(std::exp(d / t)) : 0.0f; };
  AttackCoef = coefficient(tA);
  ReleaseCoef = coefficient(tR);
}

QPInt QP_STDCALL TTestPlug::ParamOp(QPInt Index, QPInt Value, QPInt Flags) {
  return BoundaryCall<QPInt>(Value, [&]() -> QPInt {
    if (Index < 0 || Index >= 2) return Value;
    if (Flags & ParamNormalized) {
      int32_t lo = ParamMin, hi = ParamMax;
      if (FView) FView->ParamRange(Index, lo, hi);
      Value = lo + RoundHalfEven(double(Value) / 65536.0 * (double(hi) - double(lo)));
    }
    if (Flags & ParamSet) {
      ParamValue[Index] = Value;
      UpdateCoefficients();
    } else if (Flags & ParamGet) {
      Value = ParamValue[Index];
    }
    if ((Flags & ParamShow) && FView) FView->ShowParam(Index, Value);
    if (Flags & ParamHint) {
      ShowHint(IntToStr(RoundHalfEven(SmoothingTime(ParamValue[Index]) * 1000.0)) + u"ms");
    }
    return Value;
  });
}

QPInt QP_STDCALL TTestPlug::HostEvent(QPInt Kind, QPInt Value, QPInt Flags) {
  BoundaryCall([&] {
    if (Kind != heTempo) return;
    Tempo = std::bit_cast<float>(Value);
    UpdateCoefficients();
  });
  return 0;
}

void QP_STDCALL TTestPlug::QueryName(QPInt Section, QPInt Index, QPInt Value, char* Buffer) {
  BoundaryCall([&] {
    if (!Buffer || Index < 0 || Index > 1) return;
    const char* name = nullptr;
    if (Section == qnParamName) name = ParamNames[Index];
    if (Section == qnOutputName) name = OutputNames[Index];
    if (name) std::memcpy(Buffer, name, std::strlen(name) + 1);
  });
}

// --- Dispatcher ---

QPInt QP_STDCALL TTestPlug::PlugDispatch(QPInt Opcode, QPInt Index, QPInt Value) {
  return BoundaryCall<QPInt>(0, [&]() -> QPInt {
    QPInt result = BaseDispatch(Opcode, Index, Value);
    if (result != 0) return result;
    return OwnDispatch(Opcode, Index, Value);
  });
}

QPInt TTestPlug::OwnDispatch(QPInt Opcode, QPInt Index, QPInt Value) {
  switch (Opcode) {
    case poResetOutputs:
      ResetOutputs();
      return 0;
    case poTickResolution: {
      const auto* record = reinterpret_cast<const int32_t*>(static_cast<uintptr_t>(static_cast<uint32_t>(Value)));
      if (!record) return 0;
      TickResolution = record[2];
      UpdateCoefficients();
      return 0;
    }
    case poAnimationInterval:
      SetAnimationInterval(Value);
      return 0;
    case poBackgroundColor:
      return Index == 0 ? 3880753 : 0;
    default:
      return 0;
  }
}

// --- Keyboard layer ---

void TKeyboardLayer::SetLayerKey(int32_t Index, int32_t Key) {
  Key = Key < MinKey ? MinKey : (Key > MaxKey ? MaxKey : Key);
  (Index == 0 ? LayerMinKey : LayerMaxKey) = Key;
  if (!HasLayer()) {
    LayerMinKey = 0;
    LayerMaxKey = 256;
  }
}

void TTestPlug::KeyboardLayerChanged() {
  const TKeyboardLayer& kb = Keyboard();
  if (kb.HasLayer())
    SetKeyRange(kb.LayerMinKey, kb.LayerMaxKey);
  else
    SetKeyRange(kb.MinKey, kb.MaxKey);
  SetCurrentKey(kb.MiddleNote);
}

// --- Saved state ---
//
// Version 2, 553 bytes, little-endian, one Write per field:
//   0 version | 4 attack | 8 release | 12 KeyValues[132] | 540 layer min
//   544 layer max | 548 NoteOffValue | 552 AutoRelease (byte)
// Version 1 lacks the release value (549 bytes); version 0 also has only 120
// keys (501 bytes).

namespace {

// Reads one field. Only a field that arrived whole is taken: a short stream
// leaves the rest of the fields, and this one, as they were.
template <typename T>
bool ReadField(IStream* Stream, T& Field) {
  T value;
  ULONG got = 0;
  if (FAILED(Stream->Read(&value, sizeof(T), &got)) || got != sizeof(T)) return false;
  Field = value;
  return true;
}

bool ReadBytes(IStream* Stream, void* Dest, ULONG Size) {
  ULONG got = 0;
  return SUCCEEDED(Stream->Read(Dest, Size, &got)) && got == Size;
}

template <typename T>
void WriteField(IStream* Stream, const T& Field) {
  Stream->Write(&Field, sizeof(T), nullptr);
}

// A value that is not a number would never let a glide end.
float FiniteOrZero(float V) { return std::isfinite(V) ? V : 0.0f; }

}  // namespace

void TTestPlug::SaveState(IStream* Stream) {
  const TKeyboardLayer& kb = Keyboard();
  WriteField(Stream, StateVersion);
  WriteField(Stream, ParamValue[0]);
  WriteField(Stream, ParamValue[1]);
  Stream->Write(KeyValues, sizeof KeyValues, nullptr);
  WriteField(Stream, kb.LayerMinKey);
  WriteField(Stream, kb.LayerMaxKey);
  WriteField(Stream, NoteOffValue);
  const uint8_t autoRelease = AutoRelease ? 1 : 0;
  WriteField(Stream, autoRelease);
}

void TTestPlug::LoadState(IStream* Stream) {
  int32_t version = 0;
  if (!ReadField(Stream, version) || version < 0) return;  // nothing of ours
  if (version > StateVersion) version = StateVersion;

  bool whole = ReadField(Stream, ParamValue[0]);
  if (whole && version >= 2) whole = ReadField(Stream, ParamValue[1]);
  if (whole) {
    float keys[KeyCount];
    std::memcpy(keys, KeyValues, sizeof keys);
    const int32_t stored = version >= 1 ? KeyCount : 120;
    whole = ReadBytes(Stream, keys, stored * sizeof(float));
    if (whole) {
      for (int32_t k = stored; k < KeyCount; ++k) keys[k] = keys[stored - 1];
      for (int32_t k = 0; k < KeyCount; ++k) KeyValues[k] = FiniteOrZero(keys[k]);
    }
  }
  TKeyboardLayer& kb = Keyboard();
  int32_t layerMin = kb.LayerMinKey, layerMax = kb.LayerMaxKey;
  if (whole) whole = ReadField(Stream, layerMin) && ReadField(Stream, layerMax);
  if (whole && ReadField(Stream, NoteOffValue)) {
    NoteOffValue = FiniteOrZero(NoteOffValue);
    uint8_t autoRelease;
    if (ReadField(Stream, autoRelease)) AutoRelease = autoRelease != 0;
  }
  if (version < 2) ParamValue[1] = ParamValue[0];

  // Refresh the editor and the engine.
  kb.SetLayerKey(0, layerMin);
  kb.SetLayerKey(1, layerMax);
  KeyboardLayerChanged();
  if (FView) {
    FView->ShowAutoRelease(AutoRelease);
    FView->ShowNoteOffValue(ControllerValue(NoteOffValue));
  }
  const int32_t key = CurrentKey;
  CurrentKey = key - 1;
  SetCurrentKey(key);
  for (int32_t i = 0; i < PlugInfo->ParamCount; ++i) ParamOp(i, ParamOp(i, 0, ParamGet), ParamSet + ParamShow);
}

void QP_STDCALL TTestPlug::StreamState(IStream* Stream, QPInt Save) {
  BoundaryCall([&] {
    if (!Stream) return;
    if (Save)
      SaveState(Stream);
    else
      LoadState(Stream);
  });
}
