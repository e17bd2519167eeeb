// The least a clock built like Horvik can cost at rest: a plain Qt window with a label and
// the main window's three timers (two of 1000 ms, one of 20000 ms), the first of them
// writing the time into the label, and nothing else: no audio, no speech, no files.
// bench_sidebyside measures it beside Horvik and GNOME Clocks, so that Horvik's idle
// figure can be read against what its timers alone cost.
#include <QApplication>
#include <QLabel>
#include <QTime>
#include <QTimer>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QLabel display;
    display.setWindowTitle(QStringLiteral("Tick floor"));
    display.setMinimumSize(200, 60);
    display.show();

    QTimer timer3, timer1, timer2;
    int ticks = 0;
    QObject::connect(&timer3, &QTimer::timeout, [&display] {
        display.setText(QTime::currentTime().toString(QStringLiteral("h:mm")));
    });
    QObject::connect(&timer1, &QTimer::timeout, [&ticks] { ticks = ticks < 40 ? ticks + 1 : 0; });
    QObject::connect(&timer2, &QTimer::timeout, [] {});
    timer3.start(1000);
    timer1.start(1000);
    timer2.start(20000);
    return app.exec();
}
