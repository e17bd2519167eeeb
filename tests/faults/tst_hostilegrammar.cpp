#include "grammar.h"

#include <QTest>

namespace {

QString Repeated(const QString& piece, int times)
{
    QString out;
    out.reserve(piece.size() * times);
    for (int i = 0; i < times; ++i)
        out += piece;
    return out;
}

} // namespace

// Grammar files a user or another program wrote: however deep they nest, the reader refuses them as
// it refuses any bad grammar, quickly and without exhausting the stack.
class HostileGrammar : public QObject
{
    Q_OBJECT

private slots:
    void refusesWhatWouldExhaustTheProgram_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("why");
        const QString topic = QStringLiteral("topic: x\n");
        QTest::newRow("50000 round brackets")
            << topic + Repeated(QStringLiteral("("), 50000) + QStringLiteral("a") +
                   Repeated(QStringLiteral(")"), 50000)
            << QStringLiteral("nested");
        QTest::newRow("100000 open square brackets")
            << topic + Repeated(QStringLiteral("["), 100000) << QStringLiteral("nested");
        QTest::newRow("alternatives nested 200 deep")
            << topic + Repeated(QStringLiteral("(a | "), 200) + QStringLiteral("b") +
                   Repeated(QStringLiteral(")"), 200)
            << QStringLiteral("nested");
    }

    void refusesWhatWouldExhaustTheProgram()
    {
        QFETCH(QString, text);
        QFETCH(QString, why);
        QString error;
        QVERIFY(!Grammar::Parse(text, &error).has_value());
        QVERIFY2(error.contains(why), qPrintable(error));
    }
};

QTEST_GUILESS_MAIN(HostileGrammar)
#include "tst_hostilegrammar.moc"
