#pragma once

// The exporter's version, written into a file's exporter_info record and shown in the title
// of the progress window; both take it from here.

#include <cstdint>

// The version as text, for the names built from it at compile time.
#define ZARVEL_EXPORTER_VERSION_TEXT "2.4.0.30"

namespace zarvel
{

struct ExporterVersion
{
    int32_t MajorRevision;
    int32_t MinorRevision;
    int32_t Customization;
    int32_t BuildNumber;
};

constexpr ExporterVersion CurrentExporterVersion = {2, 4, 0, 30}; // as ZARVEL_EXPORTER_VERSION_TEXT

constexpr const char* ExporterName = "Zarvel Standard Exporter, SDK version " ZARVEL_EXPORTER_VERSION_TEXT;

} // namespace zarvel
