// The resolved model as JSON text.
#include <cmath>
#include <nlohmann/json.hpp>

#include "demes/demes.h"
#include "demes/internal.h"

namespace {

using demes_detail::json;

json number_value(double v) {
  // Whole numbers are written without a fraction, as a file would give them.
  if (std::isinf(v)) return json("Infinity");
  if (v == std::floor(v) && std::fabs(v) < 9007199254740992.0) return json(static_cast<long long>(v));
  return json(v);
}

}  // namespace

std::string demes_to_json(const DemesGraph &g) {
  json doc = json::object(), demes = json::array(), migrations = json::array(), pulses = json::array();
  const demes_detail::Disposal disposals[] = {{doc}, {demes}, {migrations}, {pulses}};
  doc["description"] = g.description;
  doc["doi"] = g.doi;
  doc["time_units"] = g.time_units;
  doc["generation_time"] = number_value(g.generation_time);
  doc["metadata"] = json::object();  // the stored text takes its place below
  for (const DemesDeme &d : g.demes) {
    json ancestors = json::array(), proportions = json::array(), epochs = json::array();
    for (int a : d.ancestors) ancestors.push_back(g.demes[static_cast<std::size_t>(a)].name);
    for (double p : d.proportions) proportions.push_back(number_value(p));
    for (const DemesEpoch &e : d.epochs)
      epochs.push_back(json{{"end_time", number_value(e.end_time)},
                            {"start_size", number_value(e.start_size)},
                            {"end_size", number_value(e.end_size)},
                            {"size_function", e.size_function},
                            {"selfing_rate", number_value(e.selfing_rate)},
                            {"cloning_rate", number_value(e.cloning_rate)}});
    demes.push_back(json{{"name", d.name},
                         {"description", d.description},
                         {"start_time", number_value(d.start_time)},
                         {"ancestors", ancestors},
                         {"proportions", proportions},
                         {"epochs", epochs}});
  }
  doc["demes"] = std::move(demes);
  for (const DemesMigration &m : g.migrations)
    migrations.push_back(json{{"source", g.demes[static_cast<std::size_t>(m.source)].name},
                              {"dest", g.demes[static_cast<std::size_t>(m.dest)].name},
                              {"start_time", number_value(m.start_time)},
                              {"end_time", number_value(m.end_time)},
                              {"rate", number_value(m.rate)}});
  doc["migrations"] = std::move(migrations);
  for (const DemesPulse &p : g.pulses) {
    json sources = json::array(), proportions = json::array();
    for (int s : p.sources) sources.push_back(g.demes[static_cast<std::size_t>(s)].name);
    for (double v : p.proportions) proportions.push_back(number_value(v));
    pulses.push_back(json{{"sources", sources},
                          {"dest", g.demes[static_cast<std::size_t>(p.dest)].name},
                          {"time", number_value(p.time)},
                          {"proportions", proportions}});
  }
  doc["pulses"] = std::move(pulses);
  std::string out = doc.dump(2, ' ', false, json::error_handler_t::replace);
  // The metadata is spliced in as stored, indented as a member of the top level: parsing it
  // into an ordered object again would cost time quadratic in its number of keys. The members
  // before it are texts and numbers, whose quotes are escaped, so the first match is the member.
  const std::string placeholder = "\n  \"metadata\": {}";
  const std::size_t at = out.find(placeholder);
  if (at != std::string::npos && !g.metadata_json.empty()) {
    std::string metadata;
    for (char c : g.metadata_json) {
      metadata += c;
      if (c == '\n') metadata += "  ";
    }
    out.replace(at + placeholder.size() - 2, 2, metadata);
  }
  return out + "\n";
}
