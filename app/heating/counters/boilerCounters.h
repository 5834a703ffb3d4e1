#ifndef BOILERCOUNTERS_H
#define BOILERCOUNTERS_H

#include <QByteArray>
#include <QDate>
#include <QString>
#include <QVector>

#include <deque>
#include <vector>

// What the boiler did on one local calendar day.
struct boilerDay {
    QDate date; // invalid for a day nothing was recorded on
    qint64 boilerMs = 0; // burner on
    int starts = 0; // burner off -> on
    qint64 pumpMs = 0;
    qint64 heatingMs = 0; // burner on while the heating asked for heat
    qint64 hotWaterMs = 0; // burner on while the hot water asked for heat
    double energyKWh = 0; // burner time at the configured input power

    double boilerHours() const { return double(boilerMs) / 3.6e6; }
};

// Burner hours, starts, pump hours, heating and hot-water hours and the
// energy they cost, per day for a year and as running totals. Fed the plant's
// state with the wall-clock time; the time between two updates counts under
// the earlier state, split at local midnight. A gap longer than `maxGapMs`
// (the controller was off, the clock jumped) counts nothing: nobody knows
// what the boiler did meanwhile.
class boilerCounters
{
public:
    struct state {
        bool boiler = false;
        bool pump = false;
        bool heating = false;
        bool hotWater = false;
    };

    static constexpr int keptDays = 366;
    static constexpr qint64 maxGapMs = 5 * 60 * 1000;
    // The fixed size of serialise()'s image.
    static const int imageBytes;

    // `boilerKw` is the boiler's input power; 0 or less gives no energy figure.
    explicit boilerCounters(double boilerKw = 0);

    bool hasEnergy() const { return m_boilerKw > 0; }

    void update(qint64 ms, const state &now);

    // The day `date` as recorded (zero figures when nothing was).
    boilerDay day(const QDate &date) const;
    // The `count` days up to and including `last`, oldest first.
    QVector<boilerDay> days(const QDate &last, int count) const;

    double hoursTotal() const { return double(m_boilerMsTotal) / 3.6e6; }
    double energyTotal() const { return m_energyTotal; }
    qint64 startsTotal() const { return m_startsTotal; }
    // Burner starts in the hour before the last update.
    int startsInLastHour() const { return int(m_recentStarts.size()); }

    // A versioned, checksummed image of always the same size.
    QByteArray serialise() const;
    // Takes an image from serialise(); on any damage returns false with the
    // reason and changes nothing. The state before the image is forgotten:
    // the next update starts a new observation.
    bool deserialise(const QByteArray &image, QString *error);

private:
    boilerDay &slotFor(const QDate &date);
    // Adds `ms` of `m_last` to the day `date`.
    void count(const QDate &date, qint64 ms);

    double m_boilerKw;
    std::vector<boilerDay> m_days;
    qint64 m_boilerMsTotal;
    double m_energyTotal;
    qint64 m_startsTotal;
    bool m_observed;
    qint64 m_lastMs;
    state m_last;
    std::deque<qint64> m_recentStarts;
};

#endif
