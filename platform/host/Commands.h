#pragma once
#include <string>
#include <vector>

// The subcommands of velmora.exe; each answers the process's exit status.
int RunVelmora(const std::vector<std::string>& Args);
int CommandInfo(const std::vector<std::string>& Args);
int CommandPlay(const std::vector<std::string>& Args);
int CommandValidate(const std::vector<std::string>& Args);
