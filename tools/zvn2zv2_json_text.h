#pragma once

#include <string>
#include <string_view>

// Bytes as a JSON string, quotes included. Valid UTF-8 is kept as it is; '"', '\\' and the
// control characters below 0x20 are escaped (\n, \t, \r, \b, \f or \u00XX); each byte that is
// not part of a valid UTF-8 sequence (file names need not be UTF-8) becomes U+FFFD, so the
// text is always valid UTF-8 JSON.
std::string JsonString(std::string_view Bytes);
