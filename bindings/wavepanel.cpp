#include "wavepanel.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QProgressBar>
#include <QStyle>
#include <QTimer>
#include <QToolButton>

#include <algorithm>

namespace {

QString Clock(qint64 ms)
{
    const qint64 s = ms / 1000;
    return QStringLiteral("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
}

// The style has no record symbol: a red dot, as on every recorder.
QIcon RecordIcon()
{
    QPixmap pix(16, 16);
    pix.fill(Qt::transparent);
    QPainter p(&pix);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xd0, 0x20, 0x20));
    p.drawEllipse(QRectF(2.5, 2.5, 11, 11));
    return QIcon(pix);
}

// A tool button ignores Enter, so in a dialog the key would reach the default button
// (the editor's Save) while the panel's button has the focus: Enter presses this one.
class PanelButton : public QToolButton
{
public:
    using QToolButton::QToolButton;

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
            (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
            if (!event->isAutoRepeat())
                click();
            event->accept();
            return;
        }
        QToolButton::keyPressEvent(event);
    }
};

QToolButton* MakeButton(QWidget* parent, const char* name, const QString& text, const QIcon& icon)
{
    auto* b = new PanelButton(parent);
    b->setObjectName(QLatin1String(name));
    b->setText(text);
    b->setIcon(icon);
    b->setToolTip(text);
    b->setAccessibleName(text);
    b->setFocusPolicy(Qt::StrongFocus);
    b->setAutoRaise(false);
    return b;
}

} // namespace

WavePanel::WavePanel(QWidget* parent) : QWidget(parent)
{
    recordButton = MakeButton(this, "recordButton", tr("Record"), RecordIcon());
    playButton =
        MakeButton(this, "playButton", tr("Play"), style()->standardIcon(QStyle::SP_MediaPlay));
    stopButton =
        MakeButton(this, "stopButton", tr("Stop"), style()->standardIcon(QStyle::SP_MediaStop));
    statusLabel = new QLabel(this);
    statusLabel->setObjectName(QStringLiteral("statusLabel"));
    // Room for the longest status from the start, and for the meter while it is hidden,
    // so the panel is laid out once for recording too and the meter never covers the text.
    const QFontMetrics fm = statusLabel->fontMetrics();
    statusLabel->setMinimumWidth(
        std::max(fm.horizontalAdvance(QStringLiteral("00:00 / 00:00")),
                 fm.horizontalAdvance(tr("Recording %1").arg(QStringLiteral("00:00")))) +
        2);
    levelMeter = new QProgressBar(this);
    levelMeter->setObjectName(QStringLiteral("levelMeter"));
    levelMeter->setAccessibleName(tr("Input level"));
    levelMeter->setRange(0, 100);
    levelMeter->setTextVisible(false);
    levelMeter->setMaximumWidth(40);
    levelMeter->setMaximumHeight(8);
    levelMeter->setMinimumWidth(40);
    QSizePolicy keep = levelMeter->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    levelMeter->setSizePolicy(keep);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(2);
    row->addWidget(recordButton);
    row->addWidget(playButton);
    row->addWidget(stopButton);
    row->addWidget(statusLabel, 1);
    row->addWidget(levelMeter);

    // The device reports nothing by itself; a light poll keeps the display current.
    ticker = new QTimer(this);
    ticker->setInterval(100);
    connect(ticker, &QTimer::timeout, this, &WavePanel::Update);

    connect(recordButton, &QToolButton::clicked, this, [this] {
        dev.Record();
        Update();
    });
    connect(playButton, &QToolButton::clicked, this, [this] {
        dev.Play();
        Update();
    });
    connect(stopButton, &QToolButton::clicked, this, [this] {
        dev.Stop();
        Update();
    });
    Update();
}

WavePanel::~WavePanel() = default;

void WavePanel::SetFile(const QString& path)
{
    dev.SetFile(path);
    Update();
}

QString WavePanel::GetFile() const
{
    return dev.GetFile();
}

void WavePanel::OpenDevice()
{
    dev.OpenDevice();
    Update();
}

void WavePanel::CloseDevice()
{
    dev.CloseDevice();
    Update();
}

void WavePanel::PlayDevice()
{
    dev.PlayDevice();
    Update();
}

bool WavePanel::SaveDevice()
{
    const bool saved = dev.SaveDevice();
    Update();
    return saved;
}

void WavePanel::SetWait(bool wait)
{
    dev.SetWait(wait);
}

void WavePanel::RefreshDevice()
{
    Update();
}

void WavePanel::EnablePanel(bool on)
{
    enabled = on;
    Update();
}

void WavePanel::SetPanelMode(int mode)
{
    dev.SetPanelMode(mode);
}

void WavePanel::HidePanel()
{
    hiddenForGood = true;
    hide();
}

void WavePanel::setVisible(bool visible)
{
    QWidget::setVisible(visible && !hiddenForGood);
}

void WavePanel::Update()
{
    const auto state = dev.state();
    const bool open = state != AudioWaveDevice::State::Closed;
    const bool busy =
        state == AudioWaveDevice::State::Recording || state == AudioWaveDevice::State::Playing;
    // A button pressed from the keyboard may be the one that turns off; Qt would pass the
    // focus on out of the panel, where the next key press does something else entirely.
    const bool hadFocus =
        recordButton->hasFocus() || playButton->hasFocus() || stopButton->hasFocus();
    stopButton->setEnabled(enabled && busy);
    recordButton->setEnabled(enabled && open && state != AudioWaveDevice::State::Recording);
    playButton->setEnabled(enabled && dev.CanPlay() && state == AudioWaveDevice::State::Stopped);
    if (hadFocus && !isAncestorOf(QApplication::focusWidget())) {
        for (QToolButton* next : {busy ? stopButton : playButton, recordButton, stopButton}) {
            if (next->isEnabled()) {
                next->setFocus(Qt::OtherFocusReason);
                break;
            }
        }
    }
    levelMeter->setVisible(state == AudioWaveDevice::State::Recording);

    QString status;
    switch (state) {
    case AudioWaveDevice::State::Closed:
        break;
    case AudioWaveDevice::State::Recording:
        status = tr("Recording %1").arg(Clock(dev.RecordedMs()));
        levelMeter->setValue(qRound(dev.InputLevel() * 100));
        break;
    case AudioWaveDevice::State::Playing:
        status = QStringLiteral("%1 / %2").arg(Clock(dev.PositionMs()), Clock(dev.LengthMs()));
        break;
    case AudioWaveDevice::State::Stopped:
        status = dev.CanPlay() ? Clock(dev.LengthMs()) : QString();
        break;
    }
    statusLabel->setText(status);
    statusLabel->setAccessibleName(status.isEmpty() ? tr("No message") : status);

    if (busy && !ticker->isActive())
        ticker->start();
    else if (!busy && ticker->isActive())
        ticker->stop();
}
