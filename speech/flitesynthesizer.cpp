/*
 * Speaks text through flite: SpokenText prepares the words, RenderIn makes the samples, and
 * SayText queues them on the shared AudioOutput. Prepare runs the same rendering on a one-thread
 * pool and leaves the clip in the cache, where ClipFor looks before it renders anew. Voice and
 * stretch are part of the cache key, so changing either one makes earlier clips miss.
 */
#include "flitesynthesizer.h"

#include "audiooutput.h"
#include "spokentext.h"

#include <QHash>
#include <QStringList>
#include <QThreadPool>

extern "C" {
#include <flite/flite.h>
cst_voice* register_cmu_us_slt(const char* voxdir);
cst_voice* register_cmu_us_rms(const char* voxdir);
cst_voice* register_cmu_us_kal16(const char* voxdir);
cst_voice* register_cmu_us_awb(const char* voxdir);
}

#include <algorithm>
#include <cstdlib>
#include <mutex>

namespace {

struct VoiceInfo
{
    const char* name;
    int gender; // 1 female, 2 male, as the attribute text counts them
    cst_voice* (*reg)(const char*);
};

const VoiceInfo kVoices[FliteSynthesizer::VoiceCount] = {
    {"cmu_us_slt", 1, register_cmu_us_slt},
    {"cmu_us_rms", 2, register_cmu_us_rms},
    {"cmu_us_kal16", 2, register_cmu_us_kal16},
    {"cmu_us_awb", 2, register_cmu_us_awb},
};

// flite's voices are process-wide objects; each is registered once, on first use.
cst_voice* FliteVoice(int voice)
{
    static std::once_flag init;
    static cst_voice* voices[FliteSynthesizer::VoiceCount] = {};
    // The call also makes threads that arrive together wait until the table is filled, since both
    // the caller of Render and the worker can be first. The index is not checked here: UseVoice
    // keeps it in range.
    std::call_once(init, [] {
        flite_init();
        for (int i = 0; i < FliteSynthesizer::VoiceCount; ++i)
            voices[i] = kVoices[i].reg(nullptr);
    });
    return voices[voice];
}

} // namespace

FliteSynthesizer::FliteSynthesizer() : worker(std::make_unique<QThreadPool>())
{
    worker->setMaxThreadCount(1);
}

FliteSynthesizer::~FliteSynthesizer()
{
    // Jobs not yet started are dropped, and a running one is waited for, because it writes into
    // the cache through a plain pointer.
    worker->clear();
    worker->waitForDone();
}

QString FliteSynthesizer::VoiceName(int voice)
{
    if (voice < 0 || voice >= VoiceCount)
        return {};
    return QString::fromLatin1(kVoices[voice].name);
}

// The first voice that fits every attribute given wins: "Gender=2" alone gives 1 (cmu_us_rms), the
// first male entry. A gender that is no number counts as not given, and text that names neither
// gender nor name, or fits no voice, gives kDefaultVoice.
int FliteSynthesizer::FindVoice(const QString& attributes)
{
    int gender = 0;
    QString name;
    for (const QString& pair : attributes.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const qsizetype eq = pair.indexOf(QLatin1Char('='));
        if (eq < 0)
            continue;
        const QString key = pair.left(eq).trimmed(), value = pair.mid(eq + 1).trimmed();
        if (key.compare(QLatin1String("Gender"), Qt::CaseInsensitive) == 0)
            gender = value.toInt();
        else if (key.compare(QLatin1String("Name"), Qt::CaseInsensitive) == 0)
            name = value;
        // Other keys (Mfgname, Age, ...) describe nothing flite can choose by.
    }
    for (int i = 0; i < VoiceCount; ++i) {
        const bool nameFits = name.isEmpty() || name == QLatin1String(kVoices[i].name);
        const bool genderFits = gender == 0 || gender == kVoices[i].gender;
        if (nameFits && genderFits && (gender != 0 || !name.isEmpty()))
            return i;
    }
    return kDefaultVoice;
}

void FliteSynthesizer::UseVoice(int number)
{
    // A number out of range leaves the current voice in force.
    if (number >= 0 && number < VoiceCount)
        voice = number;
}

FliteSynthesizer::Clip FliteSynthesizer::Render(const QString& text) const
{
    return RenderIn(text, voice, durationStretch);
}

// Static, with voice and stretch as arguments, so that the worker reads no member the caller's
// thread may be changing. Text with nothing to speak, a voice that failed to register and a failed
// synthesis all give a clip without samples.
FliteSynthesizer::Clip FliteSynthesizer::RenderIn(const QString& text, int voice,
                                                  double durationStretch)
{
    Clip clip;
    const QString spoken = SpokenText(text).trimmed();
    if (spoken.isEmpty())
        return clip;
    cst_voice* v = FliteVoice(voice);
    if (!v)
        return clip;
    const QByteArray utf8 = spoken.toUtf8();
    cst_wave* wave = nullptr;
    {
        // The voices are shared, and some draw the noise of their unvoiced sounds from the
        // C library's one random stream: seeded from the text itself, the same text sounds
        // the same whatever was spoken before it, and different texts draw different noise.
        static std::mutex renderLock;
        const std::lock_guard<std::mutex> lock(renderLock);
        // The stretch is stored in the shared voice, so it is set before each rendering and under
        // the same lock; otherwise another thread's rate could apply to this text.
        feat_set_float(v->features, "duration_stretch", float(durationStretch));
        std::srand(unsigned(qHash(utf8, 0)));
        wave = flite_text_to_wave(utf8.constData(), v);
    }
    if (!wave)
        return clip;
    clip.sampleRate = wave->sample_rate;
    // The samples are copied because delete_wave frees flite's buffer.
    clip.samples.assign(wave->samples, wave->samples + wave->num_samples * wave->num_channels);
    delete_wave(wave);
    return clip;
}

FliteSynthesizer::Clip FliteSynthesizer::StartingPromptly(Clip clip)
{
    // 30 dB under the clip's loudest sample: above the breath and hiss some voices put in
    // their pauses; the lead kept before it holds a soft first sound.
    auto& s = clip.samples;
    int peak = 0;
    for (qint16 x : s)
        peak = std::max(peak, std::abs(int(x)));
    // Dividing by 32 is about 30 dB: a peak of 16000 gives a threshold of 500. The floor of 64
    // keeps faint noise in a nearly silent clip from counting as sound.
    const int quiet = std::max(64, peak / 32);
    const auto sounding = [quiet](qint16 x) { return std::abs(int(x)) > quiet; };
    const auto first = std::find_if(s.begin(), s.end(), sounding);
    if (first == s.end()) {
        s.clear();
        return clip;
    }
    // At 16000 samples a second the lead is 960 samples; a first sound at sample 3200 then loses
    // the 2240 before the lead. If the sound starts within the lead, nothing is cut.
    const std::ptrdiff_t lead = std::ptrdiff_t(clip.sampleRate) * kLeadMs / 1000;
    s.erase(s.begin(), s.begin() + std::max<std::ptrdiff_t>(0, (first - s.begin()) - lead));
    return clip;
}

void FliteSynthesizer::Prepare(const QString& text)
{
    // The key fixes text, voice and stretch at this moment, so a later UseVoice does not alter the
    // job.
    const ClipCache::Key key = KeyOf(text);
    if (!prepared.Reserve(key))
        return;
    ClipCache* cache = &prepared;
    worker->start([cache, key] { cache->Put(key, RenderIn(key.text, key.voice, key.stretch)); });
}

bool FliteSynthesizer::IsPrepared(const QString& text) const
{
    return prepared.Find(KeyOf(text)).has_value();
}

FliteSynthesizer::Clip FliteSynthesizer::ClipFor(const QString& text) const
{
    // A text still being rendered by the worker is not waited for: Find gives nothing, and it is
    // rendered here.
    std::optional<Clip> clip = prepared.Find(KeyOf(text));
    return clip ? std::move(*clip) : Render(text);
}

void FliteSynthesizer::SayText(const QString& text)
{
    Clip clip = ClipFor(text);
    if (!AudioOutput::shared().IsActive())
        clip = StartingPromptly(std::move(clip));
    if (!clip.samples.empty())
        AudioOutput::shared().Enqueue(std::move(clip.samples), clip.sampleRate);
}
