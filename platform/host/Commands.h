#pragma once
#include <string>
#include <vector>

class TVelmoraHost;
struct TPlugObject;

// The subcommands of velmora.exe; each answers the process's exit status.
int RunVelmora(const std::vector<std::string>& Args);
int CommandInfo(const std::vector<std::string>& Args);
int CommandPlay(const std::vector<std::string>& Args);
int CommandValidate(const std::vector<std::string>& Args);

// The plugin named by --plugin (default: QuorviPlug.dll beside velmora.exe).
std::wstring PluginPathFromArgs(const std::vector<std::string>& Args);
// Loads the plugin into Host and creates one instance; on failure says why,
// under the command's name, and answers nullptr.
TPlugObject* OpenPlugin(TVelmoraHost& Host, const std::vector<std::string>& Args, const char* Command);
