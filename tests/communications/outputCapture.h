#ifndef OUTPUTCAPTURE_H
#define OUTPUTCAPTURE_H

#include <QString>
#include <QTemporaryFile>

#include <cstdio>

// Redirects standard output or standard error (the C stream and its file
// descriptor) into a temporary file while it lives, so tests can assert what
// the code under test printed. Restored on destruction.
class outputCapture
{
public:
    explicit outputCapture(FILE *stream);
    ~outputCapture();
    outputCapture(const outputCapture &) = delete;
    outputCapture &operator=(const outputCapture &) = delete;

    // Everything written so far.
    QString text();
    // Waits, processing events, until `needle` has been written `times` times.
    bool waitFor(const QString &needle, int times = 1, int ms = 10000);

private:
    FILE *m_stream;
    int m_fd;
    int m_saved;
    QTemporaryFile m_file;
};

#endif
