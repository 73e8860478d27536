/*
 * Turns the command line into one of three subcommands and carries out the one that prints a
 * plugin's details. RunVelmora strips the command name and passes the remaining arguments on;
 * OpenPlugin then resolves the plugin path, loads the library and creates an instance. The info
 * command reads the instance's record and the host's call log first, then queries names and values
 * through the plugin's table. The host object owns both library and instance, so it has to outlive
 * each use of the instance pointer.
 */
#include "platform/host/Commands.h"

#include <cstdio>
#include <cstring>

#include "platform/host/HostCore.h"
#include "util/Strings.h"

namespace {

void Usage() {
  std::printf(
      "usage: velmora <command> [options]\n"
      "  info [--plugin PATH]            load the plugin, print its record, greeting and names\n"
      "  play [song.mid] [options]       play a MIDI file (or the demo) into one instance\n"
      "  validate [--strictness N] [--seed S]   stress-test the plugin through its interface\n"
      "Run 'velmora <command> --help' for a command's options.\n");
}

// An opcode outside this list gives an empty string, so its row in the greeting still prints, just
// without a name.
const char* OpcodeName(QPInt Opcode) {
  switch (Opcode) {
    case hoGreeting: return "greeting";
    case hoMainWindow: return "main window";
    case hoPathManager: return "path manager";
    case hoHostText: return "host text";
    case hoReady: return "ready";
    case hoIdle: return "idle";
    default: return "";
  }
}

}  // namespace

std::wstring PluginPathFromArgs(const std::vector<std::string>& Args) {
  // Stopping one short of the end means a trailing --plugin with no value is ignored and the
  // default path is used. The first --plugin wins when several are given.
  for (size_t i = 0; i + 1 < Args.size(); ++i)
    if (Args[i] == "--plugin") {
      String p = Utf8ToUtf16(Args[i + 1]);
      return std::wstring(p.begin(), p.end());
    }
  return ExecutableFolder() + L"QuorviPlug.dll";
}

int RunVelmora(const std::vector<std::string>& Args) {
  if (Args.empty() || Args[0] == "--help" || Args[0] == "help") {
    Usage();
    // A missing command counts as a usage error and exits with 2, while a request for help exits
    // with 0.
    return Args.empty() ? 2 : 0;
  }
  std::vector<std::string> rest(Args.begin() + 1, Args.end());
  if (Args[0] == "info") return CommandInfo(rest);
  if (Args[0] == "play") return CommandPlay(rest);
  if (Args[0] == "validate") return CommandValidate(rest);
  std::fprintf(stderr, "velmora: unknown command '%s'\n", Args[0].c_str());
  Usage();
  return 2;
}

TPlugObject* OpenPlugin(TVelmoraHost& Host, const std::vector<std::string>& Args, const char* Command) {
  if (!Host.LoadPlugin(PluginPathFromArgs(Args))) {
    std::fprintf(stderr, "velmora %s: %s\n", Command, Host.Library().Error().c_str());
    return nullptr;
  }
  TPlugObject* plug = Host.CreateInstance();
  if (!plug) std::fprintf(stderr, "velmora %s: " QP_ENTRY_NAME " answered no instance\n", Command);
  return plug;
}

int CommandInfo(const std::vector<std::string>& Args) {
  TVelmoraHost host;
  TPlugObject* plug = OpenPlugin(host, Args, "info");
  if (!plug) return 1;
  const TQuorviPlugInfo* info = plug->Info;
  std::printf("Plugin information record\n");
  std::printf("  version           %d\n", info->Version);
  std::printf("  full name         %s\n", info->FullName ? info->FullName : "(none)");
  std::printf("  brief name        %s\n", info->BriefName ? info->BriefName : "(none)");
  std::printf("  flags             0x%X\n", static_cast<unsigned>(info->Flags));
  std::printf("  parameters        %d\n", info->ParamCount);
  std::printf("  controller outputs %d\n", info->ControllerCount);
  std::printf("Greeting (host calls during creation)\n");
  // This runs before the queries further down, so the log holds just what was recorded while the
  // instance was being created.
  for (const THostCall& c : host.Calls()) {
    if (c.Kind != THostCall::Dispatch) continue;
    std::printf("  opcode %-3d index %d value %-8d %s\n", c.A, c.B, c.C, OpcodeName(c.A));
  }
  std::printf("Parameters\n");
  for (QPInt i = 0; i < info->ParamCount; ++i)
    std::printf("  %d  %-40s value %d\n", i, TVelmoraHost::QueryName(plug, qnParamName, i).c_str(),
                TVelmoraHost::ParamOp(plug, i, 0, ParamGet));
  std::printf("Controller outputs\n");
  for (QPInt i = 0; i < info->ControllerCount; ++i)
    std::printf("  %d  %s\n", i, TVelmoraHost::QueryName(plug, qnOutputName, i).c_str());
  std::printf("Editor background colour %d\n", TVelmoraHost::Dispatch(plug, poBackgroundColor, 0, 0));
  host.DestroyInstance(plug);
  return 0;
}
