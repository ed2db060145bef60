#pragma once

#include <cstdio>
#include <string_view>
#include <vector>

// zvn2zv2 convert SRC.zvn DST.zv2 [--settings FILE.zes] [--show-settings] [--set ...]
int RunConvert(const std::vector<std::string_view>& Arguments, FILE* Out, FILE* Err);

extern const char* const ConvertHelp;
