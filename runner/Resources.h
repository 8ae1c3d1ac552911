// What the runner holds of the system: for soak runs that look for growth.
#pragma once

#include <string>

namespace kolvane::runner {

struct ResourceUse {
  int descriptors = 0;  // open file descriptors
  int children = 0;     // child processes, running or not yet reaped
  long rssKb = 0;       // resident memory
};

ResourceUse MeasureResources();

// "descriptors=5 children=0 rss_kb=10240"
std::string Describe(const ResourceUse& use);

}  // namespace kolvane::runner
