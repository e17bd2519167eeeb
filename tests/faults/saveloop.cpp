// Saves the alarm store of generation after generation, as fast as it can, and prints
// each generation's number once its save has returned. Usage: saveloop DIR FIRST COUNT
#include "savegeneration.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    if (argc != 4)
        return 2;
    const QString dir = QString::fromLocal8Bit(argv[1]);
    const int first = std::atoi(argv[2]);
    const int count = std::atoi(argv[3]);
    for (int g = first; g < first + count; ++g) {
        if (!GenerationTable(dir, g).SaveAlarms())
            return 1;
        std::printf("%d\n", g);
        std::fflush(stdout);
    }
    return 0;
}
