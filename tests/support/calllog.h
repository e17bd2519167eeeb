#pragma once

#include <QString>
#include <QStringList>

// One ordered record of the calls the program made into its engines and devices,
// shared by the recording fakes so a test can check the order across them.
struct CallLog
{
    QStringList calls;
    void add(const QString& call) { calls.append(call); }
    void clear() { calls.clear(); }
    // The calls that start with a prefix ("MMC1." or "DSS.SayText").
    QStringList matching(const QString& prefix) const
    {
        QStringList out;
        for (const QString& c : calls)
            if (c.startsWith(prefix))
                out.append(c);
        return out;
    }
};
