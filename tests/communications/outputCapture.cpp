/*
 * Points the stream's descriptor at a temporary file with dup and dup2, reads that file back by
 * name, and puts the saved descriptor back in the destructor.
 */
#include "outputCapture.h"

#include <QTest>

#include <unistd.h>

outputCapture::outputCapture(FILE *stream) : m_stream(stream), m_fd(fileno(stream)), m_saved(-1)
{
    if (!m_file.open())
        qFatal("outputCapture: no temporary file");
    // Text still buffered belongs to the old target; without this flush it would end up in the
    // file.
    std::fflush(m_stream);
    m_saved = dup(m_fd);
    dup2(m_file.handle(), m_fd);
}

outputCapture::~outputCapture()
{
    const QString captured = QTest::currentTestFailed() ? text() : QString();
    std::fflush(m_stream);
    dup2(m_saved, m_fd);
    close(m_saved);
    // A failure message QTest printed meanwhile went into the file: show it.
    if (!captured.isEmpty()) {
        std::fputs(captured.toLatin1().constData(), m_stream);
        std::fflush(m_stream);
    }
}

QString outputCapture::text()
{
    std::fflush(m_stream);
    QFile reader(m_file.fileName());
    if (!reader.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromLatin1(reader.readAll());
}

bool outputCapture::waitFor(const QString &needle, int times, int ms)
{
    // Rereads the whole file on each poll, so earlier matches count towards `times`.
    return QTest::qWaitFor([&]() { return text().count(needle) >= times; }, ms);
}
