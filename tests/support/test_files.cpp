/*
 * Platform-independent halves of the helpers: directory cleanup, whole-file reads and collecting a
 * watched stream's text.
 */
#include "support/test_files.h"

#include <filesystem>
#include <fstream>
#include <iterator>

namespace zvntest
{

TempDirectory::~TempDirectory()
{
    // With an error_code, a failed removal is dropped instead of throwing from the destructor.
    std::error_code Ignored;
    std::filesystem::remove_all(Root, Ignored);
}

std::string TempDirectory::Path(const std::string& Name) const
{
    return Root + "/" + Name;
}

std::string ReadWholeFile(const std::string& Path)
{
    std::ifstream File(Path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(File), std::istreambuf_iterator<char>());
}

void WatchedStream::Record(const char* Text, size_t Size)
{
    // Appended first, so the watcher's text includes the current write.
    Written.append(Text, Size);
    Watch(Written, Data);
}

} // namespace zvntest
