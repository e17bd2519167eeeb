// Fits the verifier on the tuning set of the speech corpus and prints the model as
// speech/verifier.cpp holds it, each phrase's lines for the model as built and the one
// just fitted, and the tuning set's report. bench_speech measures the held-out set.
#include "speechcorpus.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <map>

namespace {

// Logistic regression on the tuning voices: accepted when the phrase was a command
// heard right, rejected when it was ordinary speech, noise, or a command heard wrong.
// Prints the model as the verifier's source holds it.
Verifier::Model Fit(const SpeechCorpus& corpus)
{
    const std::vector<Task>& tasks = corpus.tasks;
    const std::vector<Clip>& clips = corpus.clips;
    constexpr int k = Verifier::kFeatureCount, terms = Verifier::kTermCount;
    std::vector<Verifier::Features> x;
    std::vector<int> y;
    for (const Task& t : tasks) {
        const Clip& c = clips[t.clip];
        for (const Heard& h : t.results) {
            // The rule of the whole utterance goes first; the fit judges what it leaves.
            if (!h.match || !Verifier::IsWholeUtterance(h.measures))
                continue;
            x.push_back(Verifier::FeaturesOf(h.measures));
            y.push_back(c.HeardRight(*h.match) ? 1 : 0);
        }
    }
    const int n = int(x.size());
    if (n == 0)
        return Verifier::Shipped();
    // Each measure is held to its 0.5th to 99.5th percentile, then standardized.
    Verifier::Model model{};
    for (int j = 0; j < k; ++j) {
        std::vector<double> v(n);
        for (int i = 0; i < n; ++i)
            v[i] = x[i][j];
        std::sort(v.begin(), v.end());
        model.low[j] = v[std::size_t(0.005 * (n - 1))];
        model.high[j] = v[std::size_t(0.995 * (n - 1))];
        double mean = 0, var = 0;
        for (double e : v)
            mean += std::clamp(e, model.low[j], model.high[j]) / n;
        for (double e : v) {
            const double d = std::clamp(e, model.low[j], model.high[j]) - mean;
            var += d * d / n;
        }
        model.mean[j] = mean;
        model.scale[j] = std::sqrt(std::max(var, 1e-9));
    }
    model.weights.fill(0);
    std::vector<Verifier::Terms> t(n);
    for (int i = 0; i < n; ++i)
        t[i] = Verifier::TermsOf(model, x[i]);
    int positives = 0;
    for (int v : y)
        positives += v;
    // False accepts cost more than misses: the user repeats a missed command, but a
    // false one talks over the room.
    const double wPos = 1.0, wNeg = 3.0 * positives / std::max(n - positives, 1);
    // Newton's method on the weighted log loss with a ridge of 1 on the weights (not
    // on the bias); the unknowns are the bias, then the weights.
    constexpr int u = terms + 1;
    constexpr double kRidge = 1.0;
    // How much a measure of fit counts depends on the shape; where that weight takes
    // the wrong sign for an utterance of the corpus, a steep penalty pulls it back, so
    // that the verifier's own hold on the signs rarely has to act.
    constexpr double kSignPenalty = 50.0;
    constexpr int shapes = k - Verifier::kFitMeasures;
    std::vector<double> w(u, 0.0);
    for (int iter = 0; iter < 30; ++iter) {
        std::copy(w.begin() + 1, w.end(), model.weights.begin());
        std::vector<double> g(u, 0.0), h(std::size_t(u) * u, 0.0);
        std::array<double, u> row;
        for (int i = 0; i < n; ++i) {
            row[0] = 1;
            std::copy(t[i].begin(), t[i].end(), row.begin() + 1);
            double z = 0;
            for (int a = 0; a < u; ++a)
                z += w[a] * row[a];
            const double p = 1 / (1 + std::exp(-z));
            const double weight = y[i] ? wPos : wNeg;
            const double e = weight * (p - y[i]), c = weight * p * (1 - p);
            for (int a = 0; a < u; ++a) {
                g[a] += e * row[a];
                const double ca = c * row[a];
                for (int b = 0; b <= a; ++b)
                    h[std::size_t(a) * u + b] += ca * row[b];
            }
        }
        for (int i = 0; i < n; ++i)
            for (int m = 0; m < Verifier::kFitMeasures; ++m) {
                const double weight = Verifier::FitWeight(model, t[i], m);
                if (weight * Verifier::kFitSigns[m] >= 0)
                    continue;
                // The unknowns the weight of measure m depends on, and how.
                std::array<std::pair<int, double>, shapes + 1> parts;
                parts[0] = {1 + m, 1.0};
                for (int j = 0; j < shapes; ++j)
                    parts[j + 1] = {1 + Verifier::PairTerm(m, j), t[i][Verifier::kFitMeasures + j]};
                for (const auto& [a, da] : parts) {
                    g[a] += 2 * kSignPenalty * weight * da;
                    for (const auto& [b, db] : parts)
                        if (b <= a)
                            h[std::size_t(a) * u + b] += 2 * kSignPenalty * da * db;
                }
            }
        for (int a = 1; a < u; ++a) {
            g[a] += kRidge * w[a];
            h[std::size_t(a) * u + a] += kRidge;
        }
        // Cholesky: h = L L^T (lower triangle), then solve for the step.
        for (int a = 0; a < u; ++a) {
            for (int b = 0; b <= a; ++b) {
                double sum = h[std::size_t(a) * u + b];
                for (int c = 0; c < b; ++c)
                    sum -= h[std::size_t(a) * u + c] * h[std::size_t(b) * u + c];
                h[std::size_t(a) * u + b] =
                    a == b ? std::sqrt(std::max(sum, 1e-12)) : sum / h[std::size_t(b) * u + b];
            }
        }
        std::vector<double> step(g);
        for (int a = 0; a < u; ++a) {
            for (int c = 0; c < a; ++c)
                step[a] -= h[std::size_t(a) * u + c] * step[c];
            step[a] /= h[std::size_t(a) * u + a];
        }
        for (int a = u - 1; a >= 0; --a) {
            for (int c = a + 1; c < u; ++c)
                step[a] -= h[std::size_t(c) * u + a] * step[c];
            step[a] /= h[std::size_t(a) * u + a];
        }
        double largest = 0;
        for (int a = 0; a < u; ++a) {
            w[a] -= step[a];
            largest = std::max(largest, std::abs(step[a]));
        }
        if (largest < 1e-7)
            break;
    }
    model.bias = w[0];
    for (int a = 0; a < terms; ++a)
        model.weights[a] = w[a + 1];

    int wrongSign = 0;
    for (int i = 0; i < n; ++i)
        for (int m = 0; m < Verifier::kFitMeasures; ++m)
            wrongSign += Verifier::FitWeight(model, t[i], m) * Verifier::kFitSigns[m] < 0;
    std::printf("fit on %d matched utterances (%d right commands); weights of fit of the "
                "wrong sign, held at zero: %d of %d\n",
                n, positives, wrongSign, n * Verifier::kFitMeasures);
    const auto print = [](const char* name, const auto& values) {
        std::printf("    /* %s */ {", name);
        for (std::size_t j = 0; j < values.size(); ++j)
            std::printf("%s%.6g", j ? ", " : "", values[j]);
        std::printf("},\n");
    };
    std::printf("constexpr Verifier::Model kModel = {\n");
    print("low", model.low);
    print("high", model.high);
    print("mean", model.mean);
    print("scale", model.scale);
    print("weights", model.weights);
    std::printf("    /* bias */ %.6g,\n};\n", model.bias);

    // What each offset below even odds would give on the tuning voices.
    std::printf("offset  accept clean / white15 / babble15    false accept of sentences clean "
                "/ white15 / babble15    of near-misses\n");
    for (double offset = -1.5; offset <= 3.01; offset += 0.125) {
        std::array<Rate, ConditionCount> accept, sentence, near;
        for (const Task& task : tasks) {
            const Clip& c = clips[task.clip];
            bool acc = false, ok = false;
            for (const Heard& h : task.results) {
                if (!h.match || !Verifier::IsWholeUtterance(h.measures) ||
                    Verifier::Evaluate(model, Verifier::FeaturesOf(h.measures)) <= offset)
                    continue;
                acc = true;
                ok = ok || c.HeardRight(*h.match);
            }
            if (c.kind == Command)
                accept[task.condition].Add(ok);
            else if (c.kind == Sentence)
                sentence[task.condition].Add(acc);
            if (c.nearMiss)
                near[task.condition].Add(acc);
        }
        std::printf("%6.3f  %5.1f / %5.1f / %5.1f %%               %4.2f / %4.2f / %4.2f %%"
                    "      %4.1f / %4.1f / %4.1f %%\n",
                    offset, accept[Clean].Percent(), accept[White15].Percent(),
                    accept[Babble15].Percent(), sentence[Clean].Percent(),
                    sentence[White15].Percent(), sentence[Babble15].Percent(),
                    near[Clean].Percent(), near[White15].Percent(), near[Babble15].Percent());
    }
    return model;
}

// Each phrase's own line for a model: the offset below even odds at which, over every
// room of this set, the phrase gets no more than `rate` false replies per hour of the
// talk its grammar heard; and the share of its commands kept there.
void PhraseLines(const SpeechCorpus& corpus, const Verifier::Model& model, const char* name)
{
    const std::vector<Task>& tasks = corpus.tasks;
    const std::vector<Clip>& clips = corpus.clips;
    const std::vector<Grammar>& grammars = corpus.grammars;
    std::map<int, double> hours;
    std::map<QString, std::vector<double>> talk, commands; // by "grammar: words"
    const auto key = [](int g, const QString& words) {
        return QStringLiteral("%1: %2").arg(g == 0 ? "start" : "miss", words);
    };
    for (const Task& t : tasks) {
        const Clip& c = clips[t.clip];
        if (SpeechCorpus::IsTalk(c))
            hours[t.grammar] += double(t.end - t.start) / 16000 / 3600;
        double best = -std::numeric_limits<double>::infinity();
        for (const Heard& h : t.results) {
            if (!h.match || !Verifier::IsWholeUtterance(h.measures))
                continue;
            const double score = Verifier::Evaluate(model, Verifier::FeaturesOf(h.measures));
            if (SpeechCorpus::IsTalk(c))
                talk[key(t.grammar, h.match->words)].push_back(score);
            else if (c.kind == Command && corpus.RightAction(t, *h.match))
                best = std::max(best, score);
        }
        if (c.kind == Command)
            commands[key(t.grammar, c.text)].push_back(best);
    }
    std::printf("\nlines of each phrase, %s (offset below even odds / commands kept, all "
                "rooms):\n  %-26s",
                name, "false replies per hour");
    const double rates[] = {0.5, 1, 2, 4, 8};
    for (double r : rates)
        std::printf(" %-16.1f", r);
    std::printf("\n");
    for (int g = 0; g < int(grammars.size()); ++g)
        for (const Grammar::Match& p : grammars[g].Phrases()) {
            const QString k = key(g, p.words);
            std::vector<double> scores = talk[k];
            std::sort(scores.begin(), scores.end(), std::greater<>());
            std::printf("  %-26s", qPrintable(QStringLiteral("\"%1\"").arg(k)));
            for (double r : rates) {
                const std::size_t allowed = std::size_t(r * hours[g]);
                // No line below the common one's floor: a phrase that no talk took
                // keeps the most lenient line of the table.
                const double offset =
                    allowed < scores.size() ? std::max(scores[allowed], -1.0) : -1.0;
                int kept = 0;
                for (double b : commands[k])
                    kept += b > offset;
                std::printf(" %6.3f / %5.1f %%", offset,
                            100.0 * kept / std::max<std::size_t>(commands[k].size(), 1));
            }
            std::printf("\n");
        }
    std::printf("  (talk heard: start %.2f h, miss %.2f h)\n", hours[0], hours[1]);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("speechtune"));
    std::setvbuf(stdout, nullptr, _IOLBF, 0); // figures appear as they are measured
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Fits the recognizer's verifier on the tuning set of the speech corpus "
                       "and prints the model, the lines of each phrase and the tuning set's "
                       "report."));
    parser.addHelpOption();
    AddCorpusOptions(parser);
    parser.process(app);
    CorpusOptions options;
    QString error;
    if (!ReadCorpusOptions(parser, options, error)) {
        std::fprintf(stderr, "speechtune: %s\n", qPrintable(error));
        return 2;
    }

    SpeechCorpus corpus(options.sentences, options.threads);
    if (!PrepareCorpus(corpus, options, false))
        return 1;
    DecodeCorpus(corpus, options);
    const Verifier::Model fitted = Fit(corpus);
    PhraseLines(corpus, Verifier::Shipped(), "the model as built");
    PhraseLines(corpus, fitted, "the model just fitted");
    ReportAsBuilt(corpus, options, false);
    return 0;
}
