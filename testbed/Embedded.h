#pragma once
// Data files built into the library: "schema.sql" and the demo data under "seed/".
#include <string_view>

namespace testbed {

// The file's bytes, or an empty view when there is no such file.
std::string_view EmbeddedFile(std::string_view name);

}  // namespace testbed
