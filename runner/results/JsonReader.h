// The one reader of what the runner reads back (results files, journals, engines files):
// plain objects, values checked for type and range, nesting held to a small depth so that a
// hostile file cannot make anything recurse far. Nothing throws out of here.
#pragma once

#include <cstdint>
#include <functional>
#include <istream>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "runner/contest/TournamentDefinition.h"

namespace kolvane::runner {

using Json = nlohmann::ordered_json;

// Deeper than this is no file of ours.
constexpr int kMaxJsonDepth = 16;

// One JSON text; false with `error` when it is not whole JSON or nests too deep.
bool ParseJson(std::string_view text, Json& out, std::string& error);

// Reads a results document from `in`, handing each element of its top-level "records" array
// to `record` and dropping it, so that the records never sit in memory together; without a
// `record`, they are only checked as JSON. The rest of the document goes to `out`. False with
// `error` as ParseJson.
bool ParseJsonStreaming(std::istream& in, const std::function<void(const Json&)>& record,
                        Json& out, std::string& error);

// Fields of a plain object. Each getter leaves `out` alone and returns true when the key is
// absent and not `required`; false with `error` naming the key when the value is of another
// type or out of range.
class JsonFields {
 public:
  JsonFields(const Json& object, std::string& error) : m_object(object), m_error(error) {}

  bool IsObject() const { return m_object.is_object(); }
  bool Has(const char* key) const { return m_object.is_object() && m_object.contains(key); }
  const Json* Find(const char* key) const;

  bool Int(const char* key, Bounds bounds, int& out, bool required = true);
  bool Int64(const char* key, Bounds bounds, uint64_t& out, bool required = true);
  bool Number(const char* key, double lo, double hi, double& out, bool required = true);
  bool Bool(const char* key, bool& out, bool required = false);
  // Without NUL characters.
  bool String(const char* key, std::string& out, bool required = true);

  // Says `problem` of `key` in the error; always false.
  bool Fail(const char* key, const std::string& problem);

 private:
  const Json& m_object;
  std::string& m_error;
};

// Reads a whole small file into `text`; false with `error` when it cannot.
bool ReadSmallFile(const std::string& path, std::string& text, std::string& error);

}  // namespace kolvane::runner
