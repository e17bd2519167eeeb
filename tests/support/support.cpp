// Gives the header-only fakes a translation unit, so moc runs on the recognizer fake.
#include "recordingrecognizer.h"
