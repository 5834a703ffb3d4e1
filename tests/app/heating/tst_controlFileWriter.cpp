/*
 * Saves heating programmes through controlFileWriter into heatTimer.xml in a temporary directory,
 * loads them back with a timer and compares the periods. Both tests go through writeAndRead, which
 * needs the directory that init sets up before each test function and each data row. The table
 * test pins down single awkward titles, and the random test mixes such pieces with random values
 * in the other fields.
 */
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include "controlFileWriter.h"
#include "timer.h"

// What the screen saves is what the timers read back: every field, every title.
class tst_controlFileWriter : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void titleReadsBack_data();
    void titleReadsBack();
    void randomProgrammesReadBack();

private:
    QList<timePeriod> writeAndRead(const QList<timePeriod> &programme);

    std::unique_ptr<QTemporaryDir> dir;
};

void tst_controlFileWriter::init()
{
    // Replacing the old QTemporaryDir deletes its directory, so no row can read a file left by an
    // earlier one.
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
}

// A failed write gives a warning and an empty list, which then differs from any programme that has
// periods.
QList<timePeriod> tst_controlFileWriter::writeAndRead(const QList<timePeriod> &programme)
{
    const QString path = dir->filePath(QStringLiteral("heatTimer.xml"));
    QString error;
    if (!controlFileWriter::write(path, programme, &error)) {
        qWarning("not written: %s", qPrintable(error));
        return {};
    }
    // A new timer for each call keeps periods from an earlier round out of the result.
    timer reader(nullptr, QStringLiteral("heatTimer"), path);
    reader.readCtrlFile();
    return reader.programme();
}

void tst_controlFileWriter::titleReadsBack_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("readBack");

    // With chained QString::arg calls, a %2 inside an inserted title would be replaced by the next
    // argument.
    QTest::newRow("placeholder") << "Night %2"
                                 << "Night %2";
    QTest::newRow("every placeholder") << "%1%2%3%4%5%6%7%8%9%10%99"
                                       << "%1%2%3%4%5%6%7%8%9%10%99";
    QTest::newRow("markup") << "<title>&amp; \"x\" 'y' ]]>"
                            << "<title>&amp; \"x\" 'y' ]]>";
    QTest::newRow("blanks only") << "   "
                                 << "   ";
    QTest::newRow("tab and line feed only") << "\t\n "
                                            << "\t\n ";
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("blanks around") << "  Bath  "
                                   << "  Bath  ";
    // The four-byte sequence becomes a surrogate pair in QString: valid pairs must stay, while the
    // lone surrogate below goes.
    QTest::newRow("beyond the basic plane") << QString::fromUtf8("Feu \xf0\x9f\x94\xa5 d\xc3\xa9j\xc3\xa0")
                                            << QString::fromUtf8("Feu \xf0\x9f\x94\xa5 d\xc3\xa9j\xc3\xa0");
    // XML cannot carry them: written, they would make the whole file unreadable.
    QTest::newRow("control characters dropped")
        << QStringLiteral("a") + QChar(1) + QChar(0x1b) + QStringLiteral("b") + QChar(0xfffe) << "ab";
    QTest::newRow("lone surrogate dropped") << QStringLiteral("x") + QChar(0xd800) + QStringLiteral("y") << "xy";
}

void tst_controlFileWriter::titleReadsBack()
{
    QFETCH(QString, title);
    QFETCH(QString, readBack);
    timePeriod first;
    first.title = title;
    first.day = timePeriod::Monday | timePeriod::Friday;
    first.startHour = 6;
    first.startMinute = 30;
    first.duration = 90;
    // The fields after the title must not take anything from it.
    timePeriod second;
    second.title = QStringLiteral("Evening");
    second.startHour = 17;
    second.duration = 240;

    const QList<timePeriod> back = writeAndRead({ first, second });
    QCOMPARE(back.size(), 2);
    // Where characters are dropped, the title differs from what was saved, so the expected one
    // goes in before whole periods are compared.
    first.title = readBack;
    QCOMPARE(back.at(0).title, readBack);
    QCOMPARE(back.at(0), first);
    QCOMPARE(back.at(1), second);
}

void tst_controlFileWriter::randomProgrammesReadBack()
{
    // Titles from pieces that have broken writers: placeholders, markup, blanks, wide characters.
    const QStringList pieces { QStringLiteral("%1"), QStringLiteral("%2"), QStringLiteral("%9"), QStringLiteral("%"),
        QStringLiteral("<"), QStringLiteral(">"), QStringLiteral("&"), QStringLiteral("\""), QStringLiteral("'"),
        QStringLiteral("]]>"), QStringLiteral(" "), QStringLiteral("\t"), QStringLiteral("\n"), QStringLiteral("Bath"),
        QStringLiteral("&amp;"), QString::fromUtf8("\xc3\xa9"), QString::fromUtf8("\xf0\x9f\x94\xa5"),
        QStringLiteral("0") };
    // A new seed for each run; the failure message prints it with the round, so that the same
    // programmes can be generated again.
    const quint32 seed = QRandomGenerator::global()->generate();
    QRandomGenerator random(seed);
    for (int round = 0; round < 200; ++round) {
        QList<timePeriod> programme;
        // The upper bound is exclusive: 0 to 8 periods, so the empty programme occurs too.
        const int periods = random.bounded(0, 9);
        for (int i = 0; i < periods; ++i) {
            timePeriod p;
            p.day = static_cast<quint8>(random.bounded(0, 128));
            p.startHour = static_cast<quint8>(random.bounded(0, 24));
            p.startMinute = static_cast<quint8>(random.bounded(0, 60));
            // The + 1 lets maxDuration itself be drawn.
            p.duration = static_cast<quint16>(random.bounded(0, timePeriod::maxDuration + 1));
            p.title.clear();
            // Up to seven pieces are joined, and neighbours can form new markers: "%1" and "0"
            // make "%10".
            for (int n = random.bounded(0, 8); n > 0; --n)
                p.title += pieces.at(random.bounded(pieces.size()));
            programme.append(p);
        }
        // All rounds write to the same path, so a short programme must fully replace a longer one
        // before it.
        const QList<timePeriod> back = writeAndRead(programme);
        QVERIFY2(back == programme, qPrintable(QStringLiteral("seed %1, round %2").arg(seed).arg(round)));
    }
}

QTEST_GUILESS_MAIN(tst_controlFileWriter)
#include "tst_controlFileWriter.moc"
