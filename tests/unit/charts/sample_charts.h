// Small charts the tests of the drawings share.
#pragma once

#include "charts/series.h"

namespace charts_samples {

// Two series that cross: "train" rising, "test" falling.
inline charts::Chart trainAndTest() {
  charts::Chart chart{"acc",
                      {charts::Series("train", 0), charts::Series("test", 1)}};
  chart.series[0].add(1, 1);
  chart.series[0].add(2, 2);
  chart.series[1].add(1, 2);
  chart.series[1].add(2, 1);
  return chart;
}

}  // namespace charts_samples
