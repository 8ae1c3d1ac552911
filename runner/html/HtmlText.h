// Text as the page carries it: engine and file bytes made safe for HTML, for a script's JSON
// and for a link.
#pragma once

#include <string>
#include <string_view>

namespace kolvane::runner::html {

// Valid UTF-8: every invalid byte becomes U+FFFD.
std::string ValidUtf8(std::string_view bytes);
// For element text and attribute values (quoted): & < > " ' escaped, bytes made valid UTF-8.
std::string Escape(std::string_view bytes);
// A JSON text made safe inside <script>: no "<" can close it.
std::string ScriptSafe(std::string json);
// A relative path as a URL path: each segment percent-encoded, so no byte of it can make
// the link point elsewhere (scheme, query, fragment).
std::string PathHref(std::string_view relativePath);

}  // namespace kolvane::runner::html
