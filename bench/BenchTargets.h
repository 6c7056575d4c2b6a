#pragma once

// The targets a benchmark checks, each by its name with the figure it measured: the last lines name every target
// that was missed, with its figure and its limit, so that a missed target is never only "some".

#include <cstdio>
#include <string>
#include <vector>

namespace benchtargets {

class TTargets
{
public:
    // A figure that must not exceed its limit; true when it does not.
    bool AtMost(const std::string& name, double figure, double limit, const char* unit)
    {
        return Note(name, figure <= limit, Figure(figure, unit) + ", target at most " + Figure(limit, unit));
    }
    // A figure that must reach its limit.
    bool AtLeast(const std::string& name, double figure, double limit, const char* unit)
    {
        return Note(name, figure >= limit, Figure(figure, unit) + ", target at least " + Figure(limit, unit));
    }
    // A target that is a fact rather than a figure (results checked, a run that ends well); found says what was
    // found instead when it does not hold.
    bool Holds(const std::string& name, bool met, const std::string& found = "no") { return Note(name, met, found); }

    bool Met() const { return FMissed.empty(); }

    // "ALL OK", or each missed target on a line of its own and how many of how many were missed; the exit code.
    int Finish() const
    {
        if (FMissed.empty()) {
            std::printf("ALL OK (%d targets met)\n", FChecked);
            return 0;
        }
        for (const std::string& line : FMissed)
            std::printf("MISSED %s\n", line.c_str());
        std::printf("SOME TARGET MISSED: %zu of %d\n", FMissed.size(), FChecked);
        return 1;
    }

private:
    static std::string Figure(double value, const char* unit)
    {
        char text[64];
        std::snprintf(text, sizeof text, "%.3g%s%s", value, *unit ? " " : "", unit);
        return text;
    }
    bool Note(const std::string& name, bool met, const std::string& detail)
    {
        ++FChecked;
        if (!met)
            FMissed.push_back(name + ": " + detail);
        return met;
    }

    int FChecked = 0;
    std::vector<std::string> FMissed;
};

// The targets of this benchmark process.
inline TTargets& Targets()
{
    static TTargets targets;
    return targets;
}

} // namespace benchtargets
