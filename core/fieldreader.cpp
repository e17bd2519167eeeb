#include "fieldreader.h"

namespace {
bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}
bool isLineEnd(char c)
{
    return c == '\r' || c == '\n';
}
} // namespace

FieldReader::FieldReader(QByteArray data) : bytes(std::move(data))
{
    if (bytes.startsWith("\xEF\xBB\xBF"))
        pos = 3;
}

bool FieldReader::atEnd() const
{
    // Trailing blanks and empty lines are not a record: a file that ends in a few
    // extra line ends reads like one that does not.
    for (qsizetype i = pos; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (!isBlank(c) && !isLineEnd(c))
            return false;
    }
    return true;
}

std::optional<QByteArray> FieldReader::next()
{
    const qsizetype n = bytes.size();
    for (;;) {
        while (pos < n && isBlank(bytes[pos]))
            ++pos;
        if (!lineStart || pos >= n || !isLineEnd(bytes[pos]))
            break;
        pos += bytes[pos] == '\r' && pos + 1 < n && bytes[pos + 1] == '\n' ? 2 : 1;
    }
    if (pos >= n)
        return std::nullopt;

    QByteArray field;
    qsizetype stop; // where the field's delimiter (comma or line end) is, or n
    if (bytes[pos] == '"') {
        const qsizetype close = bytes.indexOf('"', pos + 1);
        const qsizetype end = close < 0 ? n : close;
        quoteLeftOpen = quoteLeftOpen || close < 0;
        field = bytes.mid(pos + 1, end - pos - 1);
        stop = end < n ? end + 1 : n;
        while (stop < n && bytes[stop] != ',' && !isLineEnd(bytes[stop]))
            ++stop;
    } else {
        stop = pos;
        while (stop < n && bytes[stop] != ',' && !isLineEnd(bytes[stop]))
            ++stop;
        field = bytes.mid(pos, stop - pos).trimmed();
    }

    // Consume the delimiter; CR LF counts as one line end.
    pos = stop;
    lineStart = pos < n && isLineEnd(bytes[pos]);
    if (pos < n) {
        if (bytes[pos] == '\r' && pos + 1 < n && bytes[pos + 1] == '\n')
            pos += 2;
        else
            ++pos;
    }
    if (field.isEmpty())
        return std::nullopt;
    return field;
}
