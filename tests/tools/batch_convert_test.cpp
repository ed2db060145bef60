// `zvn2zv2 convert SRC_DIR DST_DIR`: the files a batch takes, where it writes them, its lines,
// its report and its exit codes, run as a user runs the tool.

#include "zvn2zv2_batch_convert.h"
#include "zvn2zv2_json_text.h"
#include "zvn2zv2_source_tree.h"

#include "support/test_files.h"
#include "support/zvn_sample.h"
#include "support/zvn_test_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>

namespace
{

using namespace zvntest;
namespace fs = std::filesystem;

// ---- A strict JSON reader, so the report is checked by something other than its writer ----

struct JsonValue
{
    enum class Kind
    {
        Null,
        Boolean,
        Number,
        String,
        Array,
        Object,
    };
    // Null is also what ReadValue leaves in place for the literal null, so a value must be fresh
    // when it is read into.
    Kind Type = Kind::Null;
    bool Boolean = false;
    double Number = 0.0;
    std::string String;
    std::vector<JsonValue> Items;
    // A vector keeps the members in text order and keeps repeated keys.
    std::vector<std::pair<std::string, JsonValue>> Members;

    // Gives the first member with this name, or null when there is none or the value is no object.
    // The pointer is valid as long as this value lives and its Members do not change.
    const JsonValue* Member(const std::string& Name) const
    {
        for (const auto& [Key, Value] : Members)
        {
            if (Key == Name)
            {
                return &Value;
            }
        }
        return nullptr;
    }
};

// RFC 8259 as written: no trailing commas, no raw control characters in strings, escapes only
// of the listed forms, surrogates only in pairs, numbers by the grammar, the text valid UTF-8.
class JsonReader
{
  public:
    // Keeps a reference, so Input must outlive the reader.
    explicit JsonReader(const std::string& Input) : Text(Input) {}

    // UTF-8 is checked over the whole text first, which lets ReadString copy bytes above 0x7F
    // unexamined. After the value only whitespace may follow, so "{} {}" is refused. At is not
    // reset, so a reader serves for one call.
    bool Read(JsonValue* Value)
    {
        return ValidUtf8() && ReadValue(Value, 0) && (SkipSpace(), At == Text.size());
    }

  private:
    const std::string& Text;
    // The reading position. A method that succeeds leaves it just behind what it took; after a
    // failure the whole read is given up.
    size_t At = 0;

    // Decodes each sequence to its code point and then checks the range, which catches what the
    // bit patterns alone would let through.
    bool ValidUtf8() const
    {
        for (size_t Index = 0; Index < Text.size();)
        {
            const unsigned char Lead = static_cast<unsigned char>(Text[Index]);
            // The sequence length by lead byte, with 0 for a byte that cannot lead. 0xC0 and 0xC1
            // could only begin overlong forms, and anything from 0xF5 up would lie past U+10FFFF.
            const size_t Length = Lead < 0x80 ? 1 : Lead >= 0xC2 && Lead <= 0xDF ? 2 : Lead >= 0xE0 && Lead <= 0xEF ? 3
                                                 : Lead >= 0xF0 && Lead <= 0xF4 ? 4 : 0;
            if (Length == 0 || Text.size() - Index < Length)
            {
                return false;
            }
            // The mask keeps the payload bits of the lead byte: 0x1F, 0x0F and 0x07 for lengths 2,
            // 3 and 4. For E2 82 AC the code grows from 0x2 to 0x82 to 0x20AC.
            uint32_t Code = Length == 1 ? Lead : Lead & (0x7F >> Length);
            for (size_t Next = 1; Next < Length; ++Next)
            {
                const unsigned char Byte = static_cast<unsigned char>(Text[Index + Next]);
                if ((Byte & 0xC0) != 0x80)
                {
                    return false;
                }
                Code = Code << 6 | (Byte & 0x3F);
            }
            // The smallest code point that needs each length, indexed by Length; a smaller one is
            // overlong. ED A0 80 decodes to 0xD800 and fails the surrogate test instead.
            const uint32_t Least[5] = {0, 0, 0x80, 0x800, 0x10000};
            if (Code < Least[Length] || Code > 0x10FFFF || (Code >= 0xD800 && Code <= 0xDFFF))
            {
                return false;
            }
            Index += Length;
        }
        return true;
    }

    // Just the four characters JSON counts as whitespace; std::isspace would also take vertical
    // tabs and form feeds.
    void SkipSpace()
    {
        while (At < Text.size() && (Text[At] == ' ' || Text[At] == '\t' || Text[At] == '\n' || Text[At] == '\r'))
        {
            ++At;
        }
    }

    // Moves on only when the whole word matches. compare clips to what is left of the text, so a
    // word cut short by the end is a plain mismatch.
    bool Literal(const char* Word)
    {
        const std::string_view Expected = Word;
        if (Text.compare(At, Expected.size(), Expected) != 0)
        {
            return false;
        }
        At += Expected.size();
        return true;
    }

    // Picks the reader by the first character after whitespace. The outermost value has depth 0
    // and each array or object adds 1, so depth 64 is the last one accepted, which bounds the
    // recursion.
    bool ReadValue(JsonValue* Value, int Depth)
    {
        SkipSpace();
        // The end of the text has to be ruled out before the switch looks at a character.
        if (At == Text.size() || Depth > 64)
        {
            return false;
        }
        switch (Text[At])
        {
        case '{':
            return ReadObject(Value, Depth);
        case '[':
            return ReadArray(Value, Depth);
        case '"':
            Value->Type = JsonValue::Kind::String;
            return ReadString(&Value->String);
        case 't':
            Value->Type = JsonValue::Kind::Boolean;
            Value->Boolean = true;
            return Literal("true");
        case 'f':
            Value->Type = JsonValue::Kind::Boolean;
            return Literal("false");
        case 'n':
            return Literal("null");
        default:
            // Whatever begins no other value goes here, stray letters and brackets included;
            // ReadNumber refuses them because it finds no digit.
            return ReadNumber(Value);
        }
    }

    // Entered with At on the opening brace. Each round of the loop takes one key, colon and value,
    // then either the closing brace or a comma.
    bool ReadObject(JsonValue* Value, int Depth)
    {
        Value->Type = JsonValue::Kind::Object;
        ++At;
        SkipSpace();
        // The empty object is settled here, so inside the loop a brace counts only after a member.
        // That is what refuses the trailing comma in {"a": 1,}.
        if (At < Text.size() && Text[At] == '}')
        {
            ++At;
            return true;
        }
        while (true)
        {
            SkipSpace();
            std::string Key;
            JsonValue Member;
            // ReadString steps over the opening quote without looking at it, so the quote is
            // tested first.
            if (At == Text.size() || Text[At] != '"' || !ReadString(&Key))
            {
                return false;
            }
            SkipSpace();
            // The colon is consumed by the test itself, and the end check before it keeps the read
            // inside the text.
            if (At == Text.size() || Text[At++] != ':' || !ReadValue(&Member, Depth + 1))
            {
                return false;
            }
            Value->Members.emplace_back(std::move(Key), std::move(Member));
            SkipSpace();
            if (At == Text.size())
            {
                return false;
            }
            if (Text[At] == '}')
            {
                ++At;
                return true;
            }
            if (Text[At++] != ',')
            {
                return false;
            }
        }
    }

    // Built like ReadObject. In "[1 2]" the 2 is found where a comma or bracket must stand; in
    // "[1,]" the bracket reaches ReadValue, which finds no value there.
    bool ReadArray(JsonValue* Value, int Depth)
    {
        Value->Type = JsonValue::Kind::Array;
        ++At;
        SkipSpace();
        if (At < Text.size() && Text[At] == ']')
        {
            ++At;
            return true;
        }
        while (true)
        {
            JsonValue Item;
            if (!ReadValue(&Item, Depth + 1))
            {
                return false;
            }
            Value->Items.push_back(std::move(Item));
            SkipSpace();
            if (At == Text.size())
            {
                return false;
            }
            if (Text[At] == ']')
            {
                ++At;
                return true;
            }
            if (Text[At++] != ',')
            {
                return false;
            }
        }
    }

    // Takes exactly four hex digits of either case, so "00e9" gives 0xE9. It serves both halves of
    // a surrogate pair.
    bool ReadHex4(uint32_t* Code)
    {
        // At is never past the end, so the subtraction cannot wrap.
        if (Text.size() - At < 4)
        {
            return false;
        }
        *Code = 0;
        for (int Digit = 0; Digit < 4; ++Digit)
        {
            const char Letter = Text[At++];
            const int Nibble = Letter >= '0' && Letter <= '9'   ? Letter - '0'
                               : Letter >= 'a' && Letter <= 'f' ? Letter - 'a' + 10
                               : Letter >= 'A' && Letter <= 'F' ? Letter - 'A' + 10
                                                                : -1;
            if (Nibble < 0)
            {
                return false;
            }
            *Code = *Code << 4 | uint32_t(Nibble);
        }
        return true;
    }

    // Encodes one code point in the shortest form: U+00E9 becomes C3 A9. ReadString has already
    // joined or refused surrogates, so none arrives here.
    static void AppendUtf8(std::string* Out, uint32_t Code)
    {
        if (Code < 0x80)
        {
            *Out += char(Code);
        }
        else if (Code < 0x800)
        {
            *Out += char(0xC0 | Code >> 6);
            *Out += char(0x80 | (Code & 0x3F));
        }
        else if (Code < 0x10000)
        {
            *Out += char(0xE0 | Code >> 12);
            *Out += char(0x80 | (Code >> 6 & 0x3F));
            *Out += char(0x80 | (Code & 0x3F));
        }
        else
        {
            *Out += char(0xF0 | Code >> 18);
            *Out += char(0x80 | (Code >> 12 & 0x3F));
            *Out += char(0x80 | (Code >> 6 & 0x3F));
            *Out += char(0x80 | (Code & 0x3F));
        }
    }

    // Entered with At on the opening quote; returns true only once the closing one is consumed.
    // Escapes are decoded, so Out holds the meant bytes rather than the written ones.
    bool ReadString(std::string* Out)
    {
        ++At;
        while (At < Text.size())
        {
            const unsigned char Byte = static_cast<unsigned char>(Text[At++]);
            if (Byte == '"')
            {
                return true;
            }
            // Control characters must be written as escapes. 0x7F is not among them and passes.
            if (Byte < 0x20)
            {
                return false;
            }
            if (Byte != '\\')
            {
                *Out += char(Byte);
                continue;
            }
            if (At == Text.size())
            {
                return false;
            }
            const char Escape = Text[At++];
            // The two strings run in parallel: the letter n is at index 5 in the first, and the
            // line feed it means is at index 5 in the second.
            const std::string_view Simple = "\"\\/bfnrt";
            const std::string_view Meaning = "\"\\/\b\f\n\r\t";
            if (const size_t Found = Simple.find(Escape); Found != std::string_view::npos)
            {
                *Out += Meaning[Found];
                continue;
            }
            uint32_t Code = 0;
            // ReadHex4 runs only for a u escape. A low surrogate may not come first, so it is
            // refused before the pair is considered.
            if (Escape != 'u' || !ReadHex4(&Code) || (Code >= 0xDC00 && Code <= 0xDFFF))
            {
                return false;
            }
            if (Code >= 0xD800 && Code <= 0xDBFF)
            {
                uint32_t Low = 0;
                if (!Literal("\\u") || !ReadHex4(&Low) || Low < 0xDC00 || Low > 0xDFFF)
                {
                    return false;
                }
                Code = 0x10000 + ((Code - 0xD800) << 10) + (Low - 0xDC00);
            }
            AppendUtf8(Out, Code);
        }
        // The text ended before the closing quote.
        return false;
    }

    // Takes a run of digits and reports whether there was at least one, which the grammar demands
    // wherever this is called.
    bool Digits()
    {
        const size_t Start = At;
        while (At < Text.size() && Text[At] >= '0' && Text[At] <= '9')
        {
            ++At;
        }
        return At > Start;
    }

    // Walks the grammar by hand and leaves only the conversion to strtod, which by itself would
    // also accept hexadecimal, infinities and leading zeros.
    bool ReadNumber(JsonValue* Value)
    {
        const size_t Start = At;
        if (Text[At] == '-')
        {
            ++At;
        }
        // A leading zero stands alone. In "01" the number ends after the 0, and the caller then
        // refuses the 1 that is left.
        if (At < Text.size() && Text[At] == '0')
        {
            ++At;
        }
        else if (!Digits())
        {
            return false;
        }
        // The comma operator steps over the point before the digits are required, so "1." fails
        // while "1" never gets that far.
        if (At < Text.size() && Text[At] == '.' && (++At, !Digits()))
        {
            return false;
        }
        if (At < Text.size() && (Text[At] == 'e' || Text[At] == 'E'))
        {
            ++At;
            if (At < Text.size() && (Text[At] == '+' || Text[At] == '-'))
            {
                ++At;
            }
            if (!Digits())
            {
                return false;
            }
        }
        Value->Type = JsonValue::Kind::Number;
        Value->Number = std::strtod(Text.substr(Start, At - Start).c_str(), nullptr);
        return true;
    }
};

// On false, Value may hold the parts read before the error.
bool ParseJson(const std::string& Text, JsonValue* Value)
{
    return JsonReader(Text).Read(Value);
}

// The reader itself must refuse what is not JSON, or it would prove nothing about the report.
TEST(BatchJsonReader, RefusesWhatIsNotStrictJson)
{
    const struct
    {
        std::string Text;
        bool Valid;
    } Cases[] = {
        {R"({"a": [1, -2.5e3, true, null, "x\u00e9\ud83d\ude00"]})", true},
        {"{\"a\": 1,}", false},
        {"[1 2]", false},
        {"\"tab\tinside\"", false},
        {"\"\\x\"", false},
        {"\"\\ud800\"", false},
        {"\"\xff\"", false},
        {"\"\xc0\xaf\"", false}, // overlong '/'
        {"01", false},
        {"1.", false},
        {"{} {}", false},
        {"", false},
    };
    for (const auto& Case : Cases)
    {
        JsonValue Value;
        EXPECT_EQ(ParseJson(Case.Text, &Value), Case.Valid) << Case.Text;
    }
}

// ---- The parts ----

TEST(BatchParts, ZVNExtensionInAnyCase)
{
    // Only the last extension counts, it needs a name before it, and the dot is part of it:
    // "a.zvn.bak", ".zvn" and "azvn" are refused.
    const struct
    {
        const char* Name;
        bool Taken;
    } Cases[] = {
        {"a.zvn", true}, {"A.ZVN", true}, {"b.Zvn", true}, {"x.zvN", true}, {".zvn", false},
        {"a.zvn.bak", false}, {"azvn", false}, {"a.zv2", false}, {"a.zvnx", false}, {"a._zvn", false},
    };
    for (const auto& Case : Cases)
    {
        EXPECT_EQ(HasZVNExtension(Case.Name), Case.Taken) << Case.Name;
    }
}

// A destination is the relative path below the destination folder with ".zv2"; a relative
// path that could climb out of the folder, or name no ZVN file, has none.
TEST(BatchParts, DestinationsStayBelowTheDestinationFolder)
{
    // The accepted rows also show that a root ending in a slash gets no second one. The refused
    // rows cover parent steps at the start and in the middle, an absolute path, "." and empty
    // components, and names without the extension.
    const struct
    {
        const char* Root;
        const char* Relative;
        const char* Destination; // null: refused
    } Cases[] = {
        {"out", "a.zvn", "out/a.zv2"},
        {"out/", "sub/deeper/B.ZVN", "out/sub/deeper/B.zv2"},
        {"/", "a.zvn", "/a.zv2"},
        {"out", "../a.zvn", nullptr},
        {"out", "sub/../../a.zvn", nullptr},
        {"out", "/etc/a.zvn", nullptr},
        {"out", "./a.zvn", nullptr},
        {"out", "sub//a.zvn", nullptr},
        {"out", "sub/", nullptr},
        {"out", "", nullptr},
        {"out", "a.txt", nullptr},
    };
    for (const auto& Case : Cases)
    {
        std::string Destination;
        const bool Made = DestinationFor(Case.Root, Case.Relative, &Destination);
        EXPECT_EQ(Made, Case.Destination != nullptr) << Case.Relative;
        // Both sides are checked because a null expectation must not be compared with a
        // std::string; a disagreement has already been reported by the line above.
        if (Made && Case.Destination != nullptr)
        {
            EXPECT_EQ(Destination, Case.Destination) << Case.Relative;
        }
    }
}

// The default shares the machine's threads between files and each file's sections; an
// explicit count is shared the same way; the memory limit is split between the files at once.
TEST(BatchParts, ThreadsAndMemoryAreShared)
{
    // In these rows the thread total is Jobs, or Hardware when Jobs is 0. The files at once are
    // the smaller of the total and Files, but at least 1, and each file gets the total divided by
    // that, rounded down. Two files on 8 threads run both at once with 4 threads and half the
    // memory each.
    const struct
    {
        size_t Files;
        int Jobs;
        unsigned Hardware;
        uint64_t Memory;
        unsigned AtOnce;
        int PerFile;
        // In the last row 3 / 4 would round to 0, which means no limit, so 1 is expected instead.
        uint64_t MemoryEach;
    } Cases[] = {
        {10, 0, 8, 800, 8, 1, 100},  // more files than threads: one thread each
        {2, 0, 8, 800, 2, 4, 400},   // few files: the rest goes to their sections
        {3, 0, 8, 900, 3, 2, 300},   // 8 / 3 rounds down
        {5, 0, 0, 100, 1, 1, 100},   // unknown hardware: one at a time
        {5, 3, 8, 90, 3, 1, 30},     // --jobs 3
        {1, 3, 8, 90, 1, 3, 90},     // one file takes all three
        {0, 4, 8, 90, 1, 4, 90},     // nothing to convert
        {4, 4, 8, 3, 4, 1, 1},       // a limit smaller than the files still limits (0 is none)
    };
    for (const auto& Case : Cases)
    {
        const BatchShares Shares = ShareBatch(Case.Files, Case.Jobs, Case.Hardware, Case.Memory);
        EXPECT_EQ(Shares.Files, Case.AtOnce) << Case.Files << " files, jobs " << Case.Jobs;
        EXPECT_EQ(Shares.JobsPerFile, Case.PerFile) << Case.Files << " files, jobs " << Case.Jobs;
        EXPECT_EQ(Shares.MemoryPerFile, Case.MemoryEach) << Case.Files << " files, jobs " << Case.Jobs;
    }
}

TEST(BatchParts, JsonStringsEscapeWhatJsonNeedsAndMendBrokenUtf8)
{
    const struct
    {
        // A std::string with an explicit length, because a plain literal would end at the zero
        // byte of the "nul" row.
        std::string Bytes;
        std::string Json;
    } Cases[] = {
        {"plain/a.zvn", "\"plain/a.zvn\""},
        {"q\"b\\", "\"q\\\"b\\\\\""},
        {"n\nt\tr\rb\bf\f", "\"n\\nt\\tr\\rb\\bf\\f\""},
        {std::string("\x01\x1f", 2), "\"\\u0001\\u001f\""},
        {std::string("nul\0", 4), "\"nul\\u0000\""},
        {"\x7f", "\"\x7f\""},
        {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80\""},
        {"\xff", "\"\\ufffd\""},
        {"\xc3", "\"\\ufffd\""},                     // cut short
        {"\xc0\xaf", "\"\\ufffd\\ufffd\""},          // overlong
        {"\xed\xa0\x80", "\"\\ufffd\\ufffd\\ufffd\""}, // a surrogate
        {"\xf4\x90\x80\x80", "\"\\ufffd\\ufffd\\ufffd\\ufffd\""}, // past U+10FFFF
        {"\xe2\x82x", "\"\\ufffd\\ufffdx\""},
    };
    for (const auto& Case : Cases)
    {
        EXPECT_EQ(JsonString(Case.Bytes), Case.Json) << Case.Json;
        JsonValue Value;
        EXPECT_TRUE(ParseJson(JsonString(Case.Bytes), &Value)) << Case.Json;
    }
}

// ---- The command ----

void WriteSample(const std::string& Path)
{
    // WriteFileBytes makes no folders, so they are made here; this is also how the tests bring the
    // source folder into being.
    fs::create_directories(fs::path(Path).parent_path());
    WriteFileBytes(Path, WriteZVN(MakeSampleSpec()));
}

// The sample cut after 1000 bytes: it converts with a warning that a frame directory was dropped.
void WriteCutSample(const std::string& Path)
{
    Bytes Cut = WriteZVN(MakeSampleSpec());
    // This cuts only as long as the sample is longer than 1000 bytes; a shorter one would be
    // padded with zeros.
    Cut.resize(1000);
    WriteFileBytes(Path, Cut);
}

// Every regular file below Root, relative, sorted.
std::vector<std::string> FilesBelow(const std::string& Root)
{
    std::vector<std::string> Found;
    // The iterator does not enter linked folders by default, so files reached only through a link
    // are not listed.
    for (const fs::directory_entry& Entry : fs::recursive_directory_iterator(Root))
    {
        // is_regular_file follows links, so a link to a file has to be excluded separately.
        if (Entry.is_regular_file() && !Entry.is_symlink())
        {
            // Forward slashes on every platform, so the expected lists need no variants.
            Found.push_back(fs::relative(Entry.path(), Root).generic_string());
        }
    }
    // Directory iteration has no defined order, and the tests compare whole lists.
    std::sort(Found.begin(), Found.end());
    return Found;
}

// The newline that ends the last line adds no empty line, so the result's size is the number of
// lines printed.
std::vector<std::string> Lines(const std::string& Text)
{
    std::vector<std::string> Found;
    std::istringstream Stream(Text);
    for (std::string Line; std::getline(Stream, Line);)
    {
        Found.push_back(Line);
    }
    return Found;
}

// Matches a whole line wherever it stands, so the tests do not depend on the order of the lines
// for single files.
bool HasLine(const ToolRun& Run, const std::string& Line)
{
    const std::vector<std::string> All = Lines(Run.Out);
    return std::find(All.begin(), All.end(), Line) != All.end();
}

// The line on standard output that begins with Start; empty when there is none.
std::string LineStartingWith(const ToolRun& Run, const std::string& Start)
{
    for (const std::string& Line : Lines(Run.Out))
    {
        // rfind with position 0 can match only at the start of the line.
        if (Line.rfind(Start, 0) == 0)
        {
            return Line;
        }
    }
    return "";
}

// Gives every test its own scratch directory with a source and a destination path in it. The
// folders themselves are left to the tests and to the tool.
class BatchConvertTest : public ::testing::Test
{
  protected:
    // Must stay the first member: the two paths below are initialised from it, and members are
    // initialised in the order of declaration.
    TempDirectory Scratch;
    std::string Source = Scratch.Path("art");
    std::string Target = Scratch.Path("out");
};

// Nested folders keep their shape; the extension is taken in any case; other files and
// symbolic links (to a ZVN file, to a folder of them) are left alone.
TEST_F(BatchConvertTest, ATreeConvertsIntoTheSameShape)
{
    WriteSample(Source + "/top.zvn");
    WriteSample(Source + "/figures/hero.zvn");
    WriteSample(Source + "/figures/old/VILLAIN.ZVN");
    // The folder already exists because hero.zvn was written before it.
    WriteFileBytes(Source + "/figures/notes.txt", NonZeroBytes(10));
    WriteSample(Scratch.Path("elsewhere/linked.zvn"));
#if !defined(_WIN32) // the C++ runtime there makes no symbolic links
    // Both links lead to a valid sample, so following either of them would add an output file and
    // a line to the run.
    fs::create_symlink(Scratch.Path("elsewhere/linked.zvn"), Source + "/link.zvn");
    fs::create_directory_symlink(Scratch.Path("elsewhere"), Source + "/linked-folder");
#endif

    const ToolRun Run = RunTool({"convert", Source, Target});
    EXPECT_EQ(Run.ExitCode, 0) << Run.Out << Run.Err;
    // The list is complete, so it also proves that neither notes.txt nor the links left anything
    // behind.
    EXPECT_EQ(FilesBelow(Target), (std::vector<std::string>{"figures/hero.zv2", "figures/old/VILLAIN.zv2", "top.zv2"}));
    // Three files and the summary.
    EXPECT_EQ(Lines(Run.Out).size(), 4u) << Run.Out;
    EXPECT_TRUE(HasLine(Run, Source + "/top.zvn: converted to " + Target + "/top.zv2")) << Run.Out;
    EXPECT_TRUE(HasLine(Run, Source + "/figures/hero.zvn: converted to " + Target + "/figures/hero.zv2")) << Run.Out;
    EXPECT_TRUE(HasLine(Run, Source + "/figures/old/VILLAIN.ZVN: converted to " + Target + "/figures/old/VILLAIN.zv2"))
        << Run.Out;
    EXPECT_EQ(Lines(Run.Out).back(), "3 files: 3 converted (0 with warnings), 0 skipped, 0 failed");
    EXPECT_TRUE(Run.Err.empty()) << Run.Err; // not a terminal: no bar

    // Each file is what a single conversion of it writes.
    const std::string Single = Scratch.Path("single.zv2");
    // Stops the test here on failure, since reading a missing file below would throw.
    ASSERT_EQ(RunTool({"convert", Source + "/figures/hero.zvn", Single}).ExitCode, 0);
    EXPECT_EQ(ReadFileBytes(Target + "/figures/hero.zv2"), ReadFileBytes(Single));
}

// A file that fails stops nothing else; its line says why, and the batch exits 1.
TEST_F(BatchConvertTest, AFailedFileStopsNoOtherAndTheBatchExitsOne)
{
    WriteSample(Source + "/a.zvn");
    // None of these bytes can form the marker, so the file is refused outright, unlike the cut
    // sample, which still converts.
    WriteFileBytes(Source + "/b.zvn", NonZeroBytes(1000));
    WriteCutSample(Source + "/c.zvn");
    WriteSample(Source + "/d/e.zvn");

    const ToolRun Run = RunTool({"convert", Source, Target});
    // The exit code comes from b.zvn alone; a conversion with warnings is no failure.
    EXPECT_EQ(Run.ExitCode, 1) << Run.Out << Run.Err;
    EXPECT_EQ(FilesBelow(Target), (std::vector<std::string>{"a.zv2", "c.zv2", "d/e.zv2"}));
    EXPECT_TRUE(HasLine(Run, Source + "/a.zvn: converted to " + Target + "/a.zv2")) << Run.Out;
    // The reason without the source's name a second time.
    EXPECT_EQ(LineStartingWith(Run, Source + "/b.zvn: failed: "),
              Source + "/b.zvn: failed: not a ZVN file (its file directory cannot be read)")
        << Run.Out;
    // Only the beginning is compared, because the rest of the message describes the damage in
    // detail.
    EXPECT_FALSE(LineStartingWith(Run, Source + "/c.zvn: converted to " + Target +
                                           "/c.zv2 with 1 warning, the first: Frame directory 1 "
                                           "(StandardFrameDirectoryMagicValue) cannot be read: ")
                     .empty())
        << Run.Out;
    // c.zvn counts among the converted and again in the parentheses, so the three main numbers add
    // up to 4.
    EXPECT_EQ(Lines(Run.Out).back(), "4 files: 3 converted (1 with warnings), 0 skipped, 1 failed");

    // --strict turns the damaged file into a failure as well.
    const ToolRun Strict = RunTool({"convert", Source, Scratch.Path("strict"), "--strict"});
    EXPECT_EQ(Strict.ExitCode, 1);
    EXPECT_TRUE(HasLine(Strict, Source + "/c.zvn: failed: the file is damaged (--strict)")) << Strict.Out;
    // The strict run has a folder of its own; in Target, c.zv2 would still be there from the first
    // run.
    EXPECT_FALSE(fs::exists(Scratch.Path("strict/c.zv2")));
    EXPECT_TRUE(fs::exists(Scratch.Path("strict/d/e.zv2")));
}

// With --skip-newer a destination newer than its source is left as it is; an older one is
// converted again.
TEST_F(BatchConvertTest, SkipNewerLeavesNewerDestinations)
{
    WriteSample(Source + "/kept.zvn");
    WriteSample(Source + "/redone.zvn");
    fs::create_directories(Target);
    // Bytes that no conversion would write, so comparing with them tells whether a destination was
    // touched.
    const Bytes Old = NonZeroBytes(7, 0x33);
    WriteFileBytes(Target + "/kept.zv2", Old);
    WriteFileBytes(Target + "/redone.zv2", Old);
    // The times are set explicitly an hour apart, because files written moments after each other
    // may carry times too close to tell apart.
    const fs::file_time_type SourceTime = fs::last_write_time(Source + "/kept.zvn");
    fs::last_write_time(Target + "/kept.zv2", SourceTime + std::chrono::hours(1));
    fs::last_write_time(Target + "/redone.zv2", fs::last_write_time(Source + "/redone.zvn") - std::chrono::hours(1));

    const ToolRun Run = RunTool({"convert", Source, Target, "--skip-newer"});
    EXPECT_EQ(Run.ExitCode, 0) << Run.Out << Run.Err;
    EXPECT_TRUE(HasLine(Run, Source + "/kept.zvn: skipped: " + Target + "/kept.zv2 is newer")) << Run.Out;
    EXPECT_TRUE(HasLine(Run, Source + "/redone.zvn: converted to " + Target + "/redone.zv2")) << Run.Out;
    EXPECT_EQ(Lines(Run.Out).back(), "2 files: 1 converted (0 with warnings), 1 skipped, 0 failed");
    // The output line alone would not prove it; the content shows that the file was really left
    // alone.
    EXPECT_EQ(ReadFileBytes(Target + "/kept.zv2"), Old);
    EXPECT_NE(ReadFileBytes(Target + "/redone.zv2"), Old);

    // Without it both are converted.
    fs::last_write_time(Target + "/kept.zv2", SourceTime + std::chrono::hours(1));
    // The destination is still the newer one, so only the absent option can explain that it is
    // replaced.
    EXPECT_EQ(RunTool({"convert", Source, Target}).ExitCode, 0);
    EXPECT_NE(ReadFileBytes(Target + "/kept.zv2"), Old);
}

// Conversions at once write what one at a time writes, byte for byte.
TEST_F(BatchConvertTest, OneJobAndThreeJobsWriteTheSameFiles)
{
    for (const char* Name : {"a.zvn", "b/c.zvn", "b/d.zvn", "e/f/g.zvn", "h.zvn"})
    {
        WriteSample(Source + "/" + Name);
    }
    // The cut sample lets the comparison cover a file with warnings too; both runs still exit 0.
    WriteCutSample(Source + "/b/cut.zvn");
    const ToolRun One = RunTool({"convert", Source, Scratch.Path("one"), "--jobs", "1"});
    const ToolRun Three = RunTool({"convert", Source, Scratch.Path("three"), "--jobs", "3"});
    ASSERT_EQ(One.ExitCode, 0) << One.Out << One.Err;
    ASSERT_EQ(Three.ExitCode, 0) << Three.Out << Three.Err;
    const std::vector<std::string> Written = FilesBelow(Scratch.Path("one"));
    // Without the count, two runs that wrote nothing would compare as equal.
    ASSERT_EQ(Written.size(), 6u);
    EXPECT_EQ(FilesBelow(Scratch.Path("three")), Written);
    for (const std::string& Name : Written)
    {
        EXPECT_EQ(ReadFileBytes(Scratch.Path("one/" + Name)), ReadFileBytes(Scratch.Path("three/" + Name))) << Name;
    }
    // Only the summaries can be compared, since the lines for single files name different
    // destination folders.
    EXPECT_EQ(Lines(One.Out).back(), Lines(Three.Out).back());
}

// The report reads as strict JSON whatever the file names hold, and states per file its
// source, destination, status, messages, time and both sizes.
TEST_F(BatchConvertTest, TheReportIsJsonWithEveryFile)
{
#if defined(_WIN32)
    GTEST_SKIP() << "Windows file names hold no quotes, backslashes or control characters";
#endif
    // Holds what a JSON string must escape, a valid two-byte character and a lone 0xFF, which is
    // not UTF-8 and cannot appear in the report as it is.
    const std::string Odd = "odd \"quoted\" back\\slash\ttab\nline caf\xc3\xa9 \xff.zvn";
    WriteSample(Source + "/" + Odd);
    WriteCutSample(Source + "/cut.zvn");
    WriteFileBytes(Source + "/junk.zvn", NonZeroBytes(100));
    const std::string Report = Scratch.Path("report.json");

    const ToolRun Run = RunTool({"convert", Source, Target, "--report", Report});
    // The junk file makes the batch fail, and the report must be written all the same.
    EXPECT_EQ(Run.ExitCode, 1) << Run.Out << Run.Err;
    JsonValue Root;
    const Bytes ReportBytes = ReadFileBytes(Report);
    // The checks from here on dereference what was parsed, so the ones they rest on are ASSERTs,
    // which end the test instead of following a null pointer.
    ASSERT_TRUE(ParseJson(std::string(ReportBytes.begin(), ReportBytes.end()), &Root));
    ASSERT_EQ(Root.Type, JsonValue::Kind::Object);
    ASSERT_NE(Root.Member("source"), nullptr);
    EXPECT_EQ(Root.Member("source")->String, Source);
    EXPECT_EQ(Root.Member("destination")->String, Target);
    const JsonValue* Files = Root.Member("files");
    ASSERT_NE(Files, nullptr);
    ASSERT_EQ(Files->Items.size(), 3u);

    // In the order of their names: cut, junk, then the odd one.
    const std::string Mended = "odd \"quoted\" back\\slash\ttab\nline caf\xc3\xa9 \xef\xbf\xbd";
    const struct
    {
        // The name on disk, used for file system calls; the mended form exists only in the report.
        std::string Name;
        std::string Shown; // the name as the report gives it
        const char* Status;
        size_t Messages;
    } Expected[] = {
        {"cut.zvn", "cut", "warnings", 1},
        {"junk.zvn", "junk", "failed", 1},
        {Odd, Mended, "converted", 0},
    };
    for (size_t Index = 0; Index < 3; ++Index)
    {
        const JsonValue& File = Files->Items[Index];
        const auto& Want = Expected[Index];
        SCOPED_TRACE(Want.Shown);
        ASSERT_EQ(File.Type, JsonValue::Kind::Object);
        // All eight members must be there for every file, even where the value is null, so a
        // reader of the report need not test for them.
        for (const char* Member : {"source", "destination", "status", "reason", "messages", "seconds", "source_bytes",
                                   "destination_bytes"})
        {
            ASSERT_NE(File.Member(Member), nullptr) << Member;
        }
        EXPECT_EQ(File.Member("source")->String, Source + "/" + Want.Shown + ".zvn");
        EXPECT_EQ(File.Member("destination")->String, Target + "/" + Want.Shown + ".zv2");
        EXPECT_EQ(File.Member("status")->String, Want.Status);
        ASSERT_EQ(File.Member("messages")->Items.size(), Want.Messages);
        EXPECT_EQ(File.Member("seconds")->Type, JsonValue::Kind::Number);
        EXPECT_GE(File.Member("seconds")->Number, 0.0);
        // The size is looked up under the real name, because no file has the mended one.
        EXPECT_EQ(File.Member("source_bytes")->Number, double(fs::file_size(Source + "/" + Want.Name)));
        const bool Written = std::string(Want.Status) != "failed";
        // Dropping four characters removes ".zvn"; a failed file must leave no destination behind.
        EXPECT_EQ(fs::exists(Target + "/" + Want.Name.substr(0, Want.Name.size() - 4) + ".zv2"), Written);
        if (Written)
        {
            EXPECT_EQ(File.Member("destination_bytes")->Number,
                      double(fs::file_size(Target + "/" + Want.Name.substr(0, Want.Name.size() - 4) + ".zv2")));
            EXPECT_EQ(File.Member("reason")->Type, JsonValue::Kind::Null);
        }
        else
        {
            // A failed file has null rather than 0 here, which keeps it apart from an empty
            // output.
            EXPECT_EQ(File.Member("destination_bytes")->Type, JsonValue::Kind::Null);
            EXPECT_EQ(File.Member("reason")->Type, JsonValue::Kind::String);
            EXPECT_FALSE(File.Member("reason")->String.empty());
        }
    }
    const JsonValue& Warning = Files->Items[0].Member("messages")->Items[0];
    ASSERT_NE(Warning.Member("type"), nullptr);
    EXPECT_EQ(Warning.Member("type")->String, "warning");
    EXPECT_EQ(Warning.Member("text")->String.rfind("Frame directory 1 (StandardFrameDirectoryMagicValue) cannot be read: ", 0),
              0u);
    // The junk file's single message is its error, where the cut file's was a warning.
    EXPECT_EQ(Files->Items[1].Member("messages")->Items[0].Member("type")->String, "error");

    const JsonValue* Summary = Root.Member("summary");
    ASSERT_NE(Summary, nullptr);
    EXPECT_EQ(Summary->Member("files")->Number, 3);
    // The cut file counts as converted and as a warning, so 2 converted and 1 failed make up the 3
    // files.
    EXPECT_EQ(Summary->Member("converted")->Number, 2);
    EXPECT_EQ(Summary->Member("warnings")->Number, 1);
    EXPECT_EQ(Summary->Member("skipped")->Number, 0);
    EXPECT_EQ(Summary->Member("failed")->Number, 1);
}

// A link in the destination tree where a folder goes cannot lead a file outside it; two
// sources that differ only in the extension's case do not overwrite each other.
TEST_F(BatchConvertTest, NothingIsWrittenOutsideTheDestinationNorTwiceToOneFile)
{
#if defined(_WIN32)
    GTEST_SKIP() << "needs a symbolic link to a folder, which the C++ runtime on Windows does not make";
#endif
    WriteSample(Source + "/sub/a.zvn");
    WriteSample(Source + "/twin.zvn");
    // The capital Z (0x5A) comes before the small z (0x7A) in byte order, which decides which of
    // the twins keeps the destination.
    WriteSample(Source + "/twin.ZVN");
    fs::create_directories(Target);
    fs::create_directories(Scratch.Path("outside"));
    // The link sits exactly where the folder for sub/a.zvn has to go, so following it would put
    // a.zv2 into "outside".
    fs::create_directory_symlink(Scratch.Path("outside"), Target + "/sub");

    const ToolRun Run = RunTool({"convert", Source, Target});
    // Two of the three files fail, each for a reason of its own, while the third is still
    // converted.
    EXPECT_EQ(Run.ExitCode, 1) << Run.Out << Run.Err;
    EXPECT_TRUE(fs::is_empty(Scratch.Path("outside")));
    EXPECT_TRUE(HasLine(Run, Source + "/sub/a.zvn: failed: " + Target + "/sub: a symbolic link is in the way of the folder"))
        << Run.Out;
    // "twin.ZVN" sorts first and is converted.
    EXPECT_TRUE(HasLine(Run, Source + "/twin.ZVN: converted to " + Target + "/twin.zv2")) << Run.Out;
    EXPECT_TRUE(HasLine(Run, Source + "/twin.zvn: failed: its destination " + Target + "/twin.zv2 is that of " +
                                 Source + "/twin.ZVN too"))
        << Run.Out;
}

// Bad arguments must be refused before any work is done: exit code 2 instead of 1, the reason on
// standard error, nothing on standard output, and no file made or changed.
TEST_F(BatchConvertTest, UsageErrors)
{
    WriteSample(Source + "/a.zvn");
    const std::string Single = Source + "/a.zvn";
    const struct
    {
        std::vector<std::string> Arguments;
        // A part of the message that is enough to recognise it; it is searched for anywhere in
        // standard error.
        const char* Said;
    } Cases[] = {
        {{"convert", Source, Target, "--jobs", "0"}, "--jobs 0: not a number of jobs (1 to 1024)"},
        {{"convert", Source, Target, "--jobs", "1025"}, "--jobs 1025: not a number of jobs"},
        {{"convert", Source, Target, "--jobs", "-1"}, "--jobs -1: not a number of jobs"},
        {{"convert", Source, Target, "--jobs", "2x"}, "--jobs 2x: not a number of jobs"},
        {{"convert", Single, Target + ".zv2", "--jobs", ""}, "--jobs : not a number of jobs"},
        {{"convert", Source, Target, "--jobs"}, "--jobs needs a value"},
        {{"convert", Source, Target, "--report"}, "--report needs a value"},
        {{"convert", Source, Target, "--report", ""}, "--report: the file name is empty"},
        {{"convert", Single, Target + ".zv2", "--report", Scratch.Path("r.json")}, "--report needs a source folder"},
        {{"convert", Single, Target + ".zv2", "--skip-newer"}, "--skip-newer needs a source folder"},
        {{"convert", Source, Target, "--report", Single}, "a ZVN file is in the way of the report"},
        {{"convert", Source, Target, "--set", "File/Nope=1"}, "--set File/Nope=1: "},
    };
    for (const auto& Case : Cases)
    {
        // Names the arguments in every failure below, since the table rows carry no names of their
        // own.
        SCOPED_TRACE(::testing::PrintToString(Case.Arguments));
        const ToolRun Run = RunTool(Case.Arguments);
        EXPECT_EQ(Run.ExitCode, 2);
        EXPECT_TRUE(Run.Out.empty()) << Run.Out;
        EXPECT_NE(Run.Err.find(Case.Said), std::string::npos) << Run.Err;
    }
    // Checked once after the loop, which covers all rows together because none of them may create
    // the folder.
    EXPECT_FALSE(fs::exists(Target));
    // One row names the source file as the report, so this shows that it was not overwritten.
    EXPECT_EQ(ReadFileBytes(Single), WriteZVN(MakeSampleSpec()));

    // A single file takes --jobs.
    EXPECT_EQ(RunTool({"convert", Single, Scratch.Path("one.zv2"), "--jobs", "2"}).ExitCode, 0);
}

// A destination folder that is a file fails the batch before anything is converted; an empty
// source folder is no failure.
TEST_F(BatchConvertTest, DestinationThatIsNoFolderAndAnEmptySource)
{
    WriteSample(Source + "/a.zvn");
    WriteFileBytes(Target, NonZeroBytes(3));
    const ToolRun Blocked = RunTool({"convert", Source, Target});
    // This is exit code 1, not 2: the arguments are well formed, and only the state of the disk
    // stands in the way.
    EXPECT_EQ(Blocked.ExitCode, 1);
    EXPECT_NE(Blocked.Err.find(Target + ": not a folder; nothing was converted"), std::string::npos) << Blocked.Err;

    fs::create_directories(Scratch.Path("empty"));
    // Neither "new" nor "new/out" exists yet; the destination is made with its parents even though
    // there is nothing to put in it.
    const ToolRun Empty = RunTool({"convert", Scratch.Path("empty"), Scratch.Path("new/out")});
    EXPECT_EQ(Empty.ExitCode, 0) << Empty.Err;
    // The whole output is compared, so the summary must be the only line.
    EXPECT_EQ(Empty.Out, "0 files: 0 converted (0 with warnings), 0 skipped, 0 failed\n");
    EXPECT_TRUE(fs::is_directory(Scratch.Path("new/out")));
}

} // namespace
