#include "captionlabel.h"

#include <QTimer>

#include <algorithm>

namespace {

constexpr int kMaxLines = 2;

} // namespace

CaptionLabel::CaptionLabel(const QRect& area, QWidget* described, QWidget* parent)
    : QLabel(parent), area(area), described(described), hideTimer(new QTimer(this))
{
    setAlignment(Qt::AlignCenter);
    setWordWrap(true);
    setAutoFillBackground(true);
    setTextFormat(Qt::PlainText);
    hideTimer->setSingleShot(true);
    connect(hideTimer, &QTimer::timeout, this, &QWidget::hide);
    setGeometry(area);
    hide();
}

int CaptionLabel::ShowMilliseconds(const QString& text)
{
    // A slow reader's pace, with time to look up first.
    return std::clamp(2500 + 80 * int(text.size()), 3000, 15000);
}

void CaptionLabel::Show(const QString& text)
{
    if (text.trimmed().isEmpty())
        return;
    // Not isVisible(): a text said while the clock is still loading, before the window
    // is shown, is kept for the texts after it.
    if (isHidden())
        texts.clear();
    texts.append(text);
    Fit();
    setToolTip(this->text());
    if (described) {
        if (!describing)
            describedBefore = described->accessibleDescription();
        describing = true;
        described->setAccessibleDescription(this->text());
    }
    show();
    raise();
    hideTimer->start(ShowMilliseconds(this->text()));
    // A voice message may be played next, which holds the event loop: paint now.
    repaint();
}

void CaptionLabel::Fit()
{
    const int line = fontMetrics().lineSpacing();
    for (;;) {
        setText(texts.join(QLatin1Char(' ')));
        const int lines = (heightForWidth(area.width()) + line - 1) / line;
        if (lines <= kMaxLines || texts.size() == 1)
            break;
        texts.removeFirst();
    }
    const int lines = std::clamp((heightForWidth(area.width()) + line - 1) / line, 1, kMaxLines);
    const int height = std::max(area.height(), lines * line + 2);
    setGeometry(area.x(), area.bottom() + 1 - height, area.width(), height);
}

void CaptionLabel::hideEvent(QHideEvent* event)
{
    QLabel::hideEvent(event);
    hideTimer->stop();
    if (described && describing)
        described->setAccessibleDescription(describedBefore);
    describing = false;
}
