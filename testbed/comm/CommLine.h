#pragma once
// The manager's line format from the manager's side: fields joined by ", ", a line feed at the
// end. A field in double quotes may hold commas and colons; Split keeps a field's quotes, so
// that a forwarded field goes on as it came, and Unquote gives its value.
#include <string>
#include <string_view>
#include <vector>

namespace testbed::comm {

std::vector<std::string> Split(std::string_view line);
std::string Unquote(std::string_view field);
// Fields joined by ", " with the line feed.
std::string Join(const std::vector<std::string>& fields);
// A text as one quoted field (a double quote inside becomes an apostrophe).
std::string Quote(std::string_view text);

}  // namespace testbed::comm
