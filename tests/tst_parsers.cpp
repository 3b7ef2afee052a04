// Parsers of stored text that have no widget or port of their own.
#include "settings/storednumber.h"

#include <QTest>

class ParsersTest : public QObject
{
    Q_OBJECT

private slots:
    void storedNumber_data();
    void storedNumber();
};

void ParsersTest::storedNumber_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("holdsNumber");
    QTest::addColumn<int>("number");

    QTest::newRow("digits") << "3" << true << 3;
    QTest::newRow("sign and blanks") << " \t-12 " << true << -12;
    QTest::newRow("plus and leading zeros") << "+0007" << true << 7;
    QTest::newRow("largest int") << "2147483647" << true << 2147483647;
    QTest::newRow("smallest int") << "-2147483648" << true << int(-2147483648LL);
    QTest::newRow("beyond int") << "2147483648" << false << 0;
    QTest::newRow("empty") << "" << false << 0;
    QTest::newRow("sign alone") << " - " << false << 0;
    QTest::newRow("fraction") << "1.5" << false << 0;
    QTest::newRow("hexadecimal") << "0x10" << false << 0;
    QTest::newRow("blank inside") << "1 2" << false << 0;
    QTest::newRow("digits of another script") << QStringLiteral("\u0661\u0662") << false << 0;
    // Qt's number conversion stops at a NUL and took these for 1 and 11.
    QTest::newRow("NUL after the digits") << QStringLiteral("1") + QChar(u'\0') + QStringLiteral("WWW") << false << 0;
    QTest::newRow("NUL between digits") << QStringLiteral("1") + QChar(u'\0') + QStringLiteral("1") << false << 0;
}

void ParsersTest::storedNumber()
{
    QFETCH(QString, text);
    QFETCH(bool, holdsNumber);
    QFETCH(int, number);
    const std::optional<int> value = ::storedNumber(text);
    QCOMPARE(value.has_value(), holdsNumber);
    if (holdsNumber)
        QCOMPARE(*value, number);
}

QTEST_GUILESS_MAIN(ParsersTest)
#include "tst_parsers.moc"
