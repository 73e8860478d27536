#pragma once
#include <windows.h>
#include <objidl.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "plugin/QP_Def.h"

// A host of the Quorvi plugin interface: loads a plugin library, creates
// instances, answers their calls and records every one. It reaches the plugin
// only through the binary interface (the export, the tables and the records).
// Note requests and voice ends are queued and played back on Pump(), as a
// host's audio engine would on its next cycle.

struct THostCall {
  enum TKind { Dispatch, ParamEdited, ShowHintText, VoiceEnded, ControllerOut, Reserved };
  TKind Kind;
  QPInt Tag;
  QPInt A = 0, B = 0, C = 0;  // opcode/index/value, or index/value, or voice tag/flag
  std::string Text;
};

class TPluginLibrary {
public:
  TPluginLibrary() = default;
  ~TPluginLibrary();
  TPluginLibrary(const TPluginLibrary&) = delete;
  TPluginLibrary& operator=(const TPluginLibrary&) = delete;

  // Loads by full path; on failure Error() says why.
  bool Load(const std::wstring& Path);
  void Unload();
  bool Loaded() const { return FModule != nullptr; }
  TCreatePlugInstance Entry() const { return FEntry; }
  const std::string& Error() const { return FError; }

private:
  HMODULE FModule = nullptr;
  TCreatePlugInstance FEntry = nullptr;
  std::string FError;
};

// The folder of the running executable, with a trailing backslash.
std::wstring ExecutableFolder();

class TVelmoraHost {
public:
  TVelmoraHost();
  ~TVelmoraHost();
  TVelmoraHost(const TVelmoraHost&) = delete;
  TVelmoraHost& operator=(const TVelmoraHost&) = delete;

  // --- Plugin library and instances ---
  bool LoadPlugin(const std::wstring& Path);
  TPluginLibrary& Library() { return FLibrary; }
  // Creates an instance with a fresh tag (or the given one); nullptr on failure.
  TPlugObject* CreateInstance(QPInt Tag = 0);
  void DestroyInstance(TPlugObject* Plug);
  // Takes on an instance made without the library (in-process tests); the host
  // then plays its note requests. Forget it before destroying it elsewhere.
  void AdoptInstance(TPlugObject* Plug) { FInstances[Plug->HostTag] = Plug; }
  void ForgetInstance(TPlugObject* Plug) { FInstances.erase(Plug->HostTag); }
  TPlugObject* InstanceByTag(QPInt Tag) const;
  THostObject* Object() { return &FObject.Base; }

  // --- Answers to the plugin's opcodes ---
  void SetAnswer(QPInt Opcode, QPInt Value) { FAnswers[Opcode] = Value; }
  void SetHostText(const std::string& Text) { FHostText = Text; }
  void SetMenuEntries(QPInt ParamIndex, std::vector<std::pair<std::string, QPInt>> Entries);
  void SetAppWindow(HWND Window) { FObject.Base.AppWindow = reinterpret_cast<uintptr_t>(Window); }

  // --- Calls the plugin made ---
  const std::vector<THostCall>& Calls() const { return FCalls; }
  void ClearCalls() { FCalls.clear(); }
  void SetRecording(bool Value) { FRecording = Value; }
  std::function<void(QPInt Tag, QPInt Index, QPInt Value)> OnControllerOut;
  std::function<void(QPInt VoiceTag, QPInt Flag)> OnVoiceEnded;

  // --- Playing ---
  // Plays a note on an instance at once; answers the voice handle or NoVoice.
  uintptr_t NoteOn(TPlugObject* Plug, int32_t Note, float Level, QPInt VoiceTag = 0);
  // Releases the newest sounding voice of that note; the free follows on Pump().
  bool NoteOff(TPlugObject* Plug, int32_t Note);
  // Plays queued note requests and frees released voices.
  void Pump();
  size_t SoundingVoices() const { return FVoices.size(); }
  // Level the host gives a MIDI velocity.
  static float LevelOfVelocity(int32_t Velocity) { return Velocity / 127.0f; }

  // --- Saved state ---
  std::vector<uint8_t> SaveState(TPlugObject* Plug);
  void LoadState(TPlugObject* Plug, const std::vector<uint8_t>& Bytes);

  // --- Convenience calls through the plugin's table ---
  static QPInt Dispatch(TPlugObject* Plug, QPInt Opcode, QPInt Index = 0, QPInt Value = 0);
  static QPInt ParamOp(TPlugObject* Plug, QPInt Index, QPInt Value, QPInt Flags);
  static void Tick(TPlugObject* Plug);
  static void SetTempo(TPlugObject* Plug, float Bpm);
  static void SetTickResolution(TPlugObject* Plug, int32_t TicksPerBeat);
  static std::string QueryName(TPlugObject* Plug, QPInt Section, QPInt Index);

private:
  struct THostImpl {
    THostObject Base;
    TVelmoraHost* Owner;
  };
  struct TVoice {
    TPlugObject* Plug;
    uintptr_t Handle;
    int32_t Note;
    bool Released;
  };
  struct TNoteRequest {
    QPInt Tag;
    bool On;
    int32_t Note;
    int32_t Velocity;
  };

  static TVelmoraHost* Of(THostObject* Self) { return reinterpret_cast<THostImpl*>(Self)->Owner; }
  static QPInt QP_STDCALL DoDispatch(THostObject* Self, QPInt Tag, QPInt Opcode, QPInt Index, QPInt Value);
  static void QP_STDCALL DoParamEdited(THostObject* Self, QPInt Tag, QPInt Index, QPInt Value);
  static void QP_STDCALL DoShowHintText(THostObject* Self, QPInt Tag, const char* Text);
  static void QP_STDCALL DoVoiceEnded(THostObject* Self, QPInt VoiceTag, QPInt Flag);
  static void QP_STDCALL DoControllerOut(THostObject* Self, QPInt Tag, QPInt Index, QPInt Value);
  void Record(THostCall Call);

  static const THostOps Ops;
  THostImpl FObject{};
  TPluginLibrary FLibrary;
  std::map<QPInt, TPlugObject*> FInstances;
  QPInt FNextTag = 1;
  QPInt FNextVoiceTag = 1;
  std::map<QPInt, QPInt> FAnswers;
  std::string FHostText = "Velmora";
  std::map<QPInt, std::vector<std::pair<std::string, QPInt>>> FMenuEntries;
  std::vector<TParamMenuEntry> FMenuRecords;
  std::vector<THostCall> FCalls;
  bool FRecording = true;
  std::map<QPInt, TVoice> FVoices;  // by voice tag
  std::deque<TNoteRequest> FRequests;
  std::vector<QPInt> FToFree;
};

// Memory the process has committed for itself, in bytes.
uint64_t ProcessPrivateBytes();
