// Disjoint CPU sets for games played at once, so that no game's engines run on another's CPUs.
#pragma once

#include <string>
#include <vector>

namespace kolvane {

// The CPUs this process may run on, in ascending order.
std::vector<int> AllowedCpus();

// Splits `cpus` into `slots` disjoint sets of equal size, in order, as taskset lists such as
// "0-6"; CPUs left over by the division stay unused. False with `problem` set when there are
// fewer CPUs than slots.
bool SplitCpus(const std::vector<int>& cpus, int slots, std::vector<std::string>& sets,
               std::string& problem);

// "0-3,8,10-11" for {0,1,2,3,8,10,11}.
std::string CpuList(const std::vector<int>& cpus);

}  // namespace kolvane
