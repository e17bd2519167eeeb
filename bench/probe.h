#pragma once

#include <QElapsedTimer>
#include <QString>

#include <xcb/xcb.h>

#include <optional>

// What the benchmarks read about a running process from /proc, and how they see its
// window appear on the X server.

// Kilobytes of a line such as "VmRSS:" or "VmHWM:" in /proc/PID/status; -1 if unreadable.
long StatusKb(qint64 pid, const char* key);

// Proportional set size in kilobytes, from /proc/PID/smaps_rollup; -1 if unreadable.
long PssKb(qint64 pid);

// User plus system CPU time of the process, in seconds.
double CpuSeconds(qint64 pid);

// Time on a CPU of all the process's threads, in seconds, to the nanosecond: the sum of
// /proc/PID/task/*/schedstat. Threads that ended before the call are not counted.
double RunSeconds(qint64 pid);

// The window's title: _NET_WM_NAME where set, else WM_NAME.
QString WindowName(xcb_connection_t* c, xcb_window_t w);

// Waits for a top-level window with that title to be mapped; milliseconds since the
// timer started, or nothing after the time-out. The root window must be selected for
// XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY.
std::optional<qint64> WaitForMap(xcb_connection_t* c, const QString& name,
                                 const QElapsedTimer& since, int timeoutMs);
