/*
 * Takes memory and CPU figures of a running process from the text files in /proc, and watches an X
 * connection for a window with a given title. The CPU figures are running totals, so a share of a
 * core needs two readings and the time between them.
 */
#include "probe.h"

#include <QDir>
#include <QFile>
#include <QList>

#include <poll.h>
#include <unistd.h>

#include <cstdlib>

// The key must include the colon: "VmRSS:" leaves "1234 kB" after trimming, which gives 1234.
long StatusKb(qint64 pid, const char* key)
{
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(qstrlen(key)).trimmed().split(' ').value(0).toLong();
    return -1;
}

long PssKb(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/smaps_rollup").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("Pss:"))
            return line.mid(4).trimmed().split(' ').value(0).toLong();
    return -1;
}

double CpuSeconds(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray stat = f.readAll();
    // Fields after the command name, which is in parentheses and may hold spaces.
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    // The split starts at the third field of the line, so 11 and 12 are fields 14 and 15, user and
    // system time in ticks: 250 ticks at 100 a second are 2.5 s.
    const double ticks = fields.value(11).toDouble() + fields.value(12).toDouble();
    return ticks / double(sysconf(_SC_CLK_TCK));
}

double RunSeconds(qint64 pid)
{
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    if (!tasks.exists())
        return -1;
    qint64 ns = 0;
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile f(tasks.filePath(task) + QStringLiteral("/schedstat"));
        // A thread may end between the listing and the open; it is then left out.
        if (f.open(QIODevice::ReadOnly))
            ns += f.readAll().split(' ').value(0).toLongLong();
    }
    return ns / 1e9;
}

namespace {

QString StringProperty(xcb_connection_t* c, xcb_window_t w, xcb_atom_t property)
{
    // The length counts 4-byte units, so at most 1024 bytes of a title are read.
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        c, xcb_get_property(c, 0, w, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 256), nullptr);
    QString text;
    if (reply) {
        text = QString::fromUtf8(static_cast<const char*>(xcb_get_property_value(reply)),
                                 xcb_get_property_value_length(reply));
        free(reply);
    }
    return text;
}

xcb_atom_t Atom(xcb_connection_t* c, const char* name)
{
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(qstrlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    free(reply);
    return atom;
}

} // namespace

QString WindowName(xcb_connection_t* c, xcb_window_t w)
{
    // Asked once and kept: atoms are the same for all connections to one X server.
    static const xcb_atom_t netWmName = Atom(c, "_NET_WM_NAME");
    const QString name = netWmName ? StringProperty(c, w, netWmName) : QString();
    return name.isEmpty() ? StringProperty(c, w, XCB_ATOM_WM_NAME) : name;
}

std::optional<qint64> WaitForMap(xcb_connection_t* c, const QString& name,
                                 const QElapsedTimer& since, int timeoutMs)
{
    const int fd = xcb_get_file_descriptor(c);
    while (since.elapsed() < timeoutMs) {
        while (xcb_generic_event_t* e = xcb_poll_for_event(c)) {
            const bool mapped = (e->response_type & 0x7f) == XCB_MAP_NOTIFY;
            const xcb_window_t w =
                mapped ? reinterpret_cast<xcb_map_notify_event_t*>(e)->window : 0;
            free(e);
            if (mapped) {
                // Taken before the title is asked for, so that round trip is not in the time.
                const qint64 at = since.elapsed();
                if (WindowName(c, w) == name)
                    return at;
            }
        }
        pollfd p{fd, POLLIN, 0};
        // Sleeps at most 20 ms, so the time-out is checked even when no events come.
        poll(&p, 1, 20);
    }
    return std::nullopt;
}
