#pragma once

// Every allocation request and every log message carries the source file name and line of
// the code that makes it. Messages start with "file(line): ", so the file is the bare name
// of the source file, independent of where the tree was checked out.
#define ZARVEL_HERE __FILE_NAME__, __LINE__
