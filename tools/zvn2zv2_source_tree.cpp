/*
 * Finds the ZVN files of a batch conversion and prepares the place where each result goes.
 * FindZVNFiles returns paths relative to the source folder, and DestinationFor and
 * MakeDestinationFolders each take such a path and check it with SplitPlainRelative before joining
 * it to the destination. DestinationFor only works out a path and touches no disk;
 * MakeDestinationFolders creates the parent folders, which must exist before a file can be written
 * there.
 */
#include "zvn2zv2_source_tree.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

bool HasZVNExtension(std::string_view Name)
{
    // The size test keeps the index in range and also refuses a file named just ".zvn", which has
    // nothing before its extension.
    if (Name.size() <= 4 || Name[Name.size() - 4] != '.')
    {
        return false;
    }
    const std::string_view Extension = Name.substr(Name.size() - 3);
    const char Lower[3] = {'z', 'v', 'n'};
    for (size_t Index = 0; Index < 3; ++Index)
    {
        const char Letter = Extension[Index];
        // The second comparison is with the capital letter: 'z' - 'a' + 'A' is 'Z'. No locale is
        // involved.
        if (Letter != Lower[Index] && Letter != Lower[Index] - 'a' + 'A')
        {
            return false;
        }
    }
    return true;
}

namespace
{

// Lists Folder (Relative below the root, "" for the root itself), adding its ZVN files and
// descending into its real folders.
void Walk(const std::string& Root, const std::string& Relative, SourceTree* Tree)
{
    const std::string Folder = Relative.empty() ? Root : JoinPath(Root, Relative);
    std::error_code Error;
    // A folder that cannot be opened sets Error instead of throwing; the loop is then skipped and
    // the folder ends up in Unreadable.
    fs::directory_iterator Entries(Folder, Error);
    // Subfolders are only noted during the listing and walked after it, so the listing has ended
    // before Walk calls itself.
    std::vector<std::string> Folders;
    for (; !Error && Entries != fs::directory_iterator(); Entries.increment(Error))
    {
        const std::string Name = Entries->path().filename().string();
        // Kept apart from Error, which would end the whole listing: an entry whose status cannot
        // be read is just passed over.
        std::error_code StatusError;
        // The entry itself, not what a link leads to.
        const fs::file_status Status = Entries->symlink_status(StatusError);
        if (StatusError)
        {
            continue;
        }
        const std::string Path = Relative.empty() ? Name : Relative + "/" + Name;
        if (fs::is_directory(Status))
        {
            Folders.push_back(Path);
        }
        else if (fs::is_regular_file(Status) && HasZVNExtension(Name))
        {
            Tree->Files.push_back(Path);
        }
    }
    // A listing that fails part of the way keeps what it found: the files stay in the tree and the
    // folders noted so far are still walked.
    if (Error)
    {
        Tree->Unreadable.push_back({Folder, Error.message()});
    }
    for (const std::string& Below : Folders)
    {
        Walk(Root, Below, Tree);
    }
}

} // namespace

SourceTree FindZVNFiles(const std::string& Root)
{
    SourceTree Tree;
    Walk(Root, "", &Tree);
    // Directory iteration has no set order, so sorting is what makes the file list repeatable.
    std::sort(Tree.Files.begin(), Tree.Files.end());
    return Tree;
}

std::string JoinPath(const std::string& Root, const std::string& Relative)
{
    size_t End = Root.size();
    // Stops at one character so that the root "/" survives. "out//" and "a.zvn" give "out/a.zvn",
    // "/" and "a.zvn" give "/a.zvn", and an empty Root gives Relative alone.
    while (End > 1 && Root[End - 1] == '/')
    {
        --End;
    }
    const std::string Base = Root.substr(0, End);
    return Base.empty() || Base.back() == '/' ? Base + Relative : Base + "/" + Relative;
}

namespace
{

// The components of Relative; false when one is empty, "." or "..", or Relative is absolute.
bool SplitPlainRelative(const std::string& Relative, std::vector<std::string>* Components)
{
    size_t Start = 0;
    while (true)
    {
        const size_t Slash = Relative.find('/', Start);
        const std::string Component = Relative.substr(Start, Slash == std::string::npos ? std::string::npos : Slash - Start);
        // An absolute path is caught as an empty first component, because its slash is at position
        // 0. An empty path, "a//b" and "a/" fail the same way. Components may already hold earlier
        // parts when this returns false.
        if (Component.empty() || Component == "." || Component == "..")
        {
            return false;
        }
        Components->push_back(Component);
        if (Slash == std::string::npos)
        {
            return true;
        }
        Start = Slash + 1;
    }
}

} // namespace

bool DestinationFor(const std::string& DestinationRoot, const std::string& Relative, std::string* Destination)
{
    std::vector<std::string> Components;
    // The extension is tested on the last component, since "a/.zvn" as a whole would pass. After
    // this test the last four characters are known to be the extension, so "a/b.ZVN" can be cut to
    // "a/b" and becomes "a/b.zv2".
    if (!SplitPlainRelative(Relative, &Components) || !HasZVNExtension(Components.back()))
    {
        return false;
    }
    *Destination = JoinPath(DestinationRoot, Relative.substr(0, Relative.size() - 4) + ".zv2");
    return true;
}

bool MakeDestinationFolders(const std::string& DestinationRoot, const std::string& Relative, std::string* Error)
{
    std::vector<std::string> Components;
    if (!SplitPlainRelative(Relative, &Components))
    {
        *Error = Relative + ": not a path below the source folder";
        return false;
    }
    // Drops the file's own name. For a file directly in the source folder nothing is left, so the
    // loop does not run and DestinationRoot itself is not created here.
    Components.pop_back();
    std::string Folder;
    for (const std::string& Component : Components)
    {
        Folder = Folder.empty() ? Component : Folder + "/" + Component;
        const std::string Path = JoinPath(DestinationRoot, Folder);
        std::error_code Failure;
        fs::file_status Status = fs::symlink_status(Path, Failure);
        // Tested before Failure, because looking up a path that does not exist can set an error
        // code as well; create_directory then replaces it.
        if (Status.type() == fs::file_type::not_found)
        {
            // Another conversion of the batch may create it at the same time: that is no failure.
            fs::create_directory(Path, Failure);
            if (Failure)
            {
                *Error = Path + ": cannot create the folder: " + Failure.message();
                return false;
            }
            // Creating a folder that already exists is no error, so the entry is read again and
            // has to pass the same checks as one that was there from the start.
            Status = fs::symlink_status(Path, Failure);
        }
        if (Failure)
        {
            *Error = Path + ": " + Failure.message();
            return false;
        }
        if (!fs::is_directory(Status))
        {
            *Error = Path + (fs::is_symlink(Status) ? ": a symbolic link is in the way of the folder"
                                                    : ": a file that is not a folder is in the way");
            return false;
        }
    }
    return true;
}
