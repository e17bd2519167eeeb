#pragma once

#include "clock.h"

// A clock that stands still until the test moves it.
class FakeClock : public Clock
{
public:
    explicit FakeClock(QDateTime start = QDateTime(QDate(2001, 1, 5), QTime(9, 0)))
        : current(std::move(start))
    {
    }
    QDateTime now() const override { return current; }
    void set(const QDateTime& t) { current = t; }
    void set(const QDate& d, const QTime& t) { current = QDateTime(d, t); }
    void advanceSecs(qint64 s) { current = current.addSecs(s); }

private:
    QDateTime current;
};
