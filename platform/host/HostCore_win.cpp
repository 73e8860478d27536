/*
 * Plays the host's side of the plugin interface: it loads the library, hands each new instance a
 * host object, and answers and logs the calls that come back through that object's table. Note
 * requests and released voices are only queued inside those callbacks; Pump carries them out
 * later, so it must be called regularly for them to take effect. The voice map, keyed by voice
 * tag, ties together starting, releasing, freeing and instance teardown. Instances run code from
 * the loaded library, so they must be destroyed before it is unloaded.
 */
#include "platform/host/HostCore.h"

#include <psapi.h>

#include <bit>
#include <cstring>

#include "util/Strings.h"

// --- TPluginLibrary ---

TPluginLibrary::~TPluginLibrary() { Unload(); }

// Any library loaded earlier is released first, even if the new load then fails. The error text is
// set on failure and not cleared on success, so read it only after a false result.
bool TPluginLibrary::Load(const std::wstring& Path) {
  Unload();
  // The plugin's own folder first for its dependencies, never the current one.
  FModule = LoadLibraryExW(Path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (!FModule) {
    FError = "cannot load " + Utf16ToUtf8(std::u16string(Path.begin(), Path.end())) + " (error " +
             std::to_string(GetLastError()) + ")";
    return false;
  }
  FEntry = reinterpret_cast<TCreatePlugInstance>(reinterpret_cast<void*>(GetProcAddress(FModule, QP_ENTRY_NAME)));
  if (!FEntry) {
    FError = "the library exports no " QP_ENTRY_NAME;
    // Drops the module again, so Loaded() doesn't report true for a library that has no entry
    // point.
    Unload();
    return false;
  }
  return true;
}

void TPluginLibrary::Unload() {
  if (FModule) FreeLibrary(FModule);
  FModule = nullptr;
  FEntry = nullptr;
}

std::wstring ExecutableFolder() {
  wchar_t path[MAX_PATH * 2];
  DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH * 2);
  std::wstring p(path, n);
  size_t slash = p.find_last_of(L"\\/");
  // Keeping the slash lets callers append a file name directly. Without any slash the result is
  // empty, and an appended name stays relative.
  return slash == std::wstring::npos ? std::wstring() : p.substr(0, slash + 1);
}

uint64_t ProcessPrivateBytes() {
  PROCESS_MEMORY_COUNTERS_EX pmc{};
  // The size field tells Windows that the extended structure was passed, which is the one that
  // carries PrivateUsage.
  pmc.cb = sizeof pmc;
  if (!GetProcessMemoryInfo(GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&pmc), sizeof pmc))
    return 0;
  // Some systems leave the private count empty; the commit charge is the same figure there.
  return pmc.PrivateUsage ? pmc.PrivateUsage : pmc.PagefileUsage;
}

// --- The host's table ---

namespace {
// Entries no plugin of this kind calls: present, inert.
QPInt QP_STDCALL ReservedEntry(THostObject*) { return 0; }
}  // namespace

#define QV_RESERVED reinterpret_cast<THostReserved>(&ReservedEntry)
// Entries are matched by position, so their order must follow THostOps exactly. Unused slots still
// point at a real function instead of null.
const THostOps TVelmoraHost::Ops = {
    &TVelmoraHost::DoDispatch,
    &TVelmoraHost::DoParamEdited,
    &TVelmoraHost::DoShowHintText,
    QV_RESERVED,
    QV_RESERVED,
    &TVelmoraHost::DoVoiceEnded,
    {QV_RESERVED, QV_RESERVED, QV_RESERVED, QV_RESERVED, QV_RESERVED, QV_RESERVED, QV_RESERVED, QV_RESERVED,
     QV_RESERVED, QV_RESERVED, QV_RESERVED, QV_RESERVED, QV_RESERVED},
    &TVelmoraHost::DoControllerOut,
};
#undef QV_RESERVED

TVelmoraHost::TVelmoraHost() {
  // The plugin receives only the address of Base. Because Base is the first member of THostImpl,
  // Of() can cast that pointer back and reach Owner.
  FObject.Base.Ops = &Ops;
  FObject.Owner = this;
  FAnswers[hoMainWindow] = 0;
  FAnswers[hoPathManager] = 0x7100;
}

// Runs before the library member is destroyed, so the plugin's code is still loaded for these
// calls. The loop ends because DestroyInstance erases the entry, which relies on HostTag matching
// the map key.
TVelmoraHost::~TVelmoraHost() {
  while (!FInstances.empty()) DestroyInstance(FInstances.begin()->second);
}

bool TVelmoraHost::LoadPlugin(const std::wstring& Path) { return FLibrary.Load(Path); }

TPlugObject* TVelmoraHost::CreateInstance(QPInt Tag) {
  if (!FLibrary.Entry()) return nullptr;
  // Tag 0 asks for a fresh one, skipping tags already taken by explicit choice or adoption.
  if (Tag == 0) {
    while (FInstances.count(FNextTag)) ++FNextTag;
    Tag = FNextTag++;
  }
  // The plugin can call back during this call, before the map knows the instance. Note requests
  // made then wait in the queue and are matched to the instance on the next Pump.
  TPlugObject* plug = FLibrary.Entry()(Object(), Tag);
  if (plug) FInstances[Tag] = plug;
  return plug;
}

void TVelmoraHost::DestroyInstance(TPlugObject* Plug) {
  if (!Plug) return;
  // A host frees an instance's voices before destroying it.
  for (auto it = FVoices.begin(); it != FVoices.end();) {
    if (it->second.Plug == Plug) {
      Plug->Ops->FreeVoice(Plug, it->second.Handle);
      it = FVoices.erase(it);
    } else {
      ++it;
    }
  }
  // Left in the queue, these requests could reach a later instance that was given the same tag.
  std::erase_if(FRequests, [&](const TNoteRequest& r) { return r.Tag == Plug->HostTag; });
  FInstances.erase(Plug->HostTag);
  // Comes last because the steps above still read HostTag from the instance.
  Plug->Ops->DestroyPlug(Plug);
}

TPlugObject* TVelmoraHost::InstanceByTag(QPInt Tag) const {
  auto it = FInstances.find(Tag);
  return it == FInstances.end() ? nullptr : it->second;
}

void TVelmoraHost::SetMenuEntries(QPInt ParamIndex, std::vector<std::pair<std::string, QPInt>> Entries) {
  // Replaces the whole list, so text pointers handed out earlier for this parameter's entries are
  // no longer valid.
  FMenuEntries[ParamIndex] = std::move(Entries);
}

void TVelmoraHost::Record(THostCall Call) {
  if (FRecording) FCalls.push_back(std::move(Call));
}

// --- What the plugin calls ---

QPInt QP_STDCALL TVelmoraHost::DoDispatch(THostObject* Self, QPInt Tag, QPInt Opcode, QPInt Index, QPInt Value) {
  TVelmoraHost* h = Of(Self);
  h->Record({THostCall::Dispatch, Tag, Opcode, Index, Value, {}});
  switch (Opcode) {
    case hoHostText:
      // The answer is the address of the host's own string, usable until SetHostText changes it.
      return static_cast<QPInt>(reinterpret_cast<uintptr_t>(h->FHostText.c_str()));
    case hoParamMenuEntry: {
      auto it = h->FMenuEntries.find(Index);
      // An unknown parameter or an index past the end answers 0. With two entries, values 0 and 1
      // get a record and value 2 gets 0.
      if (it == h->FMenuEntries.end() || Value < 0 || size_t(Value) >= it->second.size()) return 0;
      // One record array serves all parameters, so a later request may overwrite or move a record
      // returned earlier.
      h->FMenuRecords.resize(it->second.size());
      h->FMenuRecords[Value] = TParamMenuEntry{it->second[Value].first.c_str(), it->second[Value].second};
      return static_cast<QPInt>(reinterpret_cast<uintptr_t>(&h->FMenuRecords[Value]));
    }
    case hoNoteOn:
    case hoNoteOff:
      // Index carries the note and Value the velocity. Queuing avoids calling into the plugin
      // while it is still inside its own call.
      h->FRequests.push_back({Tag, Opcode == hoNoteOn, Index, Value});
      return 0;
    default: {
      auto it = h->FAnswers.find(Opcode);
      return it == h->FAnswers.end() ? 0 : it->second;
    }
  }
}

void QP_STDCALL TVelmoraHost::DoParamEdited(THostObject* Self, QPInt Tag, QPInt Index, QPInt Value) {
  Of(Self)->Record({THostCall::ParamEdited, Tag, Index, Value, 0, {}});
}

void QP_STDCALL TVelmoraHost::DoShowHintText(THostObject* Self, QPInt Tag, const char* Text) {
  // The text is copied into the log, so the plugin's buffer need not outlive the call; null is
  // logged as empty.
  Of(Self)->Record({THostCall::ShowHintText, Tag, 0, 0, 0, Text ? Text : ""});
}

void QP_STDCALL TVelmoraHost::DoVoiceEnded(THostObject* Self, QPInt VoiceTag, QPInt Flag) {
  TVelmoraHost* h = Of(Self);
  h->Record({THostCall::VoiceEnded, 0, VoiceTag, Flag, 0, {}});
  if (h->OnVoiceEnded) h->OnVoiceEnded(VoiceTag, Flag);
  // Only tags still in the voice map are queued, and the actual free waits for Pump because the
  // plugin is in the middle of this call.
  if (Flag == veReleased && h->FVoices.count(VoiceTag)) h->FToFree.push_back(VoiceTag);
}

void QP_STDCALL TVelmoraHost::DoControllerOut(THostObject* Self, QPInt Tag, QPInt Index, QPInt Value) {
  TVelmoraHost* h = Of(Self);
  h->Record({THostCall::ControllerOut, Tag, Index, Value, 0, {}});
  if (h->OnControllerOut) h->OnControllerOut(Tag, Index, Value);
}

// --- Playing ---

uintptr_t TVelmoraHost::NoteOn(TPlugObject* Plug, int32_t Note, float Level, QPInt VoiceTag) {
  if (!Plug) return NoVoice;
  // Automatic tags rise with each note, which is what lets NoteOff take the highest tag as the
  // newest voice.
  if (VoiceTag == 0) VoiceTag = FNextVoiceTag++;
  TVoiceParams params{0, Level, static_cast<float>(Note * 100)};
  uintptr_t handle = Plug->Ops->StartVoice(Plug, &params, VoiceTag);
  // A refused note leaves no entry, so nothing will later be released or freed for it.
  if (handle != NoVoice) FVoices[VoiceTag] = TVoice{Plug, handle, Note, false};
  return handle;
}

bool TVelmoraHost::NoteOff(TPlugObject* Plug, int32_t Note) {
  // The newest sounding voice of the note: highest voice tag.
  for (auto it = FVoices.rbegin(); it != FVoices.rend(); ++it) {
    TVoice& v = it->second;
    if (v.Plug == Plug && v.Note == Note && !v.Released) {
      // The entry stays in the map until it is freed, so this flag makes a second note-off for the
      // same key pick the next older voice.
      v.Released = true;
      Plug->Ops->ReleaseVoice(Plug, v.Handle);
      return true;
    }
  }
  return false;
}

void TVelmoraHost::Pump() {
  std::vector<QPInt> toFree;
  // Working on a swapped-out list leaves voice ends reported during this call for the next Pump.
  toFree.swap(FToFree);
  for (QPInt tag : toFree) {
    auto it = FVoices.find(tag);
    // The voice may already be gone, through a duplicate report or because its instance was
    // destroyed.
    if (it == FVoices.end()) continue;
    TVoice v = it->second;
    // Removed before the plugin is called, so an end reported from inside FreeVoice can't queue
    // the same voice again.
    FVoices.erase(it);
    v.Plug->Ops->FreeVoice(v.Plug, v.Handle);
  }
  // Requests added while this loop runs are served in the same call. Those whose instance no
  // longer exists are dropped.
  while (!FRequests.empty()) {
    TNoteRequest r = FRequests.front();
    FRequests.pop_front();
    TPlugObject* plug = InstanceByTag(r.Tag);
    if (!plug) continue;
    if (r.On)
      NoteOn(plug, r.Note, LevelOfVelocity(r.Velocity));
    else
      NoteOff(plug, r.Note);
  }
}

// --- Saved state ---

std::vector<uint8_t> TVelmoraHost::SaveState(TPlugObject* Plug) {
  std::vector<uint8_t> bytes;
  IStream* stream = nullptr;
  if (FAILED(CreateStreamOnHGlobal(nullptr, TRUE, &stream))) return bytes;
  // The last argument picks the direction: 1 saves, 0 loads.
  Plug->Ops->StreamState(Plug, stream, 1);
  STATSTG st{};
  HGLOBAL mem = nullptr;
  if (SUCCEEDED(stream->Stat(&st, STATFLAG_NONAME)) && SUCCEEDED(GetHGlobalFromStream(stream, &mem))) {
    // The length comes from the stream, since the memory block behind it can be larger than the
    // data written.
    size_t n = static_cast<size_t>(st.cbSize.QuadPart);
    if (void* p = GlobalLock(mem)) {
      bytes.assign(static_cast<uint8_t*>(p), static_cast<uint8_t*>(p) + n);
      GlobalUnlock(mem);
    }
  }
  // Releasing the stream also frees its memory, so the bytes must have been copied by now.
  stream->Release();
  return bytes;
}

void TVelmoraHost::LoadState(TPlugObject* Plug, const std::vector<uint8_t>& Bytes) {
  IStream* stream = nullptr;
  if (FAILED(CreateStreamOnHGlobal(nullptr, TRUE, &stream))) return;
  if (!Bytes.empty()) stream->Write(Bytes.data(), static_cast<ULONG>(Bytes.size()), nullptr);
  LARGE_INTEGER zero{};
  // Writing leaves the position at the end; without the rewind the plugin would find nothing to
  // read.
  stream->Seek(zero, STREAM_SEEK_SET, nullptr);
  Plug->Ops->StreamState(Plug, stream, 0);
  stream->Release();
}

// --- Calls through the plugin's table ---

QPInt TVelmoraHost::Dispatch(TPlugObject* Plug, QPInt Opcode, QPInt Index, QPInt Value) {
  return Plug->Ops->PlugDispatch(Plug, Opcode, Index, Value);
}

QPInt TVelmoraHost::ParamOp(TPlugObject* Plug, QPInt Index, QPInt Value, QPInt Flags) {
  return Plug->Ops->ParamOp(Plug, Index, Value, Flags);
}

void TVelmoraHost::Tick(TPlugObject* Plug) { Plug->Ops->Tick(Plug); }

void TVelmoraHost::SetTempo(TPlugObject* Plug, float Bpm) {
  // The tempo travels as the float's raw bits, not as a rounded integer: 120.0 is sent as
  // 0x42F00000.
  Plug->Ops->HostEvent(Plug, heTempo, std::bit_cast<QPInt>(Bpm), 0);
}

// The record is static per thread, so its address stays valid after the call, but the next call on
// the same thread overwrites it.
void TVelmoraHost::SetTickResolution(TPlugObject* Plug, int32_t TicksPerBeat) {
  // The host's timing record: the resolution is its third field.
  static thread_local QPInt record[4];
  record[0] = 0;
  record[1] = 0;
  record[2] = TicksPerBeat;
  record[3] = 0;
  Plug->Ops->PlugDispatch(Plug, poTickResolution, 0, static_cast<QPInt>(reinterpret_cast<uintptr_t>(record)));
}

std::string TVelmoraHost::QueryName(TPlugObject* Plug, QPInt Section, QPInt Index) {
  char buffer[256];
  std::memset(buffer, 0, sizeof buffer);
  Plug->Ops->QueryName(Plug, Section, Index, 0, buffer);
  // Forces an end to the text even if the plugin fills the whole buffer, so at most 255 characters
  // come back. A plugin that writes nothing yields an empty name.
  buffer[sizeof buffer - 1] = 0;
  return buffer;
}
