#pragma once

#include <QLabel>

// The clock's time display. It takes the keyboard focus like a button, so the options
// can be reached without a mouse, and shows a clear mark while it has the focus.
class TimeLabel : public QLabel
{
    Q_OBJECT
public:
    explicit TimeLabel(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};
