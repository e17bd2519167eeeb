#pragma once

#include <QString>

// The natural voices as the clock speaks with them, beside flite's: time to the first
// sample of the told time and of a long text, real-time factor on this process's CPUs,
// memory with the voice loaded, CPU while silent, and how often the listening engine
// hears the voice's own renders of the grammar's phrases. `model` is the listening
// model's folder (empty: the one Horvik finds).
void ReportVoices(const QString& model);

// The child that measures memory: loads the listening model when `withModel`, then the
// voice, and prints the proportional set size (kB) before, after the model and after
// the voice.
int VoiceMemoryChild(const QString& voice, bool withModel, const QString& model);
