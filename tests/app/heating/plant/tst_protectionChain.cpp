/*
 * Checks how a chain of protection links settles the boiler: the links are asked in the order they
 * were appended, the first that gives a verdict decides, and with none the wish stands. decide()
 * builds one fixedLink for each letter of a row, asks the chain once and compares both the answer
 * and how often each link was asked.
 */
#include <QTest>

#include <memory>
#include <vector>

#include "plantProtection.h"
#include "protectionChain.h"

namespace
{

// A link that gives a set verdict and counts how often it was asked.
class fixedLink : public plantProtection
{
public:
    explicit fixedLink(std::optional<bool> verdict) : m_verdict(verdict) { }
    std::optional<bool> decide(bool, bool) override
    {
        ++asked;
        return m_verdict;
    }
    int asked = 0;

private:
    std::optional<bool> m_verdict;
};

} // namespace

class tst_protectionChain : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void decide_data();
    void decide();
};

void tst_protectionChain::decide_data()
{
    // One letter per link, highest first: 0 boiler off, 1 boiler on, - passes.
    // `asked` marks the links the chain asked.
    QTest::addColumn<QString>("links");
    QTest::addColumn<bool>("wanted");
    QTest::addColumn<bool>("boiler");
    QTest::addColumn<QString>("asked");

    QTest::newRow("no links: the wish") << "" << true << true << "";
    QTest::newRow("all pass: the wish on") << "---" << true << true << "111";
    QTest::newRow("all pass: the wish off") << "---" << false << false << "111";
    QTest::newRow("the highest decides, none below is asked") << "01-" << true << false << "100";
    QTest::newRow("below passing links a lower one decides") << "--1" << false << true << "111";
    QTest::newRow("an off above an on") << "-01" << true << false << "110";
}

void tst_protectionChain::decide()
{
    QFETCH(QString, links);
    QFETCH(bool, wanted);
    QFETCH(bool, boiler);
    QFETCH(QString, asked);

    // The chain gets bare pointers, so `owned` keeps the links alive. When the vector grows it
    // moves the unique_ptrs, not the links, and the pointers stay good.
    std::vector<std::unique_ptr<fixedLink>> owned;
    protectionChain chain;
    // A null link must be skipped: the row without links still expects the wish.
    chain.append(nullptr);
    for (const QChar c : links) {
        owned.push_back(std::make_unique<fixedLink>(
            c == QLatin1Char('-') ? std::nullopt : std::optional<bool>(c == QLatin1Char('1'))));
        chain.append(owned.back().get());
    }
    // The second argument is the opposite of the wish, so a chain that fell back on it would fail
    // the rows where all pass.
    QCOMPARE(chain.decide(wanted, !wanted), boiler);
    QString seen;
    for (const auto &link : owned)
        seen += QString::number(link->asked);
    QCOMPARE(seen, asked);
}

QTEST_GUILESS_MAIN(tst_protectionChain)
#include "tst_protectionChain.moc"
