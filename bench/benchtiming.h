#pragma once

// Small timing helpers shared by the benchmarks.
#include <algorithm>
#include <chrono>
#include <vector>

namespace benchtiming {

using Clock = std::chrono::steady_clock;

inline double nanosSince(Clock::time_point start)
{
    return double(std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count());
}

// The value below which a fraction p (0..1) of the samples lie.
inline double percentile(std::vector<double> v, double p)
{
    std::sort(v.begin(), v.end());
    const auto index = std::min(v.size() - 1, std::size_t(p * double(v.size() - 1) + 0.5));
    return v[index];
}

} // namespace benchtiming
