/*
 * Reads a control file whole, writes one with a single system call, and cuts text into the fields
 * its callers search.
 */
#include "confine/CgroupFiles.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>

namespace kolvane::cgroupfile {

std::vector<std::string> Split(const std::string& text, char sep) {
  std::vector<std::string> parts;
  std::string part;
  // A separator at the end adds no empty last part: "12\n" cut at newlines gives one part, and
  // empty text gives none.
  std::istringstream in(text);
  while (std::getline(in, part, sep)) parts.push_back(part);
  return parts;
}

bool Read(const std::string& path, std::string& text) {
  std::ifstream in(path);
  if (!in) return false;
  std::ostringstream all;
  all << in.rdbuf();
  text = all.str();
  return true;
}

bool Write(const std::string& path, const std::string& value, int& err) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) {
    err = errno;
    return false;
  }
  const ssize_t n = ::write(fd, value.data(), value.size());
  // Kept before close, which may change errno.
  err = errno;
  ::close(fd);
  return n == static_cast<ssize_t>(value.size());
}

bool Write(const std::string& path, const std::string& value) {
  int err = 0;
  return Write(path, value, err);
}

}  // namespace kolvane::cgroupfile
