#pragma once
#include <cstddef>
#include <cstdint>

// The binary boundary between a host and a plugin instance: the records and
// operation tables that cross it, in their exact 32-bit layouts. Everything
// is little-endian, every text NUL-terminated UTF-8. A host includes only this
// file; the plugin's classes are private.

#if defined(_WIN32) && !defined(_WIN64)
#define QP_STDCALL __attribute__((stdcall))
#define QP_LAYOUT_32 1
#else
#define QP_STDCALL
#define QP_LAYOUT_32 0
#endif

// Pointers travel as 32-bit words on the real target; the portable build keeps
// them native so that records can still be built and read in tests.
using QPInt = int32_t;

// --- Host object ---

struct THostObject;

using THostDispatch = QPInt(QP_STDCALL*)(THostObject* Self, QPInt Tag, QPInt Opcode, QPInt Index, QPInt Value);
using THostParamEdited = void(QP_STDCALL*)(THostObject* Self, QPInt Tag, QPInt Index, QPInt Value);
using THostShowHintText = void(QP_STDCALL*)(THostObject* Self, QPInt Tag, const char* Text);
using THostVoiceEnded = void(QP_STDCALL*)(THostObject* Self, QPInt VoiceTag, QPInt Flag);
using THostControllerOut = void(QP_STDCALL*)(THostObject* Self, QPInt Tag, QPInt Index, QPInt Value);
// Entries the plugin never calls: present in every host's table, arguments unknown.
using THostReserved = void*;

constexpr int HostOpCount = 20;

// The host's table; the plugin calls entries 1, 2, 3, 6 and 20 by position.
struct THostOps {
  THostDispatch HostDispatch;          // 1
  THostParamEdited ParamEdited;        // 2
  THostShowHintText ShowHintText;      // 3
  THostReserved Reserved4;             // 4
  THostReserved Reserved5;             // 5
  THostVoiceEnded VoiceEnded;          // 6
  THostReserved Reserved7[13];         // 7..19
  THostControllerOut ControllerOut;    // 20
};

// The host object as the plugin reads it.
struct THostObject {
  const THostOps* Ops;
  QPInt Reserved4;
  QPInt Reserved8;
  uintptr_t AppWindow;  // byte 12: the host's application window
};

// Opcodes the plugin sends with HostDispatch.
enum THostOpcode : QPInt {
  hoMenuEntryChosen = 0,
  hoGreeting = 13,
  hoParamMenuEntry = 18,
  hoNoteOn = 20,
  hoNoteOff = 21,
  hoReady = 23,
  hoHostText = 29,
  hoMainWindow = 46,
  hoIdle = 59,
  hoPathManager = 71,
};
constexpr QPInt HostReadyValue = 4478854;  // 0x445786, sent with hoReady

// A host entry of a parameter's menu (answer to hoParamMenuEntry).
struct TParamMenuEntry {
  const char* Text;
  QPInt Flags;  // bit 0 disabled, bit 1 checked
};
constexpr QPInt pmeDisabled = 1;
constexpr QPInt pmeChecked = 2;

// --- Plugin information ---

struct TQuorviPlugInfo {
  QPInt Version;         // 1
  const char* FullName;  // "Quorvi Keybridge"
  const char* BriefName; // "Kbridge"
  QPInt Flags;           // 0x600460
  QPInt ParamCount;      // 2
  QPInt Reserved20;
  QPInt ControllerCount; // 2
  QPInt Reserved28;
  QPInt Reserved[30];
};

// --- Records given to and made by the plugin ---

struct TVoiceParams {
  QPInt Reserved0;
  float Level;  // the note's level
  float Pitch;  // cents: note number x 100
};

// Made by StartVoice; its address is the voice handle the host holds.
struct TVoiceRecord {
  QPInt VoiceTag;
  float KeyValue;
  float VelocityValue;
};

// Opcode 35: the host's buffer of 24-bit pixels (B, G, R), rows of exactly
// 3 x width bytes, the bottom row first.
struct TEditorPreview {
  uint8_t* Pixels;
  QPInt MaxWidth;
  QPInt MaxHeight;
  QPInt Reserved12;
  QPInt DrawnWidth;   // 0 on entry
  QPInt DrawnHeight;
};

// --- Plugin object ---

struct TPlugObject;

using TPlugDestroy = void(QP_STDCALL*)(TPlugObject* Self);
using TPlugDispatch = QPInt(QP_STDCALL*)(TPlugObject* Self, QPInt Opcode, QPInt Index, QPInt Value);
using TPlugIdleHook = void(QP_STDCALL*)(TPlugObject* Self);
using TPlugStreamState = void(QP_STDCALL*)(TPlugObject* Self, void* Stream, QPInt Save);
using TPlugQueryName = void(QP_STDCALL*)(TPlugObject* Self, QPInt Section, QPInt Index, QPInt Value, char* Buffer);
using TPlugHostEvent = QPInt(QP_STDCALL*)(TPlugObject* Self, QPInt Kind, QPInt Value, QPInt Flags);
using TPlugParamOp = QPInt(QP_STDCALL*)(TPlugObject* Self, QPInt Index, QPInt Value, QPInt Flags);
using TPlugStartVoice = uintptr_t(QP_STDCALL*)(TPlugObject* Self, TVoiceParams* Params, QPInt VoiceTag);
using TPlugVoiceOp = void(QP_STDCALL*)(TPlugObject* Self, uintptr_t Handle);
using TPlugVoiceEvent = QPInt(QP_STDCALL*)(TPlugObject* Self, uintptr_t Handle, QPInt Kind, QPInt Value, QPInt Flags);
using TPlugTick = void(QP_STDCALL*)(TPlugObject* Self);
// Entries this plugin does not provide. Each takes the object and two words
// and answers 0; see TQuorviPlug for why that shape.
using TPlugAbsent = QPInt(QP_STDCALL*)(TPlugObject* Self, QPInt A, QPInt B);

constexpr int PlugOpCount = 20;

struct TPlugOps {
  TPlugDestroy DestroyPlug;          // 1
  TPlugDispatch PlugDispatch;        // 2
  TPlugIdleHook IdleHook;            // 3
  TPlugStreamState StreamState;      // 4
  TPlugQueryName QueryName;          // 5
  TPlugHostEvent HostEvent;          // 6
  TPlugParamOp ParamOp;              // 7
  TPlugAbsent RenderEffect;          // 8
  TPlugAbsent RenderGenerator;       // 9
  TPlugStartVoice StartVoice;        // 10
  TPlugVoiceOp ReleaseVoice;         // 11
  TPlugVoiceOp FreeVoice;            // 12
  TPlugVoiceEvent VoiceEvent;        // 13
  TPlugAbsent RenderVoice;           // 14
  TPlugTick Tick;                    // 15
  TPlugAbsent Absent16[5];           // 16..20
};

// The plugin object as the host reads it. The plugin's private fields follow
// from byte 152 on.
struct TPlugObject {
  const TPlugOps* Ops;           // 0
  QPInt HostTag;                 // 4
  const TQuorviPlugInfo* Info;   // 8
  uintptr_t EditorWindow;        // 12: 0 until opcode 0 arrives
  uint8_t Unused[132];           // 16..147, zero
  THostObject* Host;             // 148
};

// Opcodes the plugin answers with PlugDispatch.
enum TPlugOpcode : QPInt {
  poEditor = 0,
  poResetOutputs = 2,
  poTickResolution = 14,
  poAnimationInterval = 21,
  poMenuInput = 23,
  poBackgroundColor = 33,
  poEditorPreview = 35,
};

// ParamOp flags.
constexpr QPInt ParamSet = 0x01;
constexpr QPInt ParamGet = 0x02;
constexpr QPInt ParamHint = 0x04;
constexpr QPInt ParamShow = 0x10;
constexpr QPInt ParamNormalized = 0x20;

// QueryName sections.
constexpr QPInt qnParamName = 0;
constexpr QPInt qnOutputName = 7;

// HostEvent kinds.
constexpr QPInt heTempo = 0;

// Voice refused by StartVoice.
constexpr uintptr_t NoVoice = static_cast<uintptr_t>(-1);
// VoiceEnded flags.
constexpr QPInt veRefused = 0;
constexpr QPInt veReleased = -1;

// The entry point, exported by name.
using TCreatePlugInstance = TPlugObject*(QP_STDCALL*)(THostObject* Host, QPInt Tag);
#define QP_ENTRY_NAME "CreatePlugInstance"

#if QP_LAYOUT_32
static_assert(sizeof(THostOps) == 20 * 4);
static_assert(offsetof(THostOps, VoiceEnded) == 5 * 4 && offsetof(THostOps, ControllerOut) == 19 * 4);
static_assert(offsetof(THostObject, AppWindow) == 12);
static_assert(sizeof(TQuorviPlugInfo) == 152);
static_assert(offsetof(TQuorviPlugInfo, Flags) == 12 && offsetof(TQuorviPlugInfo, ControllerCount) == 24 &&
              offsetof(TQuorviPlugInfo, Reserved) == 32);
static_assert(sizeof(TVoiceParams) == 12 && offsetof(TVoiceParams, Level) == 4 && offsetof(TVoiceParams, Pitch) == 8);
static_assert(sizeof(TVoiceRecord) == 12);
static_assert(sizeof(TEditorPreview) == 24 && offsetof(TEditorPreview, DrawnWidth) == 16);
static_assert(sizeof(TParamMenuEntry) == 8);
static_assert(sizeof(TPlugOps) == 20 * 4 && offsetof(TPlugOps, Tick) == 14 * 4);
static_assert(sizeof(TPlugObject) == 152 && offsetof(TPlugObject, EditorWindow) == 12 &&
              offsetof(TPlugObject, Host) == 148);
#endif
