/*
 * Turns a user's recording scores into the offset of their acceptance line. ScoreRise condenses
 * paired scores into one median difference, which can be handed to ChooseUserLine to be weighed
 * against the sentences to refuse and the commands to keep. Both drop non-finite scores first.
 */
#include "userline.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <vector>

double ScoreRise(const std::vector<double>& shipped, const std::vector<double>& learnt)
{
    std::vector<double> rises;
    for (std::size_t i = 0; i < std::min(shipped.size(), learnt.size()); ++i)
        if (std::isfinite(shipped[i]) && std::isfinite(learnt[i]))
            rises.push_back(learnt[i] - shipped[i]);
    if (rises.empty())
        return 0;
    std::sort(rises.begin(), rises.end());
    const std::size_t n = rises.size();
    // Rises of 0.2, 0.4, 1.0 and 3.0 give 0.7, so one outlier hardly moves the result.
    return n % 2 ? rises[n / 2] : (rises[n / 2 - 1] + rises[n / 2]) / 2;
}

double ChooseUserLine(std::vector<double> commands, const std::vector<double>& sentences,
                      const UserLineRule& rule, double rise)
{
    constexpr double kInf = std::numeric_limits<double>::infinity();
    // An utterance is taken when its score lies above the line.
    double refuseTalk = -kInf;
    for (double s : sentences)
        if (std::isfinite(s))
            refuseTalk = std::max(refuseTalk, s + rule.margin);
    // Only the commands heard right can be kept at all.
    std::erase_if(commands, [](double s) { return !std::isfinite(s); });
    double keepCommands = kInf;
    if (!commands.empty()) {
        std::sort(commands.begin(), commands.end(), std::greater<>());
        // The 1e-9 keeps a product that rounds just above a whole number from asking for one more
        // command; 0.9 of 15 is 13.5, so 14 stay.
        const auto keep = std::size_t(std::ceil(rule.keepShare * double(commands.size()) - 1e-9));
        const double lowestKept = commands[std::clamp<std::size_t>(keep, 1, commands.size()) - 1];
        // Just below it, so it stays above the line.
        keepCommands = std::nextafter(lowestKept, -kInf);
    }
    // The minimum comes last, so keeping commands wins over refusing talk.
    const double line = std::min(std::max(refuseTalk, rule.riseShare * rise), keepCommands);
    return std::isnan(line) ? 0.0 : std::clamp(line, -rule.maxLooser, rule.maxStricter);
}
