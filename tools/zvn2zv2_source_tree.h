#pragma once

// The files a batch conversion takes from a source folder, and where each one goes below the
// destination folder.

#include <string>
#include <string_view>
#include <vector>

// A folder below the source folder that could not be listed, with the platform's reason.
struct UnreadableFolder
{
    std::string Path;
    std::string Reason;
};

struct SourceTree
{
    // Paths relative to the source folder, components joined with '/', sorted bytewise.
    std::vector<std::string> Files;
    std::vector<UnreadableFolder> Unreadable;
};

// True when Name ends in ".zvn" in any mix of cases and has something before it.
bool HasZVNExtension(std::string_view Name);

// Every regular file with the ZVN extension below Root, in all its folders. Symbolic links are
// never followed: neither a linked file nor a linked folder is taken. Root itself may be a link.
SourceTree FindZVNFiles(const std::string& Root);

// Root and Relative joined with one '/' (Root's trailing slashes dropped, "/" kept).
std::string JoinPath(const std::string& Root, const std::string& Relative);

// The destination of the source file Relative (a path below the source folder): the same
// relative path below DestinationRoot with the extension ".zv2" in place of the ZVN extension.
// False when Relative could leave the folder it is joined to (absolute, or with an empty, "."
// or ".." component) or has no ZVN extension.
bool DestinationFor(const std::string& DestinationRoot, const std::string& Relative, std::string* Destination);

// Creates the folders of Relative's parent below DestinationRoot, one level at a time. An
// existing component must be a folder and not a symbolic link, so nothing in the destination
// tree can send a file outside DestinationRoot. False with a reason naming the path otherwise.
bool MakeDestinationFolders(const std::string& DestinationRoot, const std::string& Relative, std::string* Error);
