// Demographic models in the demes format: reading a file into a resolved graph (demes/graph.h)
// and writing the graph back as JSON.
#ifndef BURDENSIM_DEMES_DEMES_H
#define BURDENSIM_DEMES_DEMES_H

#include <string>

#include "demes/graph.h"

// Reads the model in the file at path ("-": standard input, read to its end) into *out. False
// when the file cannot be read or the model breaks a rule: *error is then one line, without a
// newline, that begins with the file's name ("model.yaml: deme 'CEU' epoch 1: end_time 500 is
// not below the epoch's start_time 400").
// With text, the bytes read are kept there (for the digest of the provenance record).
bool load_demes(const std::string &path, DemesGraph *out, std::string *error, std::string *text = nullptr);
// The name of the file at path in messages: the path, or "standard input" for "-".
std::string demes_file_name(const std::string &path);
// The reason given, after the file's name, for a model that memory cannot hold.
extern const char *const kDemesTooLarge;
// The same for the text of a model; *error holds the reason alone. Never crashes, throws or
// runs without bound, whatever the text.
bool parse_demes(const std::string &text, DemesGraph *out, std::string *error);

// The fully resolved model as JSON text (indented, ending in a newline), infinity written as
// "Infinity"; reading it back gives the same graph.
std::string demes_to_json(const DemesGraph &graph);

#endif
