#pragma once

#include <QAbstractButton>

// The alarm button on the clock: a white musical note; while it is held down, the note
// with lines of sound around it.
class PictureButton : public QAbstractButton
{
    Q_OBJECT
public:
    explicit PictureButton(QWidget* parent = nullptr);
    QSize sizeHint() const override { return {26, 21}; }

protected:
    void paintEvent(QPaintEvent* event) override;
};
