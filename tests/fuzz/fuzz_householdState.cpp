// The household state file on any bytes: restoring it never fails hard, and what
// was restored is saved and restored again unchanged.
#include <QDir>
#include <QJsonDocument>

#include "datastore.h"
#include "fuzzSupport.h"
#include "householdState.h"
#include "timer.h"
#include "userCommands.h"

// libFuzzer calls this once before the first input; scratchFolder() depends on it.
extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    fuzzSupport::initialise(argc, argv);
    return 0;
}

namespace
{

// 18 December 2026, 08:20: a saved boost of that morning is still running.
const QDateTime now(QDate(2026, 12, 18), QTime(8, 20));

// Members are built in the order declared, and each takes pointers to earlier ones, so `store`
// must stay first and `state` last.
struct household {
    explicit household(const QString &path)
        : water(&store, QStringLiteral("waterTimer"), QString(), nullptr, [] { return now; }),
          heat(&store, QStringLiteral("heatTimer"), QString(), nullptr, [] { return now; }),
          commands(&store, &water, &heat),
          state(&commands, path)
    {
    }

    // QJsonObject keeps its keys sorted, so equal states give equal bytes and can be compared
    // directly.
    QByteArray held()
    {
        return QJsonDocument(
            QJsonObject { { QStringLiteral("heating"), heat.heldState() },
                { QStringLiteral("water"), water.heldState() }, { QStringLiteral("override"), commands.overrideOn() } })
            .toJson(QJsonDocument::Compact);
    }

    datastore store;
    timer water;
    timer heat;
    userCommands commands;
    householdState state;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString path = QDir(fuzzSupport::scratchFolder()).filePath(QStringLiteral("state.json"));
    fuzzSupport::writeFile(path, QByteArray(reinterpret_cast<const char *>(data), int(size)));
    // Declared outside the scope because it is compared after the first household is gone.
    QByteArray restored;
    {
        // Whatever restore() makes of the input, saving must succeed.
        household first(path);
        first.state.restore();
        restored = first.held();
        FUZZ_REQUIRE(first.state.save());
    }
    // A new household shares only the path with the first, so what it holds after restore() must
    // have come through the file.
    household second(path);
    second.state.restore();
    FUZZ_REQUIRE(second.held() == restored);
    return 0;
}
