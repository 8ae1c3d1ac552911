// Scratch folders, file reading and text counting shared by the tests.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace kolvane::test {

// A fresh folder under the temporary directory, removed with everything in it at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return m_path; }
  std::string str() const { return m_path; }
  std::filesystem::path operator/(const std::string& name) const {
    return std::filesystem::path(m_path) / name;
  }
  // The regular files in it, sorted by name.
  std::vector<std::filesystem::path> Files() const;

 private:
  std::string m_path;
};

// The whole file as bytes; empty when it cannot be read.
std::string ReadFile(const std::filesystem::path& path);

// How many times needle stands in text, without overlaps.
std::size_t Count(const std::string& text, const std::string& needle);

}  // namespace kolvane::test
