#ifndef INSTRUMENT_H
#define INSTRUMENT_H

#include <QDomElement>
#include <QList>
#include <QPair>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>

class datastore;
class debugComponent;
class decoder;
class interface;
class parser;
class protocol;
class repeatedFailure;
class QThread;
class QTimer;
class QWidget;

// Base of every unit that measures or acts: common keys, the interface found by
// name, an optional service panel, and publishing under the key prefix.
class instrument : public QObject
{
    Q_OBJECT
public:
    instrument(datastore *centralDataStore, QList<interface *> *ifList, QObject *parent = nullptr);
    ~instrument() override;

    // The element it was configured from.
    QDomElement configuration() const { return configXML; }

    void configure(QDomElement element);
    virtual void configureInstrument(QDomElement element);
    // The keys of the instrument's element that its readers understand, kept
    // beside the code that reads them (the configuration check names the rest).
    virtual QStringList configKeys() const;
    // The store keys it publishes, prefix included, and those of other units it
    // reads and cannot do without, each with the configuration key that names
    // it: the assembler checks every key read against every key published.
    virtual QStringList publishedKeys() const { return {}; }
    virtual QList<QPair<QString, QString>> readKeys() const { return {}; }
    // It publishes keys it learns only while running (a mirror of another
    // controller): a key nothing else publishes may come from it.
    virtual bool mirrorsUnknownKeys() const { return false; }
    // Called by the assembler on its own thread right before the instrument's
    // thread starts (see the definition).
    void prepareStart(QThread *workerThread);

    const std::unique_ptr<debugComponent> debug;
    QString name;
    QWidget *control;

public Q_SLOTS:
    virtual void start();
    virtual void stop();

Q_SIGNALS:
    void resultAvailable(QString key, QVariant value);

protected:
    interface *getInterface(const QString &interfaceName) const;
    // Opens the interface for reading and writing; a failure is logged, the
    // interface retries by itself.
    bool openInterface();

    QDomElement configXML;
    datastore *CDS;
    QString storagePrepend;
    interface *iface;
    parser *parse;
    protocol *proto;
    QList<decoder *> decode;
    QTimer *commsHealthCheck;
    QList<interface *> *ifaceList;
    // A sample that fails at every period for as long as its cause lasts (a
    // sensor unplugged) or now and then (a checksum failing one read in ten):
    // told once, counted hourly, told when samples have worked for a minute.
    const std::unique_ptr<repeatedFailure> readFailure;

protected Q_SLOTS:
    void decoderResult(QString key, QVariant value);

private Q_SLOTS:
    void checkComms();
};

#endif
