#ifndef DECODER_H
#define DECODER_H

#include <QByteArray>
#include <QDomElement>
#include <QObject>
#include <QString>
#include <QVariant>

#include <memory>

class debugComponent;

// Base of the decoders that turn packets into named results for an instrument.
// Its source is a protocol or a parser: whatever emits dataOut(QByteArray).
class decoder : public QObject
{
    Q_OBJECT
public:
    explicit decoder(QObject *ioProtocol, QObject *parent = nullptr);
    ~decoder() override;

    virtual void configure(QDomElement xml);

    const std::unique_ptr<debugComponent> debug;
    QString name;

Q_SIGNALS:
    void resultAvailable(QString key, QVariant value);

protected Q_SLOTS:
    virtual void decode(QByteArray data);

protected:
    QObject *ioProtocol;
    bool tracing; // whether the log component has been enabled
};

#endif
