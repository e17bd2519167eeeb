#pragma once

#include <QString>

// The text of a message box that names a file: `text` with %1 where the path goes. The
// result is rich text with the path on a line of its own that is never broken, so the
// user reads it whole; the rest of the text wraps as usual.
QString MessageWithPath(const QString& text, const QString& path);
