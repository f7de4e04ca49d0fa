#include "demes/graph.h"

int find_deme(const DemesGraph &graph, const std::string &name) {
  for (std::size_t i = 0; i < graph.demes.size(); ++i)
    if (graph.demes[i].name == name) return static_cast<int>(i);
  return -1;
}
