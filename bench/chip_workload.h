// The chip benchmark's workload, shared by the Google Benchmark program and the instruction count
// run: eight FM voices on every channel with the LFO on, re-keyed every half second.
#pragma once

#include <cstdint>

#include "chip/opm_chip.h"

namespace koru::bench {

constexpr int32_t kWorkloadRate = 44100;
constexpr int32_t kWorkloadSeconds = 60;
constexpr int32_t kWorkloadBlock = 512;

// A chip at 44.1 kHz and the default clock with the workload's voice on all eight channels.
void setUpWorkload(OpmChip& chip);

// Renders the workload's 60 seconds; returns the frames rendered. With a checksum, folds every
// output sample into it, so that a change meant to keep the output can be checked to do so.
int64_t renderWorkload(OpmChip& chip, uint64_t* checksum = nullptr);

}  // namespace koru::bench
