/*
 * Writes small XML texts to a temporary file, loads them with xmlFile::load and checks either that
 * a document came out or how the error message begins. The rows probe the limits on size and
 * nesting depth from both sides, and then input that has to be refused before depth matters. One
 * column serves two purposes: an empty message means that the load must succeed.
 */
#include <QDomDocument>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "xmlFile.h"

class tst_xmlFile : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void load_data();
    void load();
};

void tst_xmlFile::load_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("message"); // empty: loaded; <path> stands for the file's path
    QTest::addColumn<qint64>("limit");

    // nested(2) gives "<a><a></a></a>": the depth equals the number of elements open at once.
    const auto nested
        = [](int depth) { return QByteArray("<a>").repeated(depth) + QByteArray("</a>").repeated(depth); };
    QTest::newRow("as deep as allowed") << nested(xmlFile::maxDepth) << QString() << qint64(xmlFile::controlFileLimit);
    // The message spells out 64, so it has to be changed together with maxDepth.
    QTest::newRow("one level deeper") << nested(xmlFile::maxDepth + 1)
                                      << "Could not read file: <path> nests elements deeper than 64 at line 1"
                                      << qint64(xmlFile::controlFileLimit);
    // Over a thousand elements, but at most three open at a time: r, b and c. A check that did not
    // count down at end tags would refuse this.
    QTest::newRow("depth counts open elements, not all of them") << "<r>" + QByteArray("<a/>").repeated(1000)
            + "<b><c/></b></r>" << QString() << qint64(xmlFile::controlFileLimit);
    QTest::newRow("deep line reported") << "<r>\n" + nested(100) + "</r>"
                                        << "Could not read file: <path> nests elements deeper than 64 at line 2"
                                        << qint64(xmlFile::controlFileLimit);
    QTest::newRow("malformed within the limit")
        << QByteArray("<r><a></r>") << "Parse error at line 1, column 10: Opening and ending tag mismatch."
        << qint64(xmlFile::controlFileLimit);
    // The tags take 7 bytes, so 93 spaces make exactly 100, which is allowed; the next row has 94
    // and makes 101.
    QTest::newRow("exactly at the size limit") << "<r>" + QByteArray(100 - 7, ' ') + "</r>" << QString() << qint64(100);
    QTest::newRow("one byte over") << "<r>" + QByteArray(101 - 7, ' ') + "</r>"
                                   << "Could not read file: <path> is larger than 100 bytes" << qint64(100);
    // The nesting check must see the whole file: where it stops early the DOM
    // parser would meet the rest unguarded.
    QTest::newRow("bad declaration before deep nesting")
        << "<?xml version=\"1/0\"?>" + nested(50000) << "Parse error at line 1, column 21: Unsupported XML version."
        << qint64(xmlFile::controlFileLimit);
    // The same declaration without the nesting gives the same message, so the row above fails for
    // its declaration and not for its depth.
    QTest::newRow("bad declaration alone")
        << QByteArray("<?xml version=\"1/0\"?><r/>") << "Parse error at line 1, column 21: Unsupported XML version."
        << qint64(xmlFile::controlFileLimit);
    // The expected text ends after the position, leaving the parser's own wording open. Column 4
    // is the control character, right after the three characters of <r>.
    QTest::newRow("character the stream reader refuses")
        << QByteArray("<r>\x01</r>") << "Parse error at line 1, column 4: " << qint64(xmlFile::controlFileLimit);
    // Entities expand to markup the nesting check does not count, and no file of ours needs one.
    QTest::newRow("document type declaration") << QByteArray("<!DOCTYPE r [<!ENTITY e \"<a/>\">]><r>&e;</r>")
                                               << "Parse error at line 1, column 33: document type declarations are "
                                                  "not accepted"
                                               << qint64(xmlFile::controlFileLimit);
}

void tst_xmlFile::load()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, message);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Percent signs in the name: the message must show the path as it is.
    const QString path = dir.filePath(QStringLiteral("%1 %2 file.xml"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(content);
    f.close();

    QDomDocument doc;
    QString logged;
    QFETCH(qint64, limit);
    const bool loaded = xmlFile::load(path, limit, &doc, &logged);
    QCOMPARE(loaded, message.isEmpty());
    // The message is compared by its beginning only, so rows may leave out the end. The path is
    // filled in here because the temporary folder has a new name for each row.
    if (loaded)
        QVERIFY(!doc.documentElement().isNull());
    else
        QVERIFY2(logged.startsWith(QString(message).replace(QLatin1String("<path>"), path)), qPrintable(logged));
}

QTEST_GUILESS_MAIN(tst_xmlFile)
#include "tst_xmlFile.moc"
