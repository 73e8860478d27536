/*
 * Both commands only pass their arguments on to CommandInfo.
 */
#include "platform/host/Commands.h"

int CommandPlay(const std::vector<std::string>& Args) { return CommandInfo(Args); }
int CommandValidate(const std::vector<std::string>& Args) { return CommandInfo(Args); }
