#include "loading/cpumodel.h"

#include <QStringList>

#include <algorithm>

const QList<CpuModel> &CpuModel::all()
{
    // The A0 is the A1 without its EEPROM (and ROM); the A1 boots the E9's
    // image, which fits its 256 bytes of RAM.
    static const QList<CpuModel> models = {
        {QStringLiteral("HC11A0"), QStringLiteral("A0"), QString(), 256, 0, 0},
        {QStringLiteral("HC11A1"), QStringLiteral("A1"), QStringLiteral("VarnelE9.bin"), 256, 0xB600, 0xB7FF},
        {QStringLiteral("HC11E9"), QStringLiteral("E9"), QStringLiteral("VarnelE9.bin"), 512, 0xB600, 0xB7FF},
        {QStringLiteral("HC11F1"), QStringLiteral("F1"), QStringLiteral("VarnelF1.bin"), 1024, 0xFE00, 0xFFFF},
    };
    return models;
}

const CpuModel *CpuModel::find(QStringView name)
{
    const QStringView given = name.trimmed();
    const auto &models = all();
    const auto found = std::find_if(models.begin(), models.end(), [&](const CpuModel &model) {
        return given.compare(model.name, Qt::CaseInsensitive) == 0
            || given.compare(model.shortName, Qt::CaseInsensitive) == 0;
    });
    return found == models.end() ? nullptr : &*found;
}

const CpuModel &CpuModel::chosen(QStringView settingsName)
{
    const auto &models = all();
    const auto named = [](QStringView name) {
        return [name](const CpuModel &model) { return model.name == name; };
    };
    const auto found = std::find_if(models.begin(), models.end(), named(settingsName));
    return found != models.end() ? *found : *std::find_if(models.begin(), models.end(), named(DefaultName));
}

QStringList CpuModel::names()
{
    QStringList names;
    for (const CpuModel &model : all())
        names << model.name;
    return names;
}
