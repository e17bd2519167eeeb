/*
 * Splits a message at its first %1 and rebuilds it as up to three HTML paragraphs, with the path
 * and its closing punctuation in the middle one.
 */
#include "messagetext.h"

#include <QDir>

QString MessageWithPath(const QString& text, const QString& path)
{
    const qsizetype at = text.indexOf(QLatin1String("%1"));
    // Without a %1 the text goes back unchanged: not escaped, not wrapped in <qt>, and with the
    // path left out.
    if (at < 0)
        return text;
    QString before = text.left(at).trimmed();
    QString after = text.mid(at + 2);
    // Punctuation that closes the path stays with it, not at the head of the next line.
    QString closing;
    while (!after.isEmpty() && QStringLiteral(".,:;").contains(after.front())) {
        closing += after.front();
        after.remove(0, 1);
    }
    after = after.trimmed();
    QString html = QStringLiteral("<qt>");
    if (!before.isEmpty())
        html += QStringLiteral("<p>%1</p>").arg(before.toHtmlEscaped());
    html += QStringLiteral("<p style=\"white-space:pre\">%1</p>")
                .arg((QDir::toNativeSeparators(path) + closing).toHtmlEscaped());
    if (!after.isEmpty())
        html += QStringLiteral("<p>%1</p>").arg(after.toHtmlEscaped());
    return html + QStringLiteral("</qt>");
}
