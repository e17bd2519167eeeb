#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// Reads a stream of comma-separated fields, the way Horvik's two stored files are
// read: line ends separate fields as commas do. A field that starts with a double
// quote runs to the next double quote (commas included), and whatever follows it up to
// and including the next comma or line end is skipped; any other field runs up to the
// next comma or line end with the blanks around it removed. A line holding nothing but
// blanks is no field, and a byte-order mark before the first field is skipped: Horvik
// writes neither, but a hand edit may leave them, and read as fields they would shift
// every later one. Never fails on bad bytes.
class FieldReader
{
public:
    explicit FieldReader(QByteArray data);

    bool atEnd() const;
    // The next field; an empty field reads as nothing. At the end of the data, nothing.
    std::optional<QByteArray> next();
    // Whether a field read so far opened a quote that the data never closed.
    bool unclosedQuote() const { return quoteLeftOpen; }

private:
    QByteArray bytes;
    qsizetype pos = 0;
    bool lineStart = true; // the last delimiter was a line end (or nothing was read yet)
    bool quoteLeftOpen = false;
};
