#pragma once
// The export's raw-data resources, embedded at build time: "SILENCE250", "SILENCE500", "SILENCE1000"
// and "SILENCE2000", runs of MPEG-2 Layer III frames of digital silence.
#include <string_view>

// Empty for an unknown name.
std::string_view ExportResource(std::string_view name);
