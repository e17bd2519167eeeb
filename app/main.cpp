#include "audiowavedevice.h"
#include "clock.h"
#include "programdir.h"
#include "shapedform.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Horvik"));

    SystemClock clock;
    AudioWaveDevice MMC1;
    ShapedForm window(nullptr, nullptr, &MMC1, &clock, ProgramDirectory());
    window.show();
    return app.exec();
}
