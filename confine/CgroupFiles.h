// Reading and writing the small control files of a cgroup hierarchy.
#pragma once

#include <string>
#include <vector>

namespace kolvane::cgroupfile {

// `text` cut at every `sep`.
std::vector<std::string> Split(const std::string& text, char sep);
// The whole file; false when it cannot be read.
bool Read(const std::string& path, std::string& text);
// `value` in one write, as a control file takes it, with the errno of its failure.
bool Write(const std::string& path, const std::string& value, int& err);
bool Write(const std::string& path, const std::string& value);

}  // namespace kolvane::cgroupfile
