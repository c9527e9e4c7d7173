// The check for the command-line tools' floating-point options (opm-play, koru-render, parsed on
// their main thread): a finite number within a range. CLI::Range lets NaN through, since every
// comparison with it is false. And the bound both tools put on what they render.
#pragma once

#include <CLI/CLI.hpp>
#include <sstream>
#include <string>

namespace koru {

// Seconds a tool renders at most unless --max-length says otherwise (an hour: a short file that
// asks for a day of audio is refused rather than filling a disk), and the most it may say.
inline constexpr double kDefaultMaxLength = 3600.0;
inline constexpr double kLongestMaxLength = 7 * 86400.0;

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
