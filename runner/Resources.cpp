/*
 * Takes a snapshot of what this process holds by reading its entries under /proc, and renders it
 * as one line of text.
 */
#include "runner/Resources.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace kolvane::runner {

namespace {

namespace fs = std::filesystem;

int CountEntries(const fs::path& dir) {
  std::error_code ec;
  int n = 0;
  // With the error_code forms a failed open or step ends the loop without throwing, leaving the
  // count so far.
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) ++n;
  return n;
}

// Children of every thread: each thread's spawns are listed under that thread.
int CountChildren() {
  std::error_code ec;
  int n = 0;
  for (fs::directory_iterator it("/proc/self/task", ec), end; !ec && it != end; it.increment(ec)) {
    std::ifstream in(it->path() / "children");
    // A thread that ended meanwhile leaves a stream that reads nothing, so it adds no children.
    for (long pid; in >> pid;) ++n;
  }
  return n;
}

}  // namespace

ResourceUse MeasureResources() {
  ResourceUse use;
  use.descriptors = CountEntries("/proc/self/fd") - 1;  // less the one reading the folder
  use.children = CountChildren();
  std::ifstream statm("/proc/self/statm");
  long size = 0, resident = 0;
  // The resident field counts pages: 2560 pages of 4096 bytes give 2560 * 4 = 10240.
  if (statm >> size >> resident) use.rssKb = resident * (sysconf(_SC_PAGESIZE) / 1024);
  return use;
}

std::string Describe(const ResourceUse& use) {
  std::ostringstream text;
  text << "descriptors=" << use.descriptors << " children=" << use.children
       << " rss_kb=" << use.rssKb;
  return text.str();
}

}  // namespace kolvane::runner
