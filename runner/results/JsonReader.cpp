/*
 * Parses JSON from text or a stream, and copies single fields out of the parsed object once they
 * pass their checks. ParseJson measures the nesting in a pass of its own before parsing, while
 * ParseJsonStreaming measures it as parse events arrive. The JsonFields getters share one course:
 * Find, then type, then range, with `out` assigned last, so a refused value leaves it as it was.
 * JsonFields keeps references to the object and the error string, so both must outlive it.
 */
#include "runner/results/JsonReader.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>

#include "runner/results/RegularFile.h"

namespace kolvane::runner {

namespace {

// The deepest nesting of `text`, brackets inside strings aside; stops counting past the limit.
bool DepthWithin(std::string_view text, int limit) {
  int depth = 0;
  bool inString = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      if (c == '\\') {
        // Steps over the escaped character, so that the quote in \" does not end the string.
        ++i;
      } else if (c == '"') {
        inString = false;
      }
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      // With a limit of 16, the sixteenth open bracket passes and the seventeenth is refused.
      if (++depth > limit) return false;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return true;
}

}  // namespace

bool ParseJson(std::string_view text, Json& out, std::string& error) {
  if (!DepthWithin(text, kMaxJsonDepth)) {
    error = "it nests deeper than any file of kolvane-match";
    return false;
  }
  // The last argument turns exceptions off, so bad text gives a discarded value, which also
  // replaces what `out` held.
  out = Json::parse(text.begin(), text.end(), nullptr, false);
  if (out.is_discarded()) {
    error = "it is not whole JSON (cut short or damaged)";
    return false;
  }
  return true;
}

// Records are handed over while parsing goes on, so `record` may already have taken some when this
// returns false.
bool ParseJsonStreaming(std::istream& in, const std::function<void(const Json&)>& record,
                        Json& out, std::string& error) {
  std::string topKey;
  bool tooDeep = false;
  out = Json::parse(
      in,
      [&](int depth, Json::parse_event_t event, Json& parsed) {
        // Returning false only drops the value and does not stop the parser, so the flag carries
        // the refusal out.
        if (depth > kMaxJsonDepth) {
          tooDeep = true;
          return false;
        }
        if (depth == 1 && event == Json::parse_event_t::key) {
          topKey = parsed.get<std::string>();
          // Without a taker the records are only checked as JSON, never built.
          if (!record && topKey == "records") return false;
        }
        // The top object is at depth 0, its "records" array at 1 and the array's elements at 2.
        // Returning false after the hand-over keeps the element out of `out`.
        if (depth == 2 && event == Json::parse_event_t::object_end && topKey == "records") {
          if (record) record(parsed);
          return false;
        }
        return true;
      },
      false);
  if (tooDeep) {
    error = "it nests deeper than any file of kolvane-match";
    return false;
  }
  if (out.is_discarded()) {
    error = "it is not whole JSON (cut short or damaged)";
    return false;
  }
  return true;
}

// A key whose value is null counts as present, so the getters refuse it even when it is optional.
const Json* JsonFields::Find(const char* key) const {
  if (!m_object.is_object()) return nullptr;
  const auto at = m_object.find(key);
  return at == m_object.end() ? nullptr : &*at;
}

bool JsonFields::Fail(const char* key, const std::string& problem) {
  m_error = std::string("\"") + key + "\" " + problem;
  return false;
}

bool JsonFields::Int(const char* key, Bounds b, int& out, bool required) {
  const Json* v = Find(key);
  if (v == nullptr) return required ? Fail(key, "is missing") : true;
  if (!v->is_number_integer()) return Fail(key, "must be a whole number");
  // Read as signed, 18446744073709551615 would become -1 and could pass the range check, so larger
  // values are held at INT64_MAX.
  const long long n = v->is_number_unsigned() && v->get<uint64_t>() > INT64_MAX
                          ? INT64_MAX
                          : v->get<long long>();
  if (n < b.lo || n > b.hi) {
    return Fail(key, "must be from " + std::to_string(b.lo) + " to " + std::to_string(b.hi));
  }
  out = static_cast<int>(n);
  return true;
}

// The bounds must not be negative: they are compared as unsigned, where -1 becomes the largest
// value.
bool JsonFields::Int64(const char* key, Bounds b, uint64_t& out, bool required) {
  const Json* v = Find(key);
  if (v == nullptr) return required ? Fail(key, "is missing") : true;
  if (!v->is_number_integer()) return Fail(key, "must be a whole number");
  const bool negative = v->is_number_integer() && !v->is_number_unsigned() && v->get<long long>() < 0;
  const uint64_t n = negative ? 0 : v->get<uint64_t>();
  if (negative || n < static_cast<uint64_t>(b.lo) || n > static_cast<uint64_t>(b.hi)) {
    return Fail(key, "must be from " + std::to_string(b.lo) + " to " + std::to_string(b.hi));
  }
  out = n;
  return true;
}

bool JsonFields::Number(const char* key, double lo, double hi, double& out, bool required) {
  const Json* v = Find(key);
  if (v == nullptr) return required ? Fail(key, "is missing") : true;
  if (!v->is_number()) return Fail(key, "must be a number");
  const double d = v->get<double>();
  // NaN compares false with both bounds, so only the finite check stops it.
  if (!std::isfinite(d) || d < lo || d > hi) return Fail(key, "is out of range");
  out = d;
  return true;
}

bool JsonFields::Bool(const char* key, bool& out, bool required) {
  const Json* v = Find(key);
  if (v == nullptr) return required ? Fail(key, "is missing") : true;
  if (!v->is_boolean()) return Fail(key, "must be true or false");
  out = v->get<bool>();
  return true;
}

bool JsonFields::String(const char* key, std::string& out, bool required) {
  const Json* v = Find(key);
  if (v == nullptr) return required ? Fail(key, "is missing") : true;
  if (!v->is_string()) return Fail(key, "must be a string");
  const std::string& s = v->get_ref<const std::string&>();
  if (s.find('\0') != std::string::npos) return Fail(key, "holds a NUL character");
  out = s;
  return true;
}

bool ReadSmallFile(const std::string& path, std::string& text, std::string& error) {
  RegularInput in(path);
  if (!in) {
    error = in.problem();
    return false;
  }
  std::ostringstream all;
  all << in.rdbuf();
  // An empty file sets the fail bit on `all`, not on `in`, so it reads as empty text and succeeds.
  if (in.bad()) {
    error = "cannot be read";
    return false;
  }
  text = all.str();
  return true;
}

}  // namespace kolvane::runner
