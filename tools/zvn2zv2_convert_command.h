#pragma once

#include <cstdio>
#include <string_view>
#include <vector>

// zvn2zv2 convert SRC.zvn DST.zv2 [--settings FILE.zes] [--show-settings] [--set ...], or a
// source folder and a destination folder (zvn2zv2_batch_convert.h).
int RunConvert(const std::vector<std::string_view>& Arguments, FILE* Out, FILE* Err);

extern const char* const ConvertHelp;
