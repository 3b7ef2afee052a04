#include "loading/bootromspeed.h"

#include <algorithm>
#include <array>

namespace {

struct Choice
{
    qint32 speed;
    char sync;
    bool f1Only; // only the F1's boot ROM knows it (AN1060 Table 3)
};

// $FF at 1200 baud is read as $E0 or $C0 at 7812: any character but $00 and
// $FF switches to 1200, so the image's usual leading $FF serves.
constexpr std::array<Choice, 3> Choices {{
    {1200, char(0xFF), false},
    {7812, char(0xFF), false},
    {9600, char(0xF0), true},
}};

bool isF1(const QString &cpu)
{
    return cpu == QLatin1String("HC11F1");
}

} // namespace

namespace BootRomSpeed {

std::optional<char> syncFor(const QString &cpu, qint32 speed)
{
    const auto choice = std::find_if(Choices.begin(), Choices.end(), [&](const Choice &c) {
        return c.speed == speed && (!c.f1Only || isF1(cpu));
    });
    if (choice == Choices.end())
        return std::nullopt;
    return choice->sync;
}

QList<qint32> speedsFor(const QString &cpu)
{
    QList<qint32> speeds;
    for (const Choice &choice : Choices)
        if (!choice.f1Only || isF1(cpu))
            speeds << choice.speed;
    return speeds;
}

qint32 fastestFor(const QString &cpu)
{
    return speedsFor(cpu).last();
}

} // namespace BootRomSpeed
