#include "clock.h"
#include "programdir.h"
#include "shapedform.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Horvik"));

    SystemClock clock;
    ShapedForm window(nullptr, nullptr, nullptr, &clock, ProgramDirectory());
    window.show();
    return app.exec();
}
