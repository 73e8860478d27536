#pragma once
#include <cstdint>

#include "plugin/QP_NativePlug.h"
#include "util/Rounding.h"

// The editor keyboard's keys and layer, as the engine and the saved state see
// them. A layer narrower than the keys gives the key range; none is stored as
// 0..256.
struct TKeyboardLayer {
  int32_t MinKey = 0;
  int32_t MaxKey = 131;
  int32_t LayerMinKey = 0;
  int32_t LayerMaxKey = 256;
  int32_t MiddleNote = 60;

  bool HasLayer() const { return MinKey < LayerMinKey || LayerMaxKey < MaxKey; }
  // Index 0 sets the low end, 1 the high end; each is clamped to the keys.
  void SetLayerKey(int32_t Index, int32_t Key);
};

// What the engine moves in its editor, without change events. The editor
// form implements it; tests and the host-less engine may leave it unset.
class TSynthEditorView {
public:
  virtual ~TSynthEditorView() = default;
  virtual void ShowCurrentKey(int32_t Key, int32_t Value65536) = 0;
  virtual void ShowParam(int32_t Index, int32_t Value) = 0;
  // The value the parameter's control starts with; false when it has none.
  virtual bool ParamControlValue(int32_t Index, int32_t& Value) = 0;
  virtual void ParamRange(int32_t Index, int32_t& Min, int32_t& Max) = 0;
  // The editor's keyboard; the engine keeps its own while there is none.
  virtual TKeyboardLayer* Keyboard() { return nullptr; }
  // The "Note off value" check box (with its click handling) and slider.
  virtual void ShowAutoRelease(bool Value) {}
  virtual void ShowNoteOffValue(int32_t Value65536) {}
};

// The key-to-controller engine: a value for each of 132 keys, voices played
// by the host, and two outputs ("Note", "Velocity") that glide towards their
// targets on every host tick.
class TTestPlug : public TQuorviPlugBase {
public:
  static constexpr int32_t KeyCount = 132;
  static constexpr int32_t ParamMin = 0;
  static constexpr int32_t ParamMax = 256;
  static constexpr int32_t ParamDefault = 32;

  struct TOutput {
    float Current;
    float Target;
  };

  TTestPlug(THostObject* AHost, QPInt Tag);
  ~TTestPlug() override;

  // --- Host operations ---
  QPInt QP_STDCALL PlugDispatch(QPInt Opcode, QPInt Index, QPInt Value) override;
  void QP_STDCALL StreamState(IStream* Stream, QPInt Save) override;
  void QP_STDCALL QueryName(QPInt Section, QPInt Index, QPInt Value, char* Buffer) override;
  QPInt QP_STDCALL HostEvent(QPInt Kind, QPInt Value, QPInt Flags) override;
  QPInt QP_STDCALL ParamOp(QPInt Index, QPInt Value, QPInt Flags) override;
  uintptr_t QP_STDCALL StartVoice(TVoiceParams* Params, QPInt VoiceTag) override;
  void QP_STDCALL ReleaseVoice(uintptr_t Handle) override;
  void QP_STDCALL FreeVoice(uintptr_t Handle) override;
  void QP_STDCALL Tick() override;

  // --- Key map ---
  void SetKeyRange(int32_t Low, int32_t High);
  void SetCurrentKey(int32_t Key);
  void AutoMap(int32_t Mode);
  static int32_t WhiteKeyIndex(int32_t Key);

  // --- Outputs and parameters ---
  void ResetOutputs();
  void UpdateCoefficients();
  static double SmoothingTime(int32_t V);
  static float VelocityCurve(float Level);
  void SetAutoRelease(bool Value) { AutoRelease = Value; }

  void SetEditorView(TSynthEditorView* View) { FView = View; }
  TKeyboardLayer& Keyboard() { return FView && FView->Keyboard() ? *FView->Keyboard() : FKeyboard; }
  // The editor's layer-change handling: the key range and the current key follow the keyboard.
  void KeyboardLayerChanged();

  // --- Saved state ---
  static constexpr int32_t StateVersion = 2;
  void SaveState(IStream* Stream);
  void LoadState(IStream* Stream);

  // The engine's fields; the editor and the saved state write them directly.
  // What Tick reads comes first.
  TOutput Outputs[2] = {};
  float AttackCoef = 0;
  float ReleaseCoef = 0;
  float KeyValues[KeyCount] = {};
  float NoteOffValue = 0;  // right after KeyValues, as if it were key 132
  int32_t CurrentKey = 60;
  int32_t RangeLow = 48;
  int32_t RangeHigh = 71;
  bool AutoRelease = false;
  int32_t ParamValue[2] = {ParamDefault, ParamDefault};
  int32_t TickResolution = 0;
  float Tempo = 0;
  TQuickList Voices{true};  // TVoiceRecord*, in the order they were started

private:
  QPInt OwnDispatch(QPInt Opcode, QPInt Index, QPInt Value);
  TVoiceRecord* FindVoice(uintptr_t Handle) const;
  void AimAtVoice(const TVoiceRecord* Voice);
  // One smoothing step; answers whether the output moved (and must be reported).
  bool StepOutput(int32_t Index);
  TSynthEditorView* FView = nullptr;
  TKeyboardLayer FKeyboard;
};

// The unset engine value, -1 (bits 0xBF800000).
constexpr float UnsetValue = -1.0f;
bool IsUnset(float Value);
// An output value as the host receives it: Round(Value x 65536), within 0..65536.
inline int32_t ControllerValue(float Value) {
  // Exact: a single times 2^16 always fits a double.
  const double x = static_cast<double>(Value) * 65536.0;
  if (!(x > 0.0)) return 0;  // NaN too
  if (x >= 65536.0) return 65536;
  return RoundHalfEvenInRange(x);
}

extern const TQuorviPlugInfo QuorviPlugInfo;
