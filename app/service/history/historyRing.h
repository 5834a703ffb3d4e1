#ifndef HISTORYRING_H
#define HISTORYRING_H

#include <QByteArray>
#include <QString>

#include <vector>

// One minute of the plant as the history shows it.
struct historySample {
    qint64 time = 0; // ms since the epoch
    float flow = 0; // C
    float ret = 0; // C
    float air = 0; // C
    float pressure = 0; // bar
    bool boiler = false;
    bool pump = false;
};

// The last `capacity` samples, oldest first; the oldest goes when it is full.
// Fixed memory: seven days of minutes take about 240 kB, since a sample's
// time is kept to the second.
class historyRing
{
public:
    static constexpr int sevenDays = 7 * 24 * 60;

    explicit historyRing(int capacity = sevenDays);

    void append(const historySample &sample);
    int size() const { return m_count; }
    int capacity() const { return int(m_samples.size()); }
    // 0 is the oldest; its time in whole seconds.
    historySample at(int i) const;
    // Index of the first sample at or after `time`; size() when none is.
    int firstFrom(qint64 time) const;

    // A versioned, checksummed image for the state directory.
    QByteArray serialise() const;
    // Replaces the content with an image from serialise(); on any damage it
    // returns false with the reason and leaves the ring as it was.
    bool deserialise(const QByteArray &image, QString *error);

private:
    // A sample as the ring keeps it: 24 bytes where historySample takes 32.
    struct slot {
        quint32 seconds = 0; // since the epoch, up to the year 2106
        float flow = 0;
        float ret = 0;
        float air = 0;
        float pressure = 0;
        bool boiler = false;
        bool pump = false;
    };

    std::vector<slot> m_samples;
    int m_first;
    int m_count;
};

#endif
