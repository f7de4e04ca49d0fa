// Statistics by class of effect. A site's class is its scaled effect 2N|s|, with s its
// selection coefficient per generation (the row's own under a distribution of fitness effects,
// else the run's S) and N the ancestral size in chromosomes (History::ancestral()); the classes
// of deleterious sites (s < 0) are 2N|s| < 1, 1 to 10, 10 to 100 and 100 or more, neutral
// sites (s = 0) and beneficial ones (s > 0) have a class each, and the tables add "all",
// every site.
#ifndef BURDENSIM_OUTPUT_EFFECT_CLASSES_H
#define BURDENSIM_OUTPUT_EFFECT_CLASSES_H

#include <vector>

#include "engine/table.h"

// The classes of effect; index kEffectClasses of a table stands for every site.
constexpr int kDeleteriousClasses = 4;
constexpr int kNeutralSites = kDeleteriousClasses;
constexpr int kBeneficialSites = kDeleteriousClasses + 1;
constexpr int kEffectClasses = kDeleteriousClasses + 2;
constexpr int kAllSites = kEffectClasses;

// ---- Classes ----
// The class (0 .. kDeleteriousClasses - 1) of a deleterious site of scaled effect 2N|s|.
int effect_class(double scaled_effect);
// The class of a site of coefficient s, with two_n = 2N: kNeutralSites for s = 0,
// kBeneficialSites for s > 0, else effect_class(two_n * |s|).
int site_class(double s, double two_n);
// The name of class c in the tables: "<1", "1-10", "10-100", ">=100", "neutral", "beneficial",
// or "all" for kAllSites.
const char *effect_class_name(int c);
// The selection coefficient per generation of row i: the table's own, else the run's S.
inline double row_coefficient(const DemeTable &t, int i, double s) { return t.coef != nullptr ? t.coef[i] : s; }
// The class of every row of the table, one entry a row, into *classes.
void classify_rows(const DemeTable &t, double s, double ancestral, std::vector<unsigned char> *classes);

#endif
