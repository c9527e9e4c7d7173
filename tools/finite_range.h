// The check for the command-line tools' floating-point options (opm-play, koru-render, parsed on
// their main thread): a finite number within a range. CLI::Range lets NaN through, since every
// comparison with it is false.
#pragma once

#include <CLI/CLI.hpp>
#include <sstream>
#include <string>

namespace koru {

inline CLI::Validator finiteRange(double min, double max) {
  std::ostringstream range;
  range << min << " to " << max;
  return CLI::Validator(
      [min, max, range = range.str()](std::string& input) -> std::string {
        double value = 0.0;
        if (!CLI::detail::lexical_cast(input, value)) return "Value " + input + " is not a number";
        // Written so that NaN fails; a finite max also shuts out infinity.
        if (!(value >= min && value <= max)) return "Value " + input + " not in range " + range;
        return {};
      },
      "FLOAT in [" + range.str() + "]");
}

}  // namespace koru
