// bench_common.h - small pieces shared by the benchmark programs: a clock,
// medians, the machine and the date for the report.
#ifndef MAVO_BENCH_COMMON_H
#define MAVO_BENCH_COMMON_H

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace bench {

using Clock = std::chrono::steady_clock;

inline double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The median of the values; the mean of the middle two for an even count.
inline double median(std::vector<double> values)
{
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

// The CPU model as /proc/cpuinfo names it, or "unknown".
inline std::string cpuModel()
{
    std::string model = "unknown";
    if (FILE *f = std::fopen("/proc/cpuinfo", "r")) {
        char line[512];
        while (std::fgets(line, sizeof line, f)) {
            if (std::strncmp(line, "model name", 10) != 0)
                continue;
            const char *colon = std::strchr(line, ':');
            if (!colon)
                continue;
            model = colon + 1;
            model.erase(0, model.find_first_not_of(" \t"));
            while (!model.empty() && (model.back() == '\n' || model.back() == ' '))
                model.pop_back();
            break;
        }
        std::fclose(f);
    }
    return model;
}

// The current time in UTC, as 2026-01-31 12:34:56 UTC.
inline std::string utcDate()
{
    const std::time_t now = std::time(nullptr);
    std::tm parts{};
    gmtime_r(&now, &parts);
    char text[64];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &parts);
    return text;
}

inline void printMachine(const char *program)
{
    std::printf("%s: %s, CPU %s, compiler %s\n", program, utcDate().c_str(), cpuModel().c_str(), __VERSION__);
}

} // namespace bench

#endif // MAVO_BENCH_COMMON_H
