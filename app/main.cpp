#include "audiowavedevice.h"
#include "clock.h"
#include "flitesynthesizer.h"
#include "pocketsphinxrecognizer.h"
#include "programdir.h"
#include "shapedform.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Horvik"));

    // The engines and the device live as long as the window that uses them.
    SystemClock clock;
    FliteSynthesizer DSS;
    PocketSphinxRecognizer DSR;
    AudioWaveDevice MMC1;
    ShapedForm window(&DSS, &DSR, &MMC1, &clock, ProgramDirectory());
    window.show();
    return app.exec();
}
