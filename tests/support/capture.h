#pragma once

// Collects what a function prints on a FILE* into a string.

#include <cstdio>
#include <cstdlib>
#include <string>

namespace zvntest
{

class CapturedOutput
{
  public:
    CapturedOutput() : Stream(open_memstream(&Buffer, &Size)) {}
    ~CapturedOutput()
    {
        if (Stream != nullptr)
        {
            std::fclose(Stream);
        }
        std::free(Buffer);
    }
    CapturedOutput(const CapturedOutput&) = delete;
    CapturedOutput& operator=(const CapturedOutput&) = delete;

    FILE* File() { return Stream; }
    std::string Text()
    {
        std::fflush(Stream);
        return std::string(Buffer, Size);
    }

  private:
    char* Buffer = nullptr;
    size_t Size = 0;
    FILE* Stream;
};

} // namespace zvntest
