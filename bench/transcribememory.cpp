// Memory of the whisper transcriber across utterances, in this process: PSS after the model
// loads and after each transcription, with and without returning freed heap to the system.
// Usage: bench_transcribememory [utterances] [threads] [reload]
// With "reload", the transcriber is loaded afresh after each utterance.

#include "listeningmodel.h"
#include "programdir.h"
#include "whispertranscriber.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTextStream>

#include <flite/flite.h>
#include <malloc.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

// Feeds one synthesized phrase to the same transcriber again and again, so that growth in the
// figures comes from the transcriber and the heap, not from varying input. The phrase is rendered
// once and its samples are reused by every pass. Readings come from the kernel's own account of
// this process, taken on both sides of malloc_trim.
extern "C" cst_voice* register_cmu_us_slt(const char* voxdir);

namespace {

long SelfPssKb()
{
    QFile f(QStringLiteral("/proc/self/smaps_rollup"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    // The colon keeps "Pss_Anon:" and its like from matching. "Pss:     2048 kB" loses its first
    // four characters, is trimmed to "2048 kB", and yields 2048.
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("Pss:"))
            return line.mid(4).trimmed().split(' ').value(0).toLong();
    return -1;
}

std::vector<float> Spoken(const char* text)
{
    cst_wave* wave = flite_text_to_wave(text, register_cmu_us_slt(nullptr));
    std::vector<float> samples;
    // Any other rate gives an empty result, as nothing here resamples. Dividing by 32768 maps
    // 16-bit samples into [-1, 1): 16384 becomes 0.5.
    if (wave && wave->sample_rate == 16000)
        for (int i = 0; i < wave->num_samples; ++i)
            samples.push_back(wave->samples[i] / 32768.0f);
    delete_wave(wave);
    return samples;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int utterances = argc > 1 ? std::atoi(argv[1]) : 5;
    const int threads = argc > 2 ? std::atoi(argv[2]) : 2;
    QTextStream out(stdout);
    QString why;
    const auto model = ListeningModel::Find(ProgramDirectory(), ListeningModel::kDefaultName, &why);
    if (!model) {
        out << "no listening model: " << why << "\n";
        return 1;
    }
    flite_init();
    // Rendered before the first reading, so that flite's voice and the samples count in the
    // baseline and not in the model's cost.
    const std::vector<float> command = Spoken("what time is it");
    out << "PSS before load: " << SelfPssKb() / 1024 << " MiB\n";
    const bool reload = argc > 3 && std::strcmp(argv[3], "reload") == 0;
    auto transcriber = std::make_unique<WhisperTranscriber>(*model, threads);
    malloc_trim(0);
    out << "PSS after load: " << SelfPssKb() / 1024 << " MiB\n";
    for (int i = 1; i <= utterances; ++i) {
        QElapsedTimer took;
        took.start();
        const QString text = transcriber->Transcribe(command.data(), command.size());
        const qint64 ms = took.elapsed();
        // Read before the trim: the drop from this to the next reading is freed heap the allocator
        // was still holding.
        const long held = SelfPssKb();
        malloc_trim(0);
        out << "utterance " << i << " \"" << text << "\" in " << ms << " ms: PSS " << held / 1024
            << " MiB, after malloc_trim " << SelfPssKb() / 1024 << " MiB";
        if (reload) {
            QElapsedTimer timer;
            timer.start();
            // Frees the old transcriber first; assigning the new one directly would keep both
            // alive while it loads and raise the peak.
            transcriber.reset();
            transcriber = std::make_unique<WhisperTranscriber>(*model, threads);
            malloc_trim(0);
            out << ", reloaded in " << timer.elapsed() << " ms: PSS " << SelfPssKb() / 1024
                << " MiB";
        }
        out << "\n";
        out.flush();
    }
    return 0;
}
