#ifndef CHILDPROCESS_H
#define CHILDPROCESS_H

#include <QProcess>

// A program the controller starts (curl, df) gets its standard input, output and
// error and nothing else: a descriptor a library opened without close-on-exec
// (the MQTT client's sockets) would otherwise stay open in the child for as long
// as it runs, and hold the connection past its end in the controller.
class childProcess : public QProcess
{
public:
    explicit childProcess(QObject *parent = nullptr);

protected:
    void setupChildProcess() override;
};

#endif
