#pragma once

// zvn2zv2 settings: the export settings a ZVN file would get, listed, adjusted and saved.

#include <cstdio>
#include <string_view>
#include <vector>

// Arguments are those after the command's name.
int RunSettingsCommand(const std::vector<std::string_view>& Arguments, FILE* Out, FILE* Err);
