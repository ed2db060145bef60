#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Creates Name inside the directory Directory and writes Bytes to it. Name must be one path
// component (no '/'); the file is created exclusively and never through a symbolic link, so
// nothing at that name, a planted link included, is opened or overwritten. False with a reason
// in *Error otherwise (*NameTaken true when something is at the name already); a file that was
// created but could not be written whole is removed again.
bool WriteNewFileInDirectory(const std::string& Directory, const std::string& Name, const std::vector<uint8_t>& Bytes,
                             bool* NameTaken, std::string* Error);

// Creates Directory when nothing is there (one level, not its parents); true when it is a
// directory afterwards.
bool EnsureDirectory(const std::string& Directory, std::string* Error);
