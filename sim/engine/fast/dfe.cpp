#include "engine/fast/dfe.h"

#include "engine/fast/samplers.h"

double draw_coefficient(const Dfe &dfe, fast::FastStream &stream) {
  if (dfe.neutral > 0 && stream.uniform() < dfe.neutral) return 0.0;
  return -(fast::gamma(stream, dfe.shape) * dfe.scale);
}
