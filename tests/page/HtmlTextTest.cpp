// Engine and file bytes as the page carries them: never markup, never a script's end, never a
// link elsewhere, always valid UTF-8.
#include <gtest/gtest.h>

#include "runner/html/HtmlText.h"

namespace kolvane::runner::html {
namespace {

TEST(HtmlTextTest, BytesNeverBecomeMarkupScriptEndsOrLinksElsewhere) {
  struct Case {
    std::string in, escaped;
  };
  const std::vector<Case> text = {
      {"<img src=x onerror=alert(1)>", "&lt;img src=x onerror=alert(1)&gt;"},
      {"a\"b'c&d", "a&quot;b&#39;c&amp;d"},
      {"bad \xFF\xC0\x80 end",
       "bad \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD end"},          // invalid, overlong
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // a surrogate
      {"司令\x01", "司令\xEF\xBF\xBD"},
  };
  for (const Case& c : text) EXPECT_EQ(Escape(c.in), c.escaped) << c.in;

  EXPECT_EQ(ScriptSafe(R"({"name":"</script><script>x()</script>"})").find('<'), std::string::npos);

  const std::vector<Case> links = {
      {"logs/a b#c?.log", "./logs/a%20b%23c%3F.log"},
      {"javascript:alert(1)", "./javascript%3Aalert%281%29"},
      {"日志.log", "./%E6%97%A5%E5%BF%97.log"},
  };
  for (const Case& c : links) EXPECT_EQ(PathHref(c.in), c.escaped) << c.in;
}

}  // namespace
}  // namespace kolvane::runner::html
