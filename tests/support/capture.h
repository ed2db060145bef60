#pragma once

// Collects what a function prints on a FILE* into a string.

#include <cstdio>
#include <cstdlib>
#include <string>

namespace zvntest
{

#if defined(_WIN32)
// The C runtime has no memory streams: a temporary file (removed when closed) holds the text.
class CapturedOutput
{
  public:
    CapturedOutput() : Stream(std::tmpfile()) {}
    ~CapturedOutput()
    {
        if (Stream != nullptr)
        {
            std::fclose(Stream);
        }
    }
    CapturedOutput(const CapturedOutput&) = delete;
    CapturedOutput& operator=(const CapturedOutput&) = delete;

    FILE* File() { return Stream; }
    std::string Text()
    {
        std::fflush(Stream);
        const long End = std::ftell(Stream);
        std::string Bytes(End > 0 ? size_t(End) : 0, '\0');
        std::rewind(Stream);
        const size_t Got = std::fread(Bytes.data(), 1, Bytes.size(), Stream);
        Bytes.resize(Got);
        std::fseek(Stream, 0, SEEK_END);
        return Bytes;
    }

  private:
    FILE* Stream;
};
#else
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
#endif

} // namespace zvntest
