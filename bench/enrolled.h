#pragma once

class SpeechCorpus;
struct CorpusOptions;

// What learning the user's voice gains (bench_speech enrolled): each voice of the corpus
// plays the user. It reads the training sentences at a pace of its own, in a room with
// white noise `trainSnrDb` below the speech; Horvik learns its voice and chooses its
// line; then its streams of the corpus (its commands at three rates, its sentences, and
// the recordings and noise it carries) are heard in a quiet room, in white noise and in
// music, with the model as shipped, with the voice learnt at the common line, and with
// the voice learnt at the user's own line. On the tuning set (`heldOut` false) it also
// judges other rules for the line, so that the rule is chosen there and never on the
// voices it is reported on.
int ReportEnrolled(SpeechCorpus& corpus, const CorpusOptions& options, bool heldOut,
                   double trainSnrDb);
