// Distributions of fitness effects in files (--dfe FILE.yaml, --dfe NAME): a description,
// citations (a DOI each) and a list of components, each with its proportion (they sum to 1
// within 1e-12), its distribution of s and its dominance:
//
//   description: Gamma DFE with dominance by effect size and a neutral share
//   citations: [https://doi.org/10.1086/726736]
//   components:
//     - proportion: 0.3
//       distribution: {type: fixed, value: 0}
//       dominance: 0.5
//     - proportion: 0.7
//       distribution: {type: gamma, mean: -0.0131, shape: 0.186}
//       dominance: {breaks: [0.001, 0.01, 0.1], values: [0.45, 0.2, 0.05, 0.0]}
//
// The distributions: {type: fixed, value: S}, {type: gamma, mean: M, shape: A} (s has the
// mean's sign), {type: lognormal, meanlog: M, sdlog: S, sign: -1 or 1}, {type: exponential,
// mean: M} and {type: uniform, low: A, high: B}. The dominance: a number h, {breaks: [...],
// values: [...]} (one value more than breaks, breaks increasing), or {h_s: {intercept: I,
// rate: R}} for h(s) = 1 / (1/I - R*s). The files shipped with the program (models/dfe/) are
// built into it and named by their file name without .yaml.
#ifndef BURDENSIM_MODEL_DFE_FILE_H
#define BURDENSIM_MODEL_DFE_FILE_H

#include <string>
#include <vector>

#include "model/dfe.h"

// Reads the text of a DFE file into *out (its components, their cumulative proportions and
// whether rows need a dominance of their own; source, file_name and sha256 are left alone).
// False with the reason in *problem, one line without a newline that names the component
// (counted from 0) and the key: "component 1, key 'shape': must be positive, not 0".
bool parse_dfe_text(const std::string &text, Dfe *out, std::string *problem);

// Reads the file at path (at most 1 MiB) as parse_dfe_text does, and fills in file_name and
// sha256. *problem does not name the file.
bool load_dfe_file(const std::string &path, Dfe *out, std::string *problem);

// The shipped DFE called name as load_dfe_file would read it, or false when none is.
bool load_shipped_dfe(const std::string &name, Dfe *out, std::string *problem);

// The names of the shipped DFEs, in order, and one line "NAME\tdescription\n" for each.
std::vector<std::string> shipped_dfe_names();
std::string shipped_dfe_list();

// The reason text is not wholly a finite decimal number, or empty with its value in *out.
std::string number_problem(const std::string &text, double *out);

#endif
