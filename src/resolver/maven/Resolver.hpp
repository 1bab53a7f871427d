// The resolution engine behind Resolve::resolve: walks the graph breadth first from the roots,
// reconciles every module's versions (latest wins), downloads what is missing in parallel
// batches, and repeats until nothing changes.
#pragma once

#include <vector>

#include "resolver/Resolve.hpp"

namespace vorn::resolver::maven {

// Throws ResolutionError (missing modules with every place tried, conflicts, unsettled graph).
Resolution resolveGraph(const BatchFetch& fetch, const std::vector<Dependency>& roots,
                        const std::vector<Repository>& repositories, const ResolveParams& params);

}  // namespace vorn::resolver::maven
