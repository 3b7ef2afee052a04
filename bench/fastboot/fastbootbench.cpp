// How long Initialise takes on the emulated chip (hc11sim's Emulator, real
// time, our loader's boot image) at the boot ROM's fast speed, against the
// usual 1200 baud: the MC68HC11F1 at 9600 baud ($F0 first) and the
// MC68HC11E9 at 7812 baud ($FF first). The goal for the F1 is at most 1/6 of
// the time at 1200.
//
// usage: fastbootbench [ROUNDS]   (default 3)
// Each round runs both speeds of a chip on a freshly powered-up emulated
// chip each, taking turns at going first; the figure is Initialise's own
// time (open to close, as the engine reports it), medians over the rounds.
#include "loading/transferengine.h"
#include "tools/hc11sim/emulator.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Initialise at `bootSpeed` on a fresh emulated chip; its time in seconds.
double initialise(hc11sim::Variant variant, const QString &cpu, qint32 bootSpeed)
{
    hc11sim::Emulator chip(hc11sim::EmulatorOptions {variant, 1.0, {}});
    std::string error;
    if (!chip.start(&error))
        qFatal("cannot start the emulated chip: %s", error.c_str());
    Job job;
    job.steps = {Step::Initialise};
    job.portLabel = QStringLiteral("Com1");
    job.device = QString::fromStdString(chip.devicePath());
    job.cpu = cpu;
    job.bootImageFolder = QStringLiteral(FIRMWARE_DIR);
    job.bootSpeed = bootSpeed;

    TransferEngine engine;
    StepReport report;
    QEventLoop loop;
    QObject::connect(&engine, &TransferEngine::jobFinished, &loop, [&](const JobReport &done) {
        report = done.steps.value(0);
        loop.quit();
    });
    QObject::connect(&engine, &TransferEngine::warning, &loop,
                     [](const QString &text) { std::fprintf(stderr, "%s\n", qPrintable(text)); });
    QTimer::singleShot(60'000, &loop, [] { qFatal("Initialise did not end within a minute"); });
    if (!engine.start(job))
        qFatal("the engine took no job");
    loop.exec();
    if (report.outcome != Outcome::Complete)
        qFatal("Initialise at %d baud on the %s: %s", bootSpeed, qPrintable(cpu), qPrintable(report.message));
    return report.elapsedMs / 1000.0;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 3;

    struct Chip
    {
        hc11sim::Variant variant;
        QString cpu;
        qint32 fast;
    };
    for (const Chip &chip : {Chip {hc11sim::Variant::F1, QStringLiteral("HC11F1"), 9600},
                             Chip {hc11sim::Variant::E9, QStringLiteral("HC11E9"), 7812}}) {
        std::vector<double> slow, fast, ratios;
        for (int round = 0; round < rounds; ++round) {
            double s = 0, f = 0;
            if (round % 2 == 0) {
                s = initialise(chip.variant, chip.cpu, 1200);
                f = initialise(chip.variant, chip.cpu, chip.fast);
            } else {
                f = initialise(chip.variant, chip.cpu, chip.fast);
                s = initialise(chip.variant, chip.cpu, 1200);
            }
            slow.push_back(s);
            fast.push_back(f);
            ratios.push_back(f / s);
        }
        std::printf("fast boot, %s, %d rounds: Initialise at 1200 baud %.3f s, at %d baud %.3f s: ratio %.3f "
                    "(%.3f-%.3f; 1/%.2f)\n",
                    qPrintable(chip.cpu), rounds, median(slow), chip.fast, median(fast), median(ratios),
                    *std::min_element(ratios.begin(), ratios.end()), *std::max_element(ratios.begin(), ratios.end()),
                    1.0 / median(ratios));
    }
    return 0;
}
